// "Testar": one connect with the values of the dialog (or of --configurar),
// on a thread of its own, and what it found, one line each, in Portuguese.
// Bounded like every connect, and given up at once when cancelled.
#pragma once

#include <QStringList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/GravaConfiguracao.h"
#include "comum/Vigia.h"
#include "db/Conexao.h"
#include "db/Erro.h"
#include "sistema/CopiaDeSegredo.h"

namespace app::configurar {

struct Relatorio {
    bool ok = false;  // reached, logged in, the database there
    QStringList linhas;
};

class Teste {
  public:
    // Starts at once. textoDaSenha is the password file to be saved, given
    // to this connect as a private copy that no end of the program leaves
    // behind (sistema::CopiaDeSegredo).
    Teste(const Valores& v, const std::string& textoDaSenha);
    // Gives up and waits for the thread, which ends within about a second.
    ~Teste();
    Teste(const Teste&) = delete;
    Teste& operator=(const Teste&) = delete;

    bool Terminou() const { return terminou_; }
    // Waits at most that long; true when it has ended.
    bool Espera(std::chrono::milliseconds quanto);
    // Gives the connect or statement under way up; the report says so.
    void Cancela();
    // Once Terminou().
    const Relatorio& Resultado() const { return relatorio_; }

    // The whole test never takes longer than this.
    static constexpr std::chrono::seconds kLimite{30};

  private:
    // On the thread: the connect, then the diagnosis's lines (the
    // statements are export/Diagnostico's), then the report handed over.
    void trabalha(const Valores& v);
    void conecta(const Valores& v, Relatorio& r);
    void falhou(const std::exception& e, Relatorio& r) const;
    void abandona();

    std::unique_ptr<sistema::CopiaDeSegredo> senha_;
    db::Connection conexao_;
    Relatorio relatorio_;
    std::mutex mutex_;
    std::condition_variable fim_;
    std::atomic<bool> terminou_ = false;
    std::atomic<bool> cancelado_ = false;
    std::atomic<bool> esgotado_ = false;
    // At kLimite, or at once on Cancela(): the connection abandoned until
    // the work ends.
    std::unique_ptr<comum::Vigia> vigia_;
    std::thread trabalho_;
};

// The report of a failed connect: one sentence for what went wrong.
QString FalhaDoConnect(const db::Error& e, const Valores& v);

}  // namespace app::configurar
