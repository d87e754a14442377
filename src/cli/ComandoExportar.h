// --exportar: the export of a scheduled job, kept in the record.
#pragma once

#include "cli/Comando.h"

namespace cli::linhadecomando {

Saida Exportar(const Contexto& c);

}  // namespace cli::linhadecomando
