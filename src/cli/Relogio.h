// The time limit of a run from the command line.
#pragma once

#include <atomic>

#include "comum/Vigia.h"
#include "db/Conexao.h"
#include "export/Parada.h"

namespace cli::linhadecomando {

// The time limit of a run: when it passes, the run is stopped as Cancel
// stops it in the window, abandoning a connection that waits on a silent
// server.
class Relogio {
  public:
    Relogio(db::Connection& conexao, double minutos);
    ~Relogio();
    Relogio(const Relogio&) = delete;
    Relogio& operator=(const Relogio&) = delete;

    bool Esgotado() const { return esgotado_; }

  private:
    exportacao::Parada parada_;
    std::atomic<bool> esgotado_ = false;
    comum::Vigia vigia_;
};

}  // namespace cli::linhadecomando
