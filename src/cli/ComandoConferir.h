// --conferir: the pair in a folder against what the database gives now.
#pragma once

#include "cli/Comando.h"

namespace cli::linhadecomando {

Saida Conferir(const Contexto& c);

}  // namespace cli::linhadecomando
