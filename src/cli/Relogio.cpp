#include "cli/Relogio.h"

#include <chrono>

namespace cli::linhadecomando {

Relogio::Relogio(db::Connection& conexao, double minutos) : parada_(conexao) {
    const auto limite = std::chrono::milliseconds(static_cast<long long>(minutos * 60000));
    vigia_ = std::thread([this, limite] {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!fim_.wait_for(lock, limite, [this] { return terminou_; })) {
            esgotado_ = true;
            parada_.Pede();
        }
    });
}

Relogio::~Relogio() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        terminou_ = true;
    }
    fim_.notify_all();
    vigia_.join();
    parada_.Terminou();
}

}  // namespace cli::linhadecomando
