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
         usr/share/doc/quadrel/copyright \
         usr/share/doc/quadrel/changelog.Debian.gz \
         usr/share/doc/quadrel/exemplos/sistema_zul.ini \
         usr/share/doc/quadrel/exemplos/sistema_zul.cnf \
         usr/share/doc/quadrel/exemplos/exportar.conf \
         usr/lib/systemd/system/quadrel-exportar@.service \
         usr/lib/systemd/system/quadrel-exportar@.timer; do
  [ -f "$raiz/$f" ] || falha "missing $f"
done

# Every picture the installed README links to is installed beside it.
leiame=$raiz/usr/share/doc/quadrel/README.md
if [ -f "$leiame" ]; then
  while read -r figura; do
    [ -f "$(dirname "$leiame")/$figura" ] || falha "README.md links $figura, not installed"
  done < <(grep -oE '!\[[^]]*\]\([^)]+\)' "$leiame" | sed -E 's/.*\((.*)\)/\1/')
  grep -qE '!\[[^]]*\]\(docs/' "$leiame" || falha "README.md: no picture links found to check"
fi

depende=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6widgets6 libmariadb3 xdg-utils; do
  grep -q "$lib" <<<"$depende" || falha "Depends lacks $lib: $depende"
done
[ "$(dpkg-deb -f "$deb" Recommends)" = "qt6-translations-l10n" ] ||
  falha "Recommends: $(dpkg-deb -f "$deb" Recommends)"

# The changelog names the version being packaged.
versao_pacote=$(dpkg-deb -f "$deb" Version)
primeira=$(zcat "$raiz/usr/share/doc/quadrel/changelog.Debian.gz" | head -n 1)
[[ "$primeira" == "quadrel ($versao_pacote) "* ]] ||
  falha "changelog.Debian.gz starts '$primeira', package $versao_pacote"

if command -v lintian >/dev/null; then
  # Default level: errors and warnings.
  saida=$(lintian --fail-on error,warning "$deb" 2>&1) || falha "lintian: $saida"
  [ -z "$saida" ] || echo "$saida"
else
  echo "lintian not installed: package not checked by lintian"
fi

# The units as systemd reads them, the program being the unpacked one.
if command -v systemd-analyze >/dev/null; then
  unidades=$(mktemp -d)
  for u in quadrel-exportar@.service quadrel-exportar@.timer; do
    sed "s#/usr/bin/quadrel#$raiz/usr/bin/quadrel#" "$raiz/usr/lib/systemd/system/$u" >"$unidades/$u"
  done
  MANPATH="$raiz/usr/share/man" systemd-analyze verify \
    "$unidades/quadrel-exportar@.service" "$unidades/quadrel-exportar@.timer" ||
    falha "systemd-analyze verify"
  rm -rf "$unidades"
else
  echo "systemd-analyze not installed: units not verified"
fi

grep -q '^Categories=Office;$' "$raiz/usr/share/applications/quadrel.desktop" || falha "Categories"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$raiz/usr/share/applications/quadrel.desktop" || falha "desktop file"
else
  echo "desktop-file-validate not installed: desktop file not validated"
fi
# One licence everywhere: MIT (Expat in Debian's words).
grep -q '<project_license>MIT</project_license>' \
  "$raiz/usr/share/metainfo/br.com.tavimor.quadrel.metainfo.xml" || falha "metainfo licence"
grep -q '^License: Expat$' "$raiz/usr/share/doc/quadrel/copyright" || falha "copyright licence"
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
# The package's version is the program's, then the package revision.
[ "$versao" = "quadrel ${versao_pacote%-*}" ] || falha "--version says '$versao', package $versao_pacote"
ajuda=$("${programa[@]}" --help) || falha "--help exit $?"
grep -q 'Códigos de saída' <<<"$ajuda" || falha "--help lacks the exit codes"
for opcao in --mes --criar-pasta; do
  grep -q -- "$opcao" <<<"$ajuda" || falha "--help lacks $opcao"
  if command -v man >/dev/null; then
    man -l "$raiz/usr/share/man/man1/quadrel.1.gz" 2>/dev/null | grep -q -- "$opcao" ||
      falha "man page lacks $opcao"
  fi
done

[ "$falhas" -eq 0 ] && echo "package ok: $versao"
exit $(( falhas > 0 ))
