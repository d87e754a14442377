/*
 * Runs the kill and the timed abandonment side by side, with one mutex deciding between a request
 * and the end of the work.
 */
#include "export/Parada.h"

namespace exportacao {

Parada::Parada(db::Connection& conexao, std::chrono::milliseconds espera)
    : conexao_(conexao), espera_(espera) {}

// Ending first keeps the watch from abandoning a connection whose work is over; a thread still
// joinable when destroyed would terminate the program.
Parada::~Parada() {
    Terminou();
    vigia_.reset();
    if (mata_.joinable()) {
        mata_.join();
    }
}

void Parada::Pede() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (pedida_.exchange(true) || terminou_) {
        return;
    }
    mata_ = std::thread([this] {
        try {
            conexao_.stop();
        } catch (const std::exception&) {
            // The server cannot be reached: the watch below ends the work.
        }
    });
    vigia_ = std::make_unique<comum::Vigia>(espera_, [this] { conexao_.abandon(); });
}

void Parada::Terminou() {
    std::lock_guard<std::mutex> lock(mutex_);
    terminou_ = true;
    if (vigia_) {
        vigia_->Termina();
    }
}

}  // namespace exportacao
