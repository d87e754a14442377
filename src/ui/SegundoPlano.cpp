#include "ui/SegundoPlano.h"

#include <QApplication>
#include <QEventLoop>

#include <exception>

namespace {
// Wakes the window's event loop from another thread.
void acorda() {
    if (QCoreApplication* app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(
            app, [] {}, Qt::QueuedConnection);
    }
}
}  // namespace

void CursorDeEspera(bool ocupado) {
    if (ocupado) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
        QApplication::restoreOverrideCursor();
    }
}

SegundoPlano::~SegundoPlano() {
    if (parada_.joinable()) {
        parada_.join();
    }
}

void SegundoPlano::aguarda(const std::atomic<bool>& fim) {
    // Not a nested QEventLoop: a quit requested meanwhile must not end the wait.
    while (!fim) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

void SegundoPlano::Executa(db::Connection& conexao, const std::function<void()>& trabalho) {
    conexao.clearStop();
    ocupado_ = true;
    db::BusyGuard espera;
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
    aguarda(fim);
    worker.join();
    if (parada_.joinable()) {
        aguarda(paradaFeita_);
        parada_.join();
    }
    conexao.clearStop();
    ocupado_ = false;
    if (erro) {
        std::rethrow_exception(erro);
    }
}

void SegundoPlano::Interrompe(db::Connection& conexao) {
    if (!ocupado_ || parada_.joinable()) {
        return;
    }
    paradaFeita_ = false;
    parada_ = std::thread([this, &conexao] {
        try {
            conexao.stop();
        } catch (const std::exception&) {
        }
        paradaFeita_ = true;
        acorda();
    });
}
