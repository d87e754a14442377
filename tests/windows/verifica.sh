#!/usr/bin/env bash
# The Windows program under Wine, in a Wine prefix of its own (removed at the
# end), against the test server of scripts/testdb (QUADREL_DB_* set):
#   1. the core test programs built for Windows (ctest in build-windows);
#   2. quadrel-cli.exe --exportar, its RS and RC byte for byte equal to those
#      of the Linux program (build/quadrel) for the same selection; its record
#      in %LOCALAPPDATA%\Quadrel; --conferir answers 0 on that pair;
#   3. quadrel.exe on a virtual display: the window with its caption appears;
#   4. the installer, silently: quadrel-cli.exe --version answers from the
#      installed folder, and the uninstaller removes what it installed;
#   5. in between, the installed program's windows show what they hold.
# Needs scripts/windows --tests to have run. Prints one line per check.
set -euo pipefail
cd "$(dirname "$0")/../.."
raiz=$PWD
: "${QUADREL_DB_PASSWORD:?}"

versao=$(cat build-windows/versao.txt)
portatil=$raiz/build-windows/quadrel-$versao-windows-x64
setup=$raiz/build-windows/quadrel-$versao-setup-x64.exe
tc=$(scripts/windows-toolchain --path)

tmp=$(mktemp -d /tmp/quadrel-wine.XXXXXX)
export WINEPREFIX=$tmp/prefixo WINEDEBUG=-all WINEARCH=win64
# No Mono or Gecko installers: nothing here needs them.
export WINEDLLOVERRIDES="mscoree,mshtml="
# Files Wine creates get the owner alone, as the password file must have.
umask 077
encerra() {
  wineserver -k 2>/dev/null || true
  rm -rf "$tmp"
}
trap encerra EXIT

falhas=0
confere() {  # name, then the command
  local nome=$1
  shift
  if "$@"; then
    echo "windows: ok   $nome"
  else
    echo "windows: FALHOU $nome"
    falhas=$((falhas + 1))
  fi
}

wine wineboot -i >/dev/null 2>&1
wineserver -w

# 1. Core tests: the DLLs from Qt, Connector/C and MinGW's runtime.
mingw=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")
export WINEPATH="Z:$tc/qt6/bin;Z:$tc/mariadb/lib/mariadb;Z:$mingw;Z:/usr/x86_64-w64-mingw32/lib"
confere "testes do núcleo (ctest em build-windows)" \
  ctest --test-dir build-windows --output-on-failure
unset WINEPATH

# 2. The same export from both programs. Settings: beside the Linux program,
#    in %APPDATA%\Quadrel for the Windows one (the second place looked at).
scripts/demodb quadrel_windows 3000 300 >/dev/null
ini=$'[ip]\nlocal='"${QUADREL_DB_HOST:-127.0.0.1}"$'\ndatabase=quadrel_windows\n'
cnf=$'[client]\npassword='"$QUADREL_DB_PASSWORD"$'\nport='"${QUADREL_DB_PORT:-3306}"$'\n'
mkdir -p "$tmp/linux" "$tmp/saida-linux" "$tmp/saida-windows"
cp build/quadrel "$tmp/linux/"
# The Linux program's record stays in the scratch folder, never the machine's.
export QUADREL_REGISTRO=$tmp/linux/exportacoes.csv
printf '%s' "$ini" >"$tmp/linux/sistema_zul.ini"
printf '%s' "$cnf" >"$tmp/linux/sistema_zul.cnf"
appdata=$(wine cmd /c 'echo %APPDATA%' 2>/dev/null | tr -d '\r')
config=$(winepath -u "$appdata\\Quadrel")
mkdir -p "$config"
printf '%s' "$ini" >"$config/sistema_zul.ini"
printf '%s' "$cnf" >"$config/sistema_zul.cnf"
de=$(date -d "$(date +%Y-%m-01) -12 months" +%d/%m/%Y)
ate=$(date +%d/%m/%Y)
selecao=(--exportar --filial 1 --codigo 4321 --de "$de" --ate "$ate")
QT_QPA_PLATFORM=offscreen "$tmp/linux/quadrel" "${selecao[@]}" --pasta "$tmp/saida-linux" >/dev/null ||
  echo "windows: the Linux program's export failed; the comparison below fails too" >&2
mesmos() {
  env -u QUADREL_REGISTRO wine "$portatil/quadrel-cli.exe" "${selecao[@]}" --pasta "Z:$tmp/saida-windows" >/dev/null &&
    [ -s "$tmp/saida-linux/RS4321.txt" ] &&
    cmp "$tmp/saida-linux/RS4321.txt" "$tmp/saida-windows/RS4321.txt" &&
    cmp "$tmp/saida-linux/RC4321.txt" "$tmp/saida-windows/RC4321.txt"
}
confere "quadrel-cli.exe --exportar: RS e RC iguais byte a byte aos do Linux" mesmos
# The folder box may hold backslashes: the same files again.
barras() {
  rm -f "$tmp/saida-windows"/*
  env -u QUADREL_REGISTRO wine "$portatil/quadrel-cli.exe" "${selecao[@]}" --pasta "$(winepath -w "$tmp/saida-windows")" \
    >/dev/null &&
    cmp "$tmp/saida-linux/RS4321.txt" "$tmp/saida-windows/RS4321.txt"
}
confere "quadrel-cli.exe --pasta com barras invertidas" barras
# The record of the Windows program: in the account's local folder, the
# written pair's SHA-256 those of the files.
registro() {
  local local_ arquivo ultima
  local_=$(env -u QUADREL_REGISTRO wine cmd /c 'echo %LOCALAPPDATA%' 2>/dev/null | tr -d '\r')
  arquivo=$(winepath -u "$local_\Quadrel\exportacoes.csv")
  [ -f "$arquivo" ] || { echo "sem registro em $arquivo" >&2; return 1; }
  ultima=$(tail -n 1 "$arquivo" | tr -d '\r')
  [ "$(printf '%s' "$ultima" | cut -d';' -f11)" = gravado ] &&
    [ "$(printf '%s' "$ultima" | cut -d';' -f14)" = "$(sha256sum <"$tmp/saida-windows/RS4321.txt" | cut -d' ' -f1)" ] &&
    [ "$(printf '%s' "$ultima" | cut -d';' -f16)" = "$(sha256sum <"$tmp/saida-windows/RC4321.txt" | cut -d' ' -f1)" ] ||
    { echo "registro: $ultima" >&2; return 1; }
}
confere "quadrel-cli.exe --exportar anota em %LOCALAPPDATA%\\Quadrel\\exportacoes.csv" registro
conferir() {
  env -u QUADREL_REGISTRO wine "$portatil/quadrel-cli.exe" --conferir --filial 1 --codigo 4321 \
    --de "$de" --ate "$ate" --pasta "Z:$tmp/saida-windows" >/dev/null 2>&1
}
confere "quadrel-cli.exe --conferir: 0 no par que acabou de gravar" conferir

# The same exit codes and messages as the Linux program: no sales in the
# period, a date that is not one, an unknown option.
respostas() {  # the program, then its folder for the files
  local programa=$1 pasta=$2 args codigo
  for args in "--de 01/01/1990 --ate 31/01/1990" "--de 31/02/2020 --ate 31/03/2020" "--nada"; do
    codigo=0
    # shellcheck disable=SC2086
    saida=$($programa --exportar --filial 1 --codigo 4321 --pasta "$pasta" $args 2>&1) || codigo=$?
    printf '%s: %s\n%s\n' "$args" "$codigo" "$(printf '%s' "$saida" | tr -d '\r')"
  done
}
mesmas_respostas() {
  local l w
  l=$(QT_QPA_PLATFORM=offscreen respostas "$tmp/linux/quadrel" "$tmp/saida-linux")
  w=$(respostas "env -u QUADREL_REGISTRO wine $portatil/quadrel-cli.exe" "Z:$tmp/saida-windows")
  [ "$l" = "$w" ] || { diff <(echo "$l") <(echo "$w") >&2; return 1; }
}
confere "quadrel-cli.exe: códigos de saída e mensagens iguais aos do Linux" mesmas_respostas
# --configurar writes files the Windows reader accepts, and the export follows.
configurar() {
  local codigo=0
  rm -f "$config/sistema_zul.ini" "$config/sistema_zul.cnf" "$tmp/saida-windows"/*
  printf '%s\r\n' "$QUADREL_DB_PASSWORD" | wine "$portatil/quadrel-cli.exe" --configurar \
    --servidor "${QUADREL_DB_HOST:-127.0.0.1}" --porta "${QUADREL_DB_PORT:-3306}" --banco quadrel_windows --senha-da-entrada >"$tmp/configurar.txt" 2>&1 ||
    codigo=$?
  [ "$codigo" -eq 0 ] || { cat "$tmp/configurar.txt" >&2; return 1; }
  ! grep -qF "$QUADREL_DB_PASSWORD" "$tmp/configurar.txt" &&
    [ -f "$config/sistema_zul.cnf" ] &&
    wine "$portatil/quadrel-cli.exe" "${selecao[@]}" --pasta "Z:$tmp/saida-windows" >/dev/null &&
    cmp "$tmp/saida-linux/RS4321.txt" "$tmp/saida-windows/RS4321.txt"
}
confere "quadrel-cli.exe --configurar grava o que o leitor aceita, e a exportação segue" configurar
subsistema() { x86_64-w64-mingw32-objdump -p "$portatil/$1" | sed -n 's/^Subsystem.*(\(.*\))$/\1/p'; }
subsistemas() {
  [ "$(subsistema quadrel.exe)" = "Windows GUI" ] && [ "$(subsistema quadrel-cli.exe)" = "Windows CUI" ]
}
confere "quadrel.exe sem console, quadrel-cli.exe de console" subsistemas

# 3. The window, on a virtual display. Wine's own processes started above
#    without a display; a fresh wineserver starts them again on this one.
janela() {
  wineserver -k 2>/dev/null || true
  wineserver -w
  LC_ALL=pt_BR.UTF-8 xvfb-run -a -s "-screen 0 800x600x24" bash -c '
    wine "$1" >/dev/null 2>&1 & disown
    # Wine may make and drop windows of that name while the program starts:
    # every match is read again until the caption shows, for up to a minute.
    titulo=
    for _ in $(seq 120); do
      for win in $(xdotool search --name "Quadrel Tavimor" 2>/dev/null); do
        titulo=$(xdotool getwindowname "$win" 2>/dev/null) || continue
        [ "$titulo" = "Quadrel Tavimor Versão $2" ] && break 2
      done
      sleep 0.5
    done
    wine taskkill /f /im quadrel.exe >/dev/null 2>&1 || true
    wineserver -w
    [ "$titulo" = "Quadrel Tavimor Versão $2" ] || { echo "título: $titulo" >&2; exit 1; }
  ' _ "$portatil/quadrel.exe" "$versao"
}
confere "quadrel.exe abre a janela \"Quadrel Tavimor Versão $versao\"" janela
wineserver -w

# 4. The installer and the uninstaller.
instalado=$WINEPREFIX/drive_c/Program\ Files/Quadrel
atalho=$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start\ Menu/Programs/Quadrel\ Tavimor.lnk
configurar_atalho="${atalho%.lnk} - Configurar conexão.lnk"
chave='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quadrel'
instala() {
  wine "$setup" /S && wineserver -w &&
    [ -f "$instalado/quadrel.exe" ] && [ -f "$instalado/platforms/qwindows.dll" ] &&
    [ -f "$atalho" ] && [ -f "$configurar_atalho" ] &&
    [ -f "$WINEPREFIX/drive_c/ProgramData/Quadrel/exemplos/sistema_zul.ini" ] &&
    wine reg query "$chave" /v DisplayVersion 2>/dev/null | grep -q "$versao" &&
    [ "$(wine 'C:\Program Files\Quadrel\quadrel-cli.exe' --version | tr -d '\r')" = "quadrel $versao" ]
}
confere "instalador /S: instala, registra e quadrel-cli.exe --version responde" instala

# 5. The installed program's windows on a virtual display, each with what it
#    holds drawn: the connection dialog alone (the Start-menu entry), with the
#    settings --configurar saved above; the main window's dates; the history
#    of the exports above. Read from the screen: the white boxes (edit boxes,
#    lists) found in a screenshot, and the dark pixels of the text in each.
#    The screenshots stay in build-windows/telas/ to be looked at.
telas=$raiz/build-windows/telas
rm -rf "$telas"
mkdir -p "$telas"
fotografa() {
  wineserver -k 2>/dev/null || true
  wineserver -w
  LC_ALL=pt_BR.UTF-8 xvfb-run -a -s "-screen 0 800x600x24" bash -c '
    programa=$1 telas=$2 config=$3
    espera() {  # a window whose name starts with $1: its id
      local w
      for _ in $(seq 120); do
        w=$(xdotool search --onlyvisible --name "^$1" 2>/dev/null | head -n 1)
        [ -n "$w" ] && { echo "$w"; return 0; }
        sleep 0.5
      done
      return 1
    }
    fecha() {
      wine taskkill /f /im quadrel.exe >/dev/null 2>&1 || true
      sleep 1
    }
    # Drawn once and then still: a second look after the first paint.
    foto() { sleep 2; import -window root "$telas/$1.png"; }
    # Not waited for: ended by fecha, without a note of the shell.
    abre() { wine "$programa" "$@" >/dev/null 2>&1 & disown; }
    abre --configurar
    if conexao=$(espera "Configurar conex"); then
      foto conexao
      # Testar (Alt+T): the report of the test against the test server.
      xdotool windowfocus --sync "$conexao" 2>/dev/null || true
      xdotool key alt+t
      sleep 3
      foto relatorio
    fi
    fecha
    abre
    if janela=$(espera "Quadrel Tavimor"); then
      foto janela
      xdotool windowfocus --sync "$janela" 2>/dev/null || true
      xdotool key ctrl+h
      espera "Exportações anteriores" >/dev/null && foto historico
    fi
    fecha
    # Without settings: the start-up message, before the window.
    mkdir "$telas/guardadas"
    mv "$config"/sistema_zul.* "$telas/guardadas/"
    abre
    if caixa=$(espera "Quadrel Tavimor\$"); then
      foto inicio
      xdotool getwindowname "$caixa" >"$telas/inicio.txt"
    fi
    fecha
    mv "$telas/guardadas"/* "$config/"
    rmdir "$telas/guardadas"
    wineserver -w
  ' _ 'C:\Program Files\Quadrel\quadrel.exe' "$telas" "$config"
}
# x y width height dark, one line a box, top to bottom: white regions $2 to
# $3 pixels wide and $4 to $5 high; the dark pixels counted in the left half
# (the spin box's arrows stay out).
caixas() {
  [ -f "$1" ] || { echo "sem a tela $1" >&2; return 1; }
  convert "$1" +repage -colorspace gray -threshold 99% -define connected-components:verbose=true \
    -connected-components 4 null: |
    awk -v l="$2" -v L="$3" -v a="$4" -v b="$5" '$NF == "gray(255)" {
      split($2, g, /[x+]/); if (g[1] >= l && g[1] <= L && g[2] >= a && g[2] <= b) print g[4], g[3], g[1], g[2] }' |
    sort -n | while read -r y x w h; do
      echo "$x $y $w $h $(convert "$1" +repage -crop "$((w / 2))x$h+$x+$y" +repage -colorspace gray \
        -threshold 50% -negate -format '%[fx:round(w*h*mean)]' info:)"
    done
}
# The first $2 boxes of caixas (rest of the arguments) each with text: more
# dark pixels than a text cursor has.
com_texto() {
  local n=$1 lista
  shift
  lista=$(caixas "$@") || return 1
  [ "$(printf '%s\n' "$lista" | awk 'NF == 5' | head -n "$n" | awk '$5 >= 25' | wc -l)" -eq "$n" ] ||
    { printf '%s: caixas (x y largura altura escuros):\n%s\n' "$1" "$lista" >&2; return 1; }
}
fotografa
# Servidor, Porta, Banco de dados, Conta: one line high, the width of the form.
confere "quadrel.exe --configurar instalado mostra o servidor, a porta, o banco e a conta gravados" \
  com_texto 4 "$telas/conexao.png" 150 800 12 30
# Its report after Testar: the tall white box under the form.
confere "quadrel.exe --configurar instalado mostra o relatório de Testar" \
  com_texto 1 "$telas/relatorio.png" 300 800 100 400
# De and até, each with today's date: the two boxes of their width.
confere "quadrel.exe instalado mostra as datas do período" com_texto 2 "$telas/janela.png" 100 160 12 30
# The list of the exports: one tall white region with its lines.
confere "quadrel.exe instalado mostra as exportações anteriores" \
  com_texto 1 "$telas/historico.png" 300 800 60 600
# The start-up message without settings: titled with the program's name, its
# text drawn in its white part.
inicio() {
  [ "$(cat "$telas/inicio.txt" 2>/dev/null)" = "Quadrel Tavimor" ] ||
    { echo "título da mensagem: $(cat "$telas/inicio.txt" 2>/dev/null)" >&2; return 1; }
  com_texto 1 "$telas/inicio.png" 250 800 40 400
}
confere "quadrel.exe instalado sem configuração: a mensagem \"Quadrel Tavimor\" com o seu texto" inicio
# A monthly export scheduled from the installed program: its task in our folder
# (after the screens: the window would say its month is missing).
tarefas=$WINEPREFIX/drive_c/windows/system32/tasks/Quadrel
agenda() {
  mkdir -p "$tmp/saida-agendada" &&
    wine 'C:\Program Files\Quadrel\quadrel-cli.exe' --agendar --filial 1 --codigo 4321 \
      --pasta "Z:$tmp/saida-agendada" --dia 3 --hora 05:45 --maquina >/dev/null &&
    [ -f "$tarefas/filial1" ] &&
    wine 'C:\Program Files\Quadrel\quadrel-cli.exe' --agendamentos | grep -q "^1	4321	" &&
    { wine 'C:\Program Files\Quadrel\quadrel-cli.exe' --agendar --filial 2 --codigo 4321 \
        --pasta "Z:$tmp/saida-agendada" --maquina >/dev/null 2>&1; [ $? -eq 2 ]; }
}
confere "quadrel-cli.exe --agendar registra a tarefa \\Quadrel\\filial1 (e recusa os mesmos arquivos)" agenda
desinstala() {
  wine 'C:\Program Files\Quadrel\desinstalar.exe' /S && wineserver -w &&
    [ ! -e "$instalado" ] && [ ! -e "$atalho" ] && [ ! -e "$configurar_atalho" ] &&
    [ ! -e "$WINEPREFIX/drive_c/ProgramData/Quadrel" ] && [ ! -e "$tarefas" ] &&
    ! wine reg query "$chave" >/dev/null 2>&1
}
confere "desinstalador /S remove o que instalou e as tarefas agendadas" desinstala

echo "windows: $falhas falha(s)"
[ "$falhas" -eq 0 ]
