#!/usr/bin/env bash
# Unpacks the Debian package that scripts/package built into a scratch root
# and checks what it installs. The package is named by QUADREL_PACOTE.
set -euo pipefail

deb=${QUADREL_PACOTE:-}
if [ -z "$deb" ]; then
  echo "SKIP: QUADREL_PACOTE not set (scripts/test builds the package with scripts/package)"
  exit 77
fi
[ -f "$deb" ] || { echo "no package at $deb"; exit 1; }

raiz=$(mktemp -d)
trap 'rm -rf "$raiz"' EXIT
dpkg -x "$deb" "$raiz"

falhas=0
falha() { echo "FAIL: $*"; falhas=$((falhas + 1)); }

for f in usr/bin/quadrel \
         usr/share/applications/quadrel.desktop \
         usr/share/metainfo/br.com.tavimor.quadrel.metainfo.xml \
         usr/share/icons/hicolor/scalable/apps/quadrel.svg \
         usr/share/icons/hicolor/{16x16,24x24,32x32,48x48,64x64,128x128,256x256}/apps/quadrel.png \
         usr/share/man/man1/quadrel.1.gz \
         usr/share/doc/quadrel/README.md \
         usr/share/doc/quadrel/exemplos/sistema_zul.ini \
         usr/share/doc/quadrel/exemplos/sistema_zul.cnf; do
  [ -f "$raiz/$f" ] || falha "missing $f"
done

depende=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6widgets6 libmariadb3; do
  grep -q "$lib" <<<"$depende" || falha "Depends lacks $lib: $depende"
done
[ "$(dpkg-deb -f "$deb" Recommends)" = qt6-translations-l10n ] || falha "Recommends"

grep -q '^Categories=Office;$' "$raiz/usr/share/applications/quadrel.desktop" || falha "Categories"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$raiz/usr/share/applications/quadrel.desktop" || falha "desktop file"
else
  echo "desktop-file-validate not installed: desktop file not validated"
fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$raiz/usr/share/metainfo/br.com.tavimor.quadrel.metainfo.xml" ||
    falha "metainfo"
else
  echo "appstreamcli not installed: metainfo not validated"
fi
if command -v man >/dev/null; then
  man -l "$raiz/usr/share/man/man1/quadrel.1.gz" 2>&1 | grep -q 'CÓDIGOS DE SAÍDA' || falha "man page"
fi

# The installed program, without any display.
programa=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$raiz/usr/bin/quadrel")
versao=$("${programa[@]}" --version) || falha "--version exit $?"
versao_pacote=$(dpkg-deb -f "$deb" Version)
[ "$versao" = "quadrel $versao_pacote" ] || falha "--version says '$versao', package $versao_pacote"
ajuda=$("${programa[@]}" --help) || falha "--help exit $?"
grep -q 'Códigos de saída' <<<"$ajuda" || falha "--help lacks the exit codes"

[ "$falhas" -eq 0 ] && echo "package ok: $versao"
exit $(( falhas > 0 ))
