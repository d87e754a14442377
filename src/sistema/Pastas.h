// The program's folders on the machine. UTF-8, each ending with its separator.
//
// Where the settings may be besides the executable's folder: the user's own
// folder first, then the machine's.
//   POSIX:   $XDG_CONFIG_HOME/quadrel/ (~/.config/quadrel/ when unset or not
//            absolute), /etc/quadrel/
//   Windows: %APPDATA%\Quadrel\ then %PROGRAMDATA%\Quadrel\ (each with its backslash)
#pragma once

#include <string>
#include <vector>

namespace sistema {

std::vector<std::string> PastasDeConfiguracao();

// Where the record of the exports lives:
//   POSIX:   $XDG_DATA_HOME/quadrel/ (~/.local/share/quadrel/ when unset or
//            not absolute); /var/lib/quadrel/ for root
//   Windows: %LOCALAPPDATA%\Quadrel\; %PROGRAMDATA%\Quadrel\ for SYSTEM
std::string PastaDoRegistro();
// The record of the machine's scheduled exports, whoever asks:
//   POSIX: /var/lib/quadrel/, Windows: the Quadrel folder of %PROGRAMDATA%
std::string PastaDoRegistroDaMaquina();

// For the help text: those folders as the operator writes them, and how the
// password file is kept private.
extern const char* const kPastasDeConfiguracaoTexto;
extern const char* const kSenhaPrivadaTexto;
// The user's and the machine's folder of the settings, each alone, as the
// operator names them (%APPDATA%\Quadrel\ rather than its expansion).
extern const char* const kPastaDoUsuarioTexto;
extern const char* const kPastaDaMaquinaTexto;

}  // namespace sistema
