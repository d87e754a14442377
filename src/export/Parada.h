// The stop of a run that always ends it, even when the server or the network
// has gone silent: the running statement is killed over a second connection,
// and when the work has not ended within 750 ms, the connection is
// abandoned (its socket shut down, so that the waiting call returns; the next
// piece of work connects anew).
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "comum/Vigia.h"
#include "db/Conexao.h"

namespace exportacao {

class Parada {
  public:
    explicit Parada(db::Connection& conexao,
                    std::chrono::milliseconds espera = std::chrono::milliseconds(750));
    // Waits for the helpers (the second connection waits at most a few seconds).
    ~Parada();
    Parada(const Parada&) = delete;
    Parada& operator=(const Parada&) = delete;

    // Callable from any thread, once per piece of work: a second request is
    // ignored.
    void Pede();
    bool Pedida() const { return pedida_; }
    // The work has ended: nothing is abandoned from now on.
    void Terminou();

  private:
    db::Connection& conexao_;
    std::chrono::milliseconds espera_;
    std::atomic<bool> pedida_ = false;
    std::mutex mutex_;
    bool terminou_ = false;
    std::thread mata_;
    // Abandons the connection when the work has not ended in time.
    std::unique_ptr<comum::Vigia> vigia_;
};

}  // namespace exportacao
