#include "ui/SegundoPlano.h"

#include <QApplication>
#include <QEventLoop>

#include <chrono>
#include <exception>

namespace ui {

namespace {
// Wakes the window's event loop from another thread.
void acorda() {
    if (QCoreApplication* app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(
            app, [] {}, Qt::QueuedConnection);
    }
}

// The wait cursor over all of the program's windows while the server works.
class CursorDeEspera {
  public:
    CursorDeEspera() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~CursorDeEspera() { QApplication::restoreOverrideCursor(); }
    CursorDeEspera(const CursorDeEspera&) = delete;
    CursorDeEspera& operator=(const CursorDeEspera&) = delete;
};
}  // namespace

SegundoPlano::~SegundoPlano() {
    if (sonda_.joinable()) {
        sonda_.join();
    }
}

void SegundoPlano::Executa(db::Connection& conexao, const std::function<void()>& trabalho) {
    // The helpers of an earlier stop end first: a late KILL must not reach this work.
    parada_.reset();
    if (sonda_.joinable()) {
        sonda_.join();
    }
    conexao.clearStop();
    interrompido_ = false;
    semResposta_ = false;
    ocupado_ = true;
    const CursorDeEspera espera;
    std::exception_ptr erro;
    std::atomic<bool> fim = false;
    std::thread worker([&] {
        try {
            trabalho();
        } catch (...) {
            erro = std::current_exception();
        }
        fim = true;
        acorda();
    });
    if (soEnquantoResponde_) {
        vigia(conexao);
    }
    // Not a nested QEventLoop: a quit requested meanwhile must not end the wait.
    while (!fim) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (semResposta_) {
            Interrompe(conexao);
        }
    }
    worker.join();
    ocupado_ = false;
    if (parada_) {
        parada_->Terminou();
    }
    if (sonda_.joinable()) {
        sonda_.join();
    }
    conexao.clearStop();
    if (erro) {
        std::rethrow_exception(erro);
    }
}

void SegundoPlano::Interrompe(db::Connection& conexao) {
    if (!ocupado_ || parada_) {
        return;
    }
    interrompido_ = true;
    parada_ = std::make_unique<exportacao::Parada>(conexao);
    parada_->Pede();
}

void SegundoPlano::SoEnquantoResponde(db::Connection& conexao) {
    soEnquantoResponde_ = true;
    if (ocupado_ && !sonda_.joinable()) {
        vigia(conexao);
    }
}

void SegundoPlano::vigia(db::Connection& conexao) {
    // A second connection every two seconds; the first that is not answered
    // stops the work. The stop's own watch then abandons the connection.
    sonda_ = std::thread([this, &conexao] {
        while (ocupado_) {
            if (!conexao.serverAnswers()) {
                // The window's thread stops the work at its next turn.
                semResposta_ = true;
                acorda();
                return;
            }
            for (int i = 0; i < 20 && ocupado_; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
    });
}

}  // namespace ui
