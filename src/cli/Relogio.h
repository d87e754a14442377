// The time limit of a run from the command line.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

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
    std::mutex mutex_;
    std::condition_variable fim_;
    bool terminou_ = false;
    std::atomic<bool> esgotado_ = false;
    std::thread vigia_;
};

}  // namespace cli::linhadecomando
