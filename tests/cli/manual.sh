#!/usr/bin/env bash
# The man page lists every option of --help, with the same value name, and
# no option --help does not know. Arguments: the program, the man page.
set -euo pipefail
programa=$1
manual=$2

# "  -h, --help   Mostra..." and "  --pasta <PASTA>   Pasta...": each name
# with its value name, one a line ("--pasta PASTA", "-h").
da_ajuda() {
  QT_QPA_PLATFORM=offscreen "$programa" --help | tr -d '\r' |
    sed -n '/^Opções:/,$p' |
    sed -nE 's/^  (-[a-zA-Z], )?(--[a-z-]+)( <([A-Z/]+)>)?  .*$/\1\2 \4/p' |
    sed -E 's/^(-[a-zA-Z]), /\1\n/' | sed -E 's/ +$//' | sort
}
# The tag lines of .TP in OPÇÕES: ".BI \-\-pasta " PASTA"", ".BR \-h ", " \-\-help".
do_manual() {
  sed -n '/^\.SH OPÇÕES/,/^\.SH /p' "$manual" |
    sed -n '/^\.TP/{n;p}' | sed 's/\\-/-/g; s/"//g; s/^\.[A-Z]* //' |
    sed -E 's/ *, */\n/g' | sed -E 's/ +$//; s/  +/ /g' | grep -E '^-' | sort
}

ajuda=$(da_ajuda)
manual_=$(do_manual)
[ "$(printf '%s\n' "$ajuda" | wc -l)" -ge 10 ] || { echo "--help sem opções legíveis:" >&2; echo "$ajuda" >&2; exit 1; }
if [ "$ajuda" != "$manual_" ]; then
  echo "as opções de --help (<) e as do manual (>) diferem:" >&2
  diff <(echo "$ajuda") <(echo "$manual_") >&2 || true
  exit 1
fi
echo "manual: as $(printf '%s\n' "$ajuda" | wc -l) opções de --help"
