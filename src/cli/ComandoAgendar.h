// The monthly export left to the system's scheduler:
//   --agendar --filial N --codigo C --pasta P [--dia D] [--hora HH:MM] [--maquina]
//   --desagendar --filial N | --todas
//   --agendamentos
#pragma once

#include "cli/Comando.h"

namespace cli::linhadecomando {

Saida Agendar(const Contexto& c);
Saida Desagendar(const Contexto& c);
Saida Agendamentos(const Contexto& c);

}  // namespace cli::linhadecomando
