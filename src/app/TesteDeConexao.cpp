/*
 * Tries one connection on a worker thread and gathers what it finds as report lines. The
 * constructor makes the private password copy and starts the watchdog, then the thread; trabalha
 * fills a local Relatorio and hands it over under mutex_ together with terminou_, which Espera
 * waits for. The time limit and Cancela both lead to abandona, which keeps abandoning the
 * connection until trabalha calls Termina. cancelado_ and esgotado_ tell falhou which of the two
 * endings to report. relatorio_ may be read only once terminou_ is true.
 */
#include "app/TesteDeConexao.h"

#include "app/LocalizaConfiguracao.h"
#include "db/Conexao.h"
#include "db/Consulta.h"
#include "db/Enlace.h"
#include "db/Erro.h"
#include "db/Politica.h"
#include "export/Cadastro.h"
#include "export/Comandos.h"
#include "export/Cp1252.h"
#include "export/Diagnostico.h"

namespace app::configurar {

namespace {

namespace diagnostico = exportacao::diagnostico;

// The whole string in Windows-1252 when Codifica can give it, else the whole string in UTF-8;
// never a mix of both.
std::string bytes(const QString& s) {
    return exportacao::cp1252::Codifica(s).value_or(s.toStdString());
}

// QString::number writes a point whatever the locale, so the comma is put in by hand: 12.34 gives
// "12,3".
QString decimal(double valor) {
    return QString::number(valor, 'f', 1).replace(QLatin1Char('.'), QLatin1Char(','));
}

// The link as measured on the test's own session, and what the export does over it.
QString linhaDoEnlace(db::Connection& c) {
    // Returns before MedeEnlace, so nothing is measured through a compressed session, whose rate
    // would not be the link's own.
    if (c.compressed()) {
        return QStringLiteral(
            "Rede: não medida; a exportação usa compressão, como pede o arquivo de senha "
            "(compress=1).");
    }
    const db::Enlace e = db::MedeEnlace(c);
    // The count is in microseconds and taxa in bytes per second: 1500 is shown as "1,5 ms", and
    // 1250000 as "10,0 Mbit/s".
    const QString medida = QStringLiteral("Rede: ida e volta de %1 ms, %2 Mbit/s; ")
                               .arg(decimal(static_cast<double>(e.idaEVolta.count()) / 1000.0),
                                    decimal(e.taxa * 8 / 1e6));
    // compress=0 settles the choice, yet the figures are still shown; Comprime decides from them
    // only when the password file has not.
    if (c.fileCompression() == 0) {
        return medida + QStringLiteral(
                            "a exportação não usa compressão, como pede o arquivo de senha "
                            "(compress=0).");
    }
    return medida + (db::Comprime(e, -1) ? QStringLiteral("a exportação usará compressão.")
                                         : QStringLiteral("a exportação não usará compressão."));
}

// The server, its version and the link.
QString linhasDoServidor(db::Connection& c, db::Query& q, const std::string& senha,
                         const Valores& v, QStringList& linhas) {
    // Shown here and also returned, because linhaDoRegistro needs it for the text of the grant.
    QString versao = diagnostico::Versao(q);
    linhas << QStringLiteral("Servidor %1, porta %2: versão %3.")
                  .arg(v.servidor)
                  .arg(v.porta)
                  .arg(versao);
    // An empty cipher name means an unencrypted session. The verification is worked out from the
    // options of the password file, whose path is senha, and counts only when there is a cipher.
    const bool cifrada = !c.cipher().empty();
    const bool verificada = cifrada && db::DecideTls(db::LeOpcoes(senha)).verificada;
    linhas << QStringLiteral("Conexão: %1.")
                  .arg(!cifrada     ? QStringLiteral("sem cifra")
                       : verificada ? QStringLiteral("cifrada, certificado verificado")
                                    : QStringLiteral("cifrada, certificado não verificado"));
    linhas << linhaDoEnlace(c);
    return versao;
}

// The account, and one only for reading when it may change more.
diagnostico::Conta linhasDaConta(db::Query& q, const Valores& v, QStringList& linhas) {
    diagnostico::Conta c = diagnostico::ContaAtual(q);
    if (diagnostico::PrivilegiosAlem(q, c).empty()) {
        linhas << QStringLiteral("Conta %1: só leitura.").arg(c.sql());
        return c;
    }
    linhas << QStringLiteral(
                  "Conta %1: pode alterar o banco de gestão. Uma conta só de "
                  "leitura para a exportação (troque a senha):")
                  .arg(c.sql())
           << diagnostico::ContaSoDeLeitura(v.banco);
    return c;
}

// Whether an export makes the till wait on the binary log.
QString linhaDoRegistro(db::Query& q, const QString& versao, const diagnostico::Conta& c) {
    // The order of the tests matters. A log that is off ends the matter; next, log.sessao decides
    // whether the till waits; formato comes last, only to tell a STATEMENT format that the session
    // replaces from one that needed no change.
    const diagnostico::RegistroBinario log = diagnostico::PreparaRegistro(q);
    if (!log.ligado) {
        return QStringLiteral(
            "Registro binário: desligado; a exportação não faz o caixa "
            "esperar.");
    }
    if (!exportacao::LeituraSemTravas(log.sessao)) {
        return QStringLiteral(
                   "Registro binário: no formato %1, que esta conta não pode "
                   "trocar; durante uma exportação o caixa espera. Para "
                   "evitar: %2")
            .arg(log.formato, diagnostico::ConcessaoDoLog(versao, c));
    }
    if (log.formato.compare(QLatin1String("STATEMENT"), Qt::CaseInsensitive) == 0) {
        return QStringLiteral(
            "Registro binário: no formato STATEMENT, que esta conta "
            "troca durante a exportação; o caixa não espera.");
    }
    return QStringLiteral(
               "Registro binário: no formato %1; a exportação não faz o "
               "caixa esperar.")
        .arg(log.formato);
}

// The export's tables; true when all are there.
bool linhaDasTabelas(db::Query& q, const Valores& v, QStringList& linhas) {
    const QStringList faltam = diagnostico::TabelasQueFaltam(q);
    if (!faltam.isEmpty()) {
        linhas << (faltam.size() == 1
                       ? QStringLiteral("Banco %1: falta a tabela %2, que a exportação lê.")
                       : QStringLiteral("Banco %1: faltam as tabelas %2, que a exportação "
                                        "lê."))
                      .arg(v.banco, faltam.join(QStringLiteral(", ")));
        return false;
    }
    // Asked only when no table is missing, so the missing ones are named above instead of showing
    // up as a failed query.
    const auto filiais = exportacao::Filiais(q);
    linhas << QStringLiteral(
                  "Banco %1: as cinco tabelas da exportação estão lá; %2 "
                  "filial(is) cadastrada(s).")
                  .arg(v.banco)
                  .arg(filiais.size());
    return true;
}

}  // namespace

QString FalhaDoConnect(const db::Error& e, const Valores& v) {
    const QString texto = exportacao::cp1252::DeMensagem(e.what());
    // Other leaves the switch for the general sentence below, which also serves a kind that has no
    // case here.
    switch (db::kindOf(e)) {
        case db::ErrorKind::AccessDenied:
            return QStringLiteral("O servidor recusou a conta %1 ou a senha.").arg(v.usuario);
        case db::ErrorKind::UnknownDatabase:
            return QStringLiteral("O banco de dados %1 não existe no servidor.").arg(v.banco);
        case db::ErrorKind::DatabaseAccessDenied:
            return QStringLiteral("A conta %1 não tem acesso ao banco de dados %2.")
                .arg(v.usuario, v.banco);
        case db::ErrorKind::Unreachable:
            return QStringLiteral("O servidor %1 não foi alcançado na porta %2 (%3).")
                .arg(v.servidor)
                .arg(v.porta)
                .arg(texto);
        case db::ErrorKind::Tls:
            // One kind covers both TLS failures, so the message's own text tells them apart:
            // "support" in it means a server without TLS, anything else a refused certificate.
            if (texto.contains(QLatin1String("support"), Qt::CaseInsensitive)) {
                return QStringLiteral(
                           "O servidor não oferece conexão cifrada (TLS), que foi "
                           "pedida (%1).")
                    .arg(texto);
            }
            return QStringLiteral("O certificado do servidor foi recusado: %1.").arg(texto);
        case db::ErrorKind::Other:
            break;
    }
    return QStringLiteral("A conexão falhou: %1.").arg(texto);
}

Teste::Teste(const Valores& v, const std::string& textoDaSenha) {
    std::string problema;
    senha_ = sistema::CopiaDeSegredo::Cria(textoDaSenha, problema);
    // Without the copy neither watchdog nor thread is started. terminou_ is set at once, so Espera
    // returns true without waiting and the report already has its line.
    if (!senha_) {
        relatorio_.linhas << QStringLiteral("O arquivo de senha do teste %1.")
                                 .arg(QString::fromStdString(problema));
        terminou_ = true;
        return;
    }
    conexao_.setHost(bytes(v.servidor));
    conexao_.setDatabase(bytes(v.banco));
    conexao_.setOptionFile(senha_->Caminho());
    // Made before the thread, because trabalha calls vigia_->Termina() without a null test and a
    // quick failure can get there at once.
    vigia_ = std::make_unique<comum::Vigia>(kLimite, [this] { abandona(); });
    // v is captured by value, since the caller's Valores may be gone while the thread runs.
    trabalho_ = std::thread([this, v] { trabalha(v); });
}

Teste::~Teste() {
    // The order counts: cancel, so that a connect or statement under way is given up; join while
    // the watchdog goes on abandoning; and only then destroy the watchdog, which trabalha uses to
    // its end.
    Cancela();
    if (trabalho_.joinable()) {
        trabalho_.join();
    }
    vigia_.reset();
}

void Teste::Cancela() {
    {
        // cancelado_ has to be set before Antecipa wakes the watchdog, or abandona would take the
        // cancel for a timeout. The null test below is for a test whose password copy failed.
        std::lock_guard<std::mutex> lock(mutex_);
        cancelado_ = true;
    }
    fim_.notify_all();
    if (vigia_) {
        vigia_->Antecipa();
    }
}

bool Teste::Espera(std::chrono::milliseconds quanto) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Only terminou_ ends the wait early: after a Cancela the caller still waits until the worker
    // has handed over its report.
    return fim_.wait_for(lock, quanto, [this] { return terminou_.load(); });
}

void Teste::abandona() {
    // Both the limit and Cancela lead here; without a cancel it was the limit. The loop abandons
    // at least once, then every 100 ms until trabalha calls Termina.
    if (!cancelado_) {
        esgotado_ = true;
    }
    // Again and again: a connect that starts just after one abandon is
    // given up by the next.
    do {
        conexao_.abandon();
    } while (!vigia_->Espera(std::chrono::milliseconds(100)));
}

void Teste::conecta(const Valores& v, Relatorio& r) {
    // A cancel that came before the connect leaves by the same catch in trabalha as any failure,
    // and no connection is tried.
    if (cancelado_) {
        throw db::Stopped("cancelado");
    }
    try {
        conexao_.connect();
    } catch (const db::Error& e) {
        // After an abandon the error only echoes the abandoning, so its wording is left to falhou.
        // Otherwise the line added here is the whole explanation, and the rethrow skips the
        // remaining steps.
        if (!cancelado_ && !esgotado_) {
            r.linhas << FalhaDoConnect(e, v);
        }
        throw;
    }
}

void Teste::trabalha(const Valores& v) {
    Relatorio r;
    try {
        conecta(v, r);
        db::Query q(conexao_);
        // The lines go straight into r, so those written before a failure stay in the report. r.ok
        // is set by the last step, so an earlier exception leaves it false.
        const QString versao = linhasDoServidor(conexao_, q, senha_->Caminho(), v, r.linhas);
        const diagnostico::Conta c = linhasDaConta(q, v, r.linhas);
        r.linhas << linhaDoRegistro(q, versao, c);
        r.ok = linhaDasTabelas(q, v, r.linhas);
    } catch (const std::exception& e) {
        falhou(e, r);
    }
    conexao_.disconnect();
    {
        // The report is moved in before terminou_ is set, so whoever sees the flag finds it
        // complete. Though atomic, the flag is set under the mutex: changed between Espera's test
        // and its sleep, it would make the notification go unheard.
        std::lock_guard<std::mutex> lock(mutex_);
        relatorio_ = std::move(r);
        terminou_ = true;
    }
    fim_.notify_all();
    // Lets abandona's loop end; coming after disconnect, it keeps the time limit over the
    // disconnect too.
    vigia_->Termina();
}

void Teste::falhou(const std::exception& e, Relatorio& r) const {
    // Both flags can be set when a cancel follows the limit; esgotado_ is asked first, so the
    // timeout is what gets told.
    if (cancelado_ || esgotado_) {
        r.ok = false;
        r.linhas << (esgotado_ ? QStringLiteral("O teste passou de %1 segundos e foi interrompido.")
                                     .arg(kLimite.count())
                               : QStringLiteral("Teste cancelado."));
    } else if (r.ok || r.linhas.isEmpty() || conexao_.connected()) {
        // For a failure not yet explained: no line so far, or a session still up, so that a later
        // statement failed. A refused connect already has its sentence from conecta and gets no
        // second one.
        r.ok = false;
        r.linhas
            << QStringLiteral("O teste falhou: %1.").arg(exportacao::cp1252::DeMensagem(e.what()));
    }
}

}  // namespace app::configurar
