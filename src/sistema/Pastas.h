// Where the settings may be besides the executable's folder: the user's own
// folder first, then the machine's. UTF-8, each ending with its separator.
//   POSIX:   $XDG_CONFIG_HOME/quadrel/ (~/.config/quadrel/ when unset or not
//            absolute), /etc/quadrel/
//   Windows: %APPDATA%\Quadrel\ then %PROGRAMDATA%\Quadrel\ (each with its backslash)
#pragma once

#include <string>
#include <vector>

namespace sistema {

std::vector<std::string> PastasDeConfiguracao();

// For the help text: those folders as the operator writes them, and how the
// password file is kept private.
extern const char* const kPastasDeConfiguracaoTexto;
extern const char* const kSenhaPrivadaTexto;

}  // namespace sistema
