// --historico: the record of the exports.
#pragma once

#include "cli/Comando.h"

namespace cli::linhadecomando {

Saida Historico(const Contexto& c);

}  // namespace cli::linhadecomando
