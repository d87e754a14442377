// Runs the window's database work on a worker thread while the window keeps
// painting and answering. No widgets here beyond the event loop and the wait
// cursor.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "db/Conexao.h"
#include "export/Parada.h"

namespace ui {

// The connection is used by one thread at a time: Executa does not return
// before its work has ended, and the window starts no other database work
// while one is under way (its state decides, TQuadrel::Proximo).
// The rows of a stored result are read on the window's thread only after the
// work that stored them has ended.
class SegundoPlano {
  public:
    SegundoPlano() = default;
    ~SegundoPlano();
    SegundoPlano(const SegundoPlano&) = delete;
    SegundoPlano& operator=(const SegundoPlano&) = delete;

    // Runs trabalho on a worker thread, with the wait cursor over the window,
    // giving the event loop turns until it ends; its error is raised here.
    void Executa(db::Connection& conexao, const std::function<void()>& trabalho);

    // Stops the work under way, and makes sure it ends within about a second
    // even when the server is silent (exportacao::Parada). The window never
    // waits for it; a second request during the same work is ignored.
    void Interrompe(db::Connection& conexao);
    // A stop was requested during the current (or last) work.
    bool Interrompido() const { return interrompido_; }

    // From now on (the window is closing), work that waits on a server that
    // no longer answers a second connection is stopped.
    void SoEnquantoResponde(db::Connection& conexao);

  private:
    void vigia(db::Connection& conexao);

    std::atomic<bool> ocupado_ = false;
    std::atomic<bool> interrompido_ = false;
    std::atomic<bool> semResposta_ = false;
    bool soEnquantoResponde_ = false;
    std::unique_ptr<exportacao::Parada> parada_;
    std::thread sonda_;
};

}  // namespace ui
