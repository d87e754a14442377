// --configurar with its options: the connection tested, then both settings
// files written.
#pragma once

#include "cli/Comando.h"

namespace cli::linhadecomando {

Saida Configurar(const Contexto& c);

}  // namespace cli::linhadecomando
