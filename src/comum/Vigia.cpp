/*
 * Runs an action on a separate thread at a deadline unless the work ends first. Three flags under
 * one mutex carry the state, and the condition variable wakes the waiters when the end or an early
 * deadline is set.
 */
#include "comum/Vigia.h"

#include <utility>

namespace comum {

Vigia::Vigia(Relogio::duration prazo, std::function<void()> aoPassar)
    : aoPassar_(std::move(aoPassar)) {
    const Relogio::time_point ate = Relogio::now() + prazo;
    thread_ = std::thread([this, ate] { vigia(ate); });
}

Vigia::~Vigia() { Para(); }

void Vigia::vigia(Relogio::time_point prazo) {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // If both flags are set by the time the thread wakes, the end wins and the action is
        // skipped.
        if (muda_.wait_until(lock, prazo, [this] { return terminou_ || antecipado_; }) &&
            terminou_) {
            return;
        }
        passou_ = true;
    }
    // Called with the mutex released, so the action may itself call Termina() or Passou() without
    // deadlock.
    aoPassar_();
}

void Vigia::Termina() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        terminou_ = true;
    }
    muda_.notify_all();
}

void Vigia::Antecipa() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        antecipado_ = true;
    }
    muda_.notify_all();
}

void Vigia::Para() {
    Termina();
    // Makes a second call harmless, such as the destructor's after an explicit Para().
    if (thread_.joinable()) {
        thread_.join();
    }
}

bool Vigia::Espera(Relogio::duration quanto) {
    std::unique_lock<std::mutex> lock(mutex_);
    return muda_.wait_for(lock, quanto, [this] { return terminou_; });
}

bool Vigia::Terminou() {
    std::lock_guard<std::mutex> lock(mutex_);
    return terminou_;
}

bool Vigia::Passou() {
    std::lock_guard<std::mutex> lock(mutex_);
    return passou_;
}

}  // namespace comum
