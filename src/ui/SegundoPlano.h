// Runs the window's database work on a worker thread while the window keeps
// painting and answering. No widgets here beyond the event loop.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

#include "db/Database.h"

// The database wait cursor over all of the program's windows (db::BusyGuard's
// hook on the window's thread).
void CursorDeEspera(bool ocupado);

// The connection is used by one thread at a time: Executa does not return
// before its work has ended, and the window starts no other database work
// while one is under way (its handlers check Ocupado and their own run and
// login flags). The rows of a stored result are read on the window's thread
// only after the work that stored them has ended.
class SegundoPlano {
  public:
    SegundoPlano() = default;
    ~SegundoPlano();
    SegundoPlano(const SegundoPlano&) = delete;
    SegundoPlano& operator=(const SegundoPlano&) = delete;

    bool Ocupado() const { return ocupado_; }

    // Runs trabalho on a worker thread, with the wait cursor over the window,
    // giving the event loop turns until it ends; its error is raised here.
    void Executa(db::Connection& conexao, const std::function<void()>& trabalho);

    // Stops the work under way: refuses its later statements and kills the
    // running one over a second connection, made on a helper thread so that
    // the window never waits for it. Errors of that connection are dropped:
    // the work then simply runs to its end.
    void Interrompe(db::Connection& conexao);

  private:
    void aguarda(const std::atomic<bool>& fim);

    bool ocupado_ = false;
    std::thread parada_;
    std::atomic<bool> paradaFeita_ = false;
};
