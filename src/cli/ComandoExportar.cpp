/*
 * Runs the export asked for on the command line, notes its outcome in the record and tries again
 * after a database failure. Exportar reads the arguments once and turns a thrown Invalido into
 * exit code 2, before anything is run or noted. Each attempt is then one call of exporta, which
 * hands the request to Roda, sends messages to erro and the line about the files to saida, and
 * calls Anota whatever the outcome. Three attempts therefore mean three calls to the record.
 */
#include "cli/ComandoExportar.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <chrono>
#include <optional>
#include <thread>

#include "app/AvisoMensal.h"
#include "cli/Opcoes.h"
#include "cli/Pedido.h"
#include "cli/Rodada.h"
#include "export/Arquivos.h"
#include "export/Registro.h"
#include "export/Textos.h"

namespace cli::linhadecomando {

namespace {

// More is surely a mistake: a day has 48 half hours.
constexpr int kRepeticoesMaximas = 24;

// --repeticoes and --intervalo: tried again after a database failure.
struct Repeticao {
    // Attempts after the first one: 0 means a single run, 3 means up to four.
    int vezes = 0;
    double minutos = 30;
};

// Reads both options even when only one is given. The defaults stand for a missing one, and a bad
// value throws Invalido.
Repeticao repeticao(const QCommandLineParser& parser) {
    Repeticao r;
    if (parser.isSet(QStringLiteral("repeticoes"))) {
        const QString texto = parser.value(QStringLiteral("repeticoes")).trimmed();
        static const QRegularExpression digitos(QStringLiteral("^[0-9]{1,2}$"));
        // Text that is not one or two digits becomes -1, so "", "-3" and "100" fail the same range
        // test as 25 does.
        r.vezes = digitos.match(texto).hasMatch() ? texto.toInt() : -1;
        if (r.vezes < 0 || r.vezes > kRepeticoesMaximas) {
            throw Invalido{QStringLiteral("--repeticoes: número inválido %1 (de 0 a %2).")
                               .arg(Citado(texto))
                               .arg(kRepeticoesMaximas)};
        }
    }
    if (parser.isSet(QStringLiteral("intervalo"))) {
        QString texto = parser.value(QStringLiteral("intervalo")).trimmed();
        bool ok = false;
        // replace changes texto itself ("0,5" becomes "0.5"), so the message below reads the
        // option again to quote what was typed.
        r.minutos = texto.replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
        // Written as a negated comparison so that NaN, which compares false with everything, is
        // refused too.
        if (!ok || !(r.minutos > 0) || r.minutos > 24 * 60) {
            throw Invalido{QStringLiteral("--intervalo: número de minutos inválido %1 (até 1440; "
                                          "frações como 0.5 também servem).")
                               .arg(Citado(parser.value(QStringLiteral("intervalo"))))};
        }
    }
    return r;
}

// The pair in the folder before a run, to tell afterwards whether the run
// wrote the same files again.
struct Anteriores {
    // Empty when there was no regular file of that name.
    QString sha256RS;
    QString sha256RC;
};

Anteriores anteriores(const Pedido& p) {
    auto hash = [](const QString& nome) {
        const QFileInfo f(nome);
        // A missing file, a folder or a symbolic link gives an empty hash instead of an error.
        return f.isFile() && !f.isSymLink() ? exportacao::registro::Sha256DoArquivo(nome)
                                            : QString();
    };
    return {hash(exportacao::NomeArquivo(p.pasta, "RS", p.codigo)),
            hash(exportacao::NomeArquivo(p.pasta, "RC", p.codigo))};
}

Saida exporta(const Pedido& p, bool agendada, const QStringList& pastasConfig, QTextStream& saida,
              QTextStream& erro) {
    exportacao::registro::Registro desfecho;  // the outcome of a failure
    // A scheduled run after the operator's own export of the month.
    const Anteriores antes = agendada ? anteriores(p) : Anteriores{};
    exportacao::Execucao r;
    // An empty falhou means that the run went through, with or without data; r.resultado then
    // tells the two apart.
    const std::optional<Saida> falhou = Roda(p, false, pastasConfig, erro, r, desfecho);
    Saida codigo = falhou.value_or(Saida::ArquivosGravados);
    if (!falhou && r.resultado == exportacao::Resultado::SemDados) {
        erro << exportacao::textos::kSemDados << '\n';
        desfecho.desfecho = exportacao::registro::Desfecho::SemDados;
        codigo = Saida::SemDados;
    } else if (!falhou) {
        erro << exportacao::textos::kSucesso << '\n';
        // One line per file, whatever the folder's name holds.
        saida << exportacao::TextoDosGravados(exportacao::textos::Visivel(r.nomeRS, 4096),
                                              static_cast<qsizetype>(r.linhasRS),
                                              exportacao::textos::Visivel(r.nomeRC, 4096),
                                              static_cast<qsizetype>(r.linhasRC))
              << '\n';
        desfecho.desfecho = exportacao::registro::Desfecho::Gravado;
        // Both hashes must match, and the old RS one must exist. One changed file, or a folder
        // without the earlier pair, leaves the message empty.
        if (agendada && !antes.sha256RS.isEmpty() && antes.sha256RS == r.sha256RS &&
            antes.sha256RC == r.sha256RC) {
            desfecho.mensagem = QStringLiteral(
                "Os arquivos já estavam na pasta com os mesmos dados (uma exportação anterior "
                "do mesmo mês): gravados de novo, iguais.");
        }
        codigo = Saida::ArquivosGravados;
    }
    // The run's own exit code stands: the record's failure is only said.
    const exportacao::Pedido pedido{p.inicio, p.fim, p.filial, p.pasta, p.codigo};
    if (const QString naoAnotado = exportacao::registro::Anota(exportacao::registro::DaExecucao(
            pedido, agendada ? app::avisomensal::kAgendada : exportacao::registro::kLinhaDeComando,
            {}, desfecho.desfecho, desfecho.mensagem, r));
        !naoAnotado.isEmpty()) {
        erro << naoAnotado << '\n';
    }
    return codigo;
}

}  // namespace

Saida Exportar(const Contexto& c) {
    Pedido p;
    Repeticao repete;
    try {
        p = LePedido(c.parser, c.hoje);
        repete = repeticao(c.parser);
    } catch (const Invalido& e) {
        c.erro << e.mensagem << '\n';
        return Saida::ArgumentoInvalido;
    }
    const bool agendada = c.parser.isSet(QStringLiteral("agendada"));
    // The request is read only once. An attempt that falls after midnight on the last day of a
    // month still exports the period chosen at the start.
    Saida codigo = exporta(p, agendada, c.pastasConfig, c.saida, c.erro);
    // Only a database failure is tried again: no data (1), bad arguments (2)
    // and a folder that refused the files (4) stay as they are.
    for (int vez = 1; codigo == Saida::ErroBanco && vez <= repete.vezes; ++vez) {
        c.erro << QStringLiteral("Nova tentativa (%1 de %2) em %3 minuto(s).")
                      .arg(vez)
                      .arg(repete.vezes)
                      .arg(repete.minutos)
               << '\n';
        // Without the flush the notice could stay in the buffer until the wait is over.
        c.erro.flush();
        // Counted in milliseconds so that fractions of a minute work: 0.5 gives 30000. The largest
        // interval, 1440, gives 86400000.
        std::this_thread::sleep_for(
            std::chrono::milliseconds(static_cast<long long>(repete.minutos * 60000)));
        codigo = exporta(p, agendada, c.pastasConfig, c.saida, c.erro);
    }
    return codigo;
}

}  // namespace cli::linhadecomando
