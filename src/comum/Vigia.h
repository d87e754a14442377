// A deadline and what to do when it passes: a thread of its own waits for the
// end of some work or for the deadline, whichever comes first, and only at
// the deadline runs the action (on that thread, once).
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace comum {

class Vigia {
  public:
    using Relogio = std::chrono::steady_clock;

    Vigia(Relogio::duration prazo, std::function<void()> aoPassar);
    // Para().
    ~Vigia();
    Vigia(const Vigia&) = delete;
    Vigia& operator=(const Vigia&) = delete;

    // The work has ended: the action no longer runs (one already running
    // goes on). Callable from any thread, the action's own too.
    void Termina();
    // The deadline is now: the action runs at once, unless the work ended.
    void Antecipa();
    // Termina(), then waits for the thread (and an action under way). Not
    // from the action itself.
    void Para();
    // Waits up to `quanto` for the end; true once Termina() was called.
    bool Espera(Relogio::duration quanto);
    bool Terminou();
    // The deadline passed before the end: the action ran or runs.
    bool Passou();

  private:
    void vigia(Relogio::time_point prazo);

    std::function<void()> aoPassar_;
    std::mutex mutex_;
    std::condition_variable muda_;
    bool terminou_ = false;
    bool antecipado_ = false;
    bool passou_ = false;
    std::thread thread_;
};

}  // namespace comum
