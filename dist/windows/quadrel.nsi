; Installer of Quadrel Tavimor for 64-bit Windows, built by scripts/windows:
;   makensis -DVERSAO=1.2 -DORIGEM=<portable folder> -DLISTAS=<folder of the
;            file lists> -DSAIDA=<setup .exe> quadrel.nsi
; Installs per machine into Program Files, puts the example settings into
; %PROGRAMDATA%\Quadrel\exemplos and registers the uninstaller in "Apps and
; features". The uninstaller removes exactly the files installed; settings
; and password files the operator added stay.
; A 64-bit installer, like the program (a 32-bit Windows refuses to start it).
Target amd64-unicode
ManifestDPIAware true
!include "MUI2.nsh"

!define NOME "Quadrel Tavimor"
!define CHAVE "Software\Microsoft\Windows\CurrentVersion\Uninstall\Quadrel"

Name "${NOME} ${VERSAO}"
OutFile "${SAIDA}"
InstallDir "$PROGRAMFILES64\Quadrel"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
BrandingText "${NOME} ${VERSAO}"

!define MUI_ICON "${ORIGEM}/quadrel.ico"
!define MUI_UNICON "${ORIGEM}/quadrel.ico"
!define MUI_FINISHPAGE_RUN "$INSTDIR\quadrel.exe"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "PortugueseBR"

Function .onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Function un.onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Section "Programa"
  !include "${LISTAS}/instalar.nsh"

  ; With the shell context "all", $APPDATA is %PROGRAMDATA%.
  SetOutPath "$APPDATA\Quadrel\exemplos"
  File "${ORIGEM}/exemplos/sistema_zul.ini"
  File "${ORIGEM}/exemplos/sistema_zul.cnf"

  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\desinstalar.exe"
  CreateShortcut "$SMPROGRAMS\${NOME}.lnk" "$INSTDIR\quadrel.exe" "" "$INSTDIR\quadrel.ico" 0
  CreateShortcut "$SMPROGRAMS\${NOME} - Configurar conexão.lnk" "$INSTDIR\quadrel.exe" "--configurar" "$INSTDIR\quadrel.ico" 0

  WriteRegStr HKLM "${CHAVE}" "DisplayName" "${NOME}"
  WriteRegStr HKLM "${CHAVE}" "DisplayVersion" "${VERSAO}"
  WriteRegStr HKLM "${CHAVE}" "Publisher" "Tavimor"
  WriteRegStr HKLM "${CHAVE}" "DisplayIcon" "$INSTDIR\quadrel.ico"
  WriteRegStr HKLM "${CHAVE}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${CHAVE}" "UninstallString" '"$INSTDIR\desinstalar.exe"'
  WriteRegStr HKLM "${CHAVE}" "QuietUninstallString" '"$INSTDIR\desinstalar.exe" /S'
  WriteRegDWORD HKLM "${CHAVE}" "NoModify" 1
  WriteRegDWORD HKLM "${CHAVE}" "NoRepair" 1
  WriteRegDWORD HKLM "${CHAVE}" "EstimatedSize" ${TAMANHO_KB}
SectionEnd

Section "Uninstall"
  ; The monthly exports' tasks (the \Quadrel folder of the Task Scheduler)
  ; go with the program that they run.
  ExecWait '"$INSTDIR\quadrel-cli.exe" --desagendar --todas'
  Delete "$APPDATA\Quadrel\agenda.ini"
  Delete "$SMPROGRAMS\${NOME}.lnk"
  Delete "$SMPROGRAMS\${NOME} - Configurar conexão.lnk"
  !include "${LISTAS}/remover.nsh"
  Delete "$APPDATA\Quadrel\exemplos\sistema_zul.ini"
  Delete "$APPDATA\Quadrel\exemplos\sistema_zul.cnf"
  RMDir "$APPDATA\Quadrel\exemplos"
  RMDir "$APPDATA\Quadrel"
  Delete "$INSTDIR\desinstalar.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${CHAVE}"
SectionEnd
