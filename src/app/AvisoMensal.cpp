/*
 * Works out which month's export each scheduled entry owes, looks in the record for a run that
 * settled it, and turns what is left into one message for the operator. LeRegistros gathers the
 * records and sorts them by time, Verifica compares them with the entries, and Texto words the
 * result. Verifica takes the last matching record as the latest, so it needs the order LeRegistros
 * gives. Texto may be called only when Verifica found something.
 */
#include "app/AvisoMensal.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <optional>

#include "sistema/Pastas.h"

namespace app::avisomensal {

namespace {

using exportacao::registro::Desfecho;
using exportacao::registro::Registro;

QString mes(QDate d) { return d.toString(QStringLiteral("MM/yyyy")); }
QString momento(const QDateTime& t) { return t.toString(QStringLiteral("dd/MM/yyyy 'às' HH:mm")); }

// The run's range may be wider than the month: one from 01/01 to 31/03 covers February. A record
// without valid dates covers nothing.
bool cobre(const Registro& r, QDate inicio, QDate fim) {
    return r.inicio.isValid() && r.fim.isValid() && r.inicio <= inicio && r.fim >= fim;
}

}  // namespace

std::vector<Aviso> Verifica(const std::vector<agenda::Entrada>& entradas,
                            const std::vector<Registro>& registros, const QDateTime& agora) {
    std::vector<Aviso> avisos;
    for (const auto& e : entradas) {
        // The month whose export is due last: this month's run exports the
        // previous one; before its day and hour, the run of last month.
        QDate corrente(agora.date().year(), agora.date().month(), 1);
        // With an entry due on day 5, on 10/05 the run has fallen due and April is checked (01/04
        // to 30/04); on 03/05 it has not, so the run due in April counts and March is checked.
        const bool venceu = agora >= e.Vencimento(corrente);
        const QDate vencimento = venceu ? corrente : corrente.addMonths(-1);
        const QDate inicio = vencimento.addMonths(-1);
        const QDate fim = inicio.addDays(inicio.daysInMonth() - 1);

        // Done: a pair written of that month, or nothing to send found by the
        // operator, whoever ran it.
        const Registro* ultimaAgendada = nullptr;
        bool feito = false;
        for (const auto& r : registros) {
            if (r.filial != e.filial) {
                continue;
            }
            if (r.origem == kAgendada) {
                // Overwritten at each match, so the latest scheduled run stays, whatever month it
                // covered. It points into registros, which must not change meanwhile.
                ultimaAgendada = &r;
            }
            // A scheduled run without data does not settle the month, as the operator still has to
            // hear of it; the same result from a run the operator made does.
            if (cobre(r, inicio, fim) &&
                (r.desfecho == Desfecho::Gravado ||
                 (r.desfecho == Desfecho::SemDados && r.origem != kAgendada))) {
                feito = true;
            }
        }
        // Only the latest scheduled run is weighed: if it covered another month, it says nothing
        // of this one.
        const bool doMes = ultimaAgendada != nullptr && cobre(*ultimaAgendada, inicio, fim);
        if (feito) {
            continue;
        }
        Aviso a;
        a.entrada = e;
        a.inicio = inicio;
        a.fim = fim;
        // Tested before venceu, so a failure in April's run is still reported on 03/05, before
        // May's run falls due.
        if (doMes && ultimaAgendada->desfecho != Desfecho::Gravado) {
            a.tipo = ultimaAgendada->desfecho == Desfecho::SemDados ? Aviso::Tipo::SemDados
                                                                    : Aviso::Tipo::Falhou;
            a.quando = ultimaAgendada->quando;
            a.motivo = ultimaAgendada->mensagem;
        } else if (venceu) {
            a.tipo = Aviso::Tipo::Ausente;
            a.quando = e.Vencimento(vencimento);
        } else {
            // Last month's run was never seen: the entry is newer than it.
            continue;
        }
        avisos.push_back(a);
    }
    return avisos;
}

// The closing question uses avisos.front(), so an empty list is not allowed here.
QString Texto(const std::vector<Aviso>& avisos) {
    QStringList partes;
    for (const auto& a : avisos) {
        const QString quem =
            QStringLiteral("filial %1 (código %2)").arg(a.entrada.filial).arg(a.entrada.codigo);
        switch (a.tipo) {
            case Aviso::Tipo::Falhou:
                // One arg call with all four texts replaces the markers in a single pass, so a
                // "%1" inside the record's message stays as it is. Chained calls would fill it in.
                partes << QStringLiteral("A exportação mensal de %1 da %2 falhou em %3:\n%4")
                              .arg(
                                  mes(a.inicio), quem, momento(a.quando),
                                  a.motivo.isEmpty() ? QStringLiteral("(sem mensagem)") : a.motivo);
                break;
            case Aviso::Tipo::SemDados:
                partes << QStringLiteral(
                              "A exportação mensal de %1 da %2, em %3, não encontrou "
                              "vendas nesse mês: nenhum arquivo foi gravado.")
                              .arg(mes(a.inicio), quem, momento(a.quando));
                break;
            case Aviso::Tipo::Ausente:
                partes << QStringLiteral(
                              "A exportação mensal de %1 da %2 estava agendada para "
                              "%3 e não foi feita (o computador pode ter ficado "
                              "desligado ou o agendamento não foi registrado).")
                              .arg(mes(a.inicio), quem, momento(a.quando));
                break;
        }
    }
    const auto& primeiro = avisos.front();
    partes << QStringLiteral("Preencher a janela com a filial %1 e o mês %2 para exportar agora?")
                  .arg(primeiro.entrada.filial)
                  .arg(mes(primeiro.inicio));
    return partes.join(QStringLiteral("\n\n"));
}

std::vector<Registro> LeRegistros(QString* erro) {
    const QString proprio = exportacao::registro::Arquivo();
    auto registros = exportacao::registro::Le(proprio, erro);
    // The machine's scheduled runs keep their own record (root, SYSTEM).
    const QString daMaquina = qEnvironmentVariableIsSet("QUADREL_REGISTRO")
                                  ? QString()
                                  : QString::fromStdString(sistema::PastaDoRegistroDaMaquina()) +
                                        QStringLiteral("exportacoes.csv");
    // When the running account's record is the machine's own, reading it again would double each
    // run.
    if (!daMaquina.isEmpty() &&
        QFileInfo(daMaquina).absoluteFilePath() != QFileInfo(proprio).absoluteFilePath()) {
        for (auto& r : exportacao::registro::Le(daMaquina, erro)) {
            registros.push_back(std::move(r));
        }
    }
    // Verifica depends on this order. Being stable, the sort keeps runs of the same moment as they
    // were read, the account's own before the machine's.
    std::stable_sort(registros.begin(), registros.end(),
                     [](const Registro& a, const Registro& b) { return a.quando < b.quando; });
    return registros;
}

}  // namespace app::avisomensal
