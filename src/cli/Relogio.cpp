/*
 * Starts a watchdog that marks the time as spent before asking for the stop; destruction joins its
 * thread before closing parada_.
 */
#include "cli/Relogio.h"

#include <chrono>

namespace cli::linhadecomando {

Relogio::Relogio(db::Connection& conexao, double minutos)
    : parada_(conexao),
      vigia_(std::chrono::milliseconds(static_cast<long long>(minutos * 60000)), [this] {
          esgotado_ = true;
          parada_.Pede();
      }) {}

Relogio::~Relogio() {
    vigia_.Para();
    parada_.Terminou();
}

}  // namespace cli::linhadecomando
