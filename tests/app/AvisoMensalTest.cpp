// The notice at the window's start, as a table over the record: what each
// history of runs makes the window say (or not) on a given day.
#include <gtest/gtest.h>

#include "app/AvisoMensal.h"

namespace {

using app::avisomensal::Aviso;
using exportacao::registro::Desfecho;
using exportacao::registro::Registro;

// Branch 1, code 123, due on the 5th at 07:30.
app::agenda::Entrada entrada() {
    app::agenda::Entrada e;
    e.filial = 1;
    e.codigo = "123";
    e.pasta = "/srv/loja1";
    e.dia = 5;
    e.hora = QTime(7, 30);
    return e;
}

// A run of November 2026 (the month the run of December exports).
Registro run(const QString& origem, Desfecho d, QDateTime quando, const QString& mensagem = {},
             qint64 filial = 1) {
    // The period is always November, whatever the moment of the run; rows about another period
    // change inicio and fim on the result.
    Registro r;
    r.quando = quando;
    r.origem = origem;
    r.filial = filial;
    r.inicio = QDate(2026, 11, 1);
    r.fim = QDate(2026, 11, 30);
    r.codigo = "123";
    r.desfecho = d;
    r.mensagem = mensagem;
    return r;
}

const QString kAgendada = app::avisomensal::kAgendada;
const QString kJanela = exportacao::registro::kJanela;
// The exact minute at which the entry is due, and a moment 13 days later at which the window is
// opened.
const QDateTime kNoDia(QDate(2026, 12, 5), QTime(7, 30));
const QDateTime kDepois(QDate(2026, 12, 18), QTime(9, 0));

// A run in December exports November, so on 18 December the month in question is November. A run
// that wrote the whole month silences the notice, whether scheduled or made from the window, and
// before or after a failure. Without one, the scheduled run's outcome decides the kind, and no run
// at all is Ausente once the due minute has come.
TEST(AvisoMensal, WhatTheWindowSaysAtStart) {
    const QString erroDoBanco = "Can't connect to server on 'loja' (111)";
    const struct {
        const char* caso;
        std::vector<app::agenda::Entrada> entradas;
        std::vector<Registro> registros;
        QDateTime agora;
        // Empty when the window must say nothing; motivo and mes are then not looked at.
        std::optional<Aviso::Tipo> aviso;
        QString motivo = {};
        // The first day of the month the notice is about. It and motivo have defaults, so a row
        // gives them only when they differ.
        QDate mes = QDate(2026, 11, 1);
    } casos[] = {
        {"no entries", {}, {run(kAgendada, Desfecho::Erro, kNoDia, erroDoBanco)}, kDepois, {}},
        {"last run ok", {entrada()}, {run(kAgendada, Desfecho::Gravado, kNoDia)}, kDepois, {}},
        {"failed (exit 3)",
         {entrada()},
         {run(kAgendada, Desfecho::Erro, kNoDia, erroDoBanco)},
         kDepois,
         Aviso::Tipo::Falhou,
         erroDoBanco},
        {"stopped by its time limit",
         {entrada()},
         {run(kAgendada, Desfecho::Parado, kNoDia, "Tempo limite")},
         kDepois,
         Aviso::Tipo::Falhou,
         "Tempo limite"},
        {"retried and then written",
         {entrada()},
         {run(kAgendada, Desfecho::Erro, kNoDia, erroDoBanco),
          run(kAgendada, Desfecho::Gravado, kNoDia.addSecs(1800))},
         kDepois,
         {}},
        {"no data (exit 1)",
         {entrada()},
         {run(kAgendada, Desfecho::SemDados, kNoDia)},
         kDepois,
         Aviso::Tipo::SemDados},
        {"month missing after its time", {entrada()}, {}, kDepois, Aviso::Tipo::Ausente},
        {"month missing: only the month before was written",
         {entrada()},
         {[] {
             // The run due on 5 November, which wrote October: a success, but of the wrong month
             // for a window opened in December.
             Registro r = run(kAgendada, Desfecho::Gravado, kNoDia.addMonths(-1));
             r.inicio = QDate(2026, 10, 1);
             r.fim = QDate(2026, 10, 31);
             return r;
         }()},
         kDepois,
         Aviso::Tipo::Ausente},
        {"month missing: another branch's was written",
         {entrada()},
         {run(kAgendada, Desfecho::Gravado, kNoDia, {}, 2)},
         kDepois,
         Aviso::Tipo::Ausente},
        {"month not yet due (the day)",
         {entrada()},
         {},
         QDateTime(QDate(2026, 12, 4), QTime(23, 0)),
         {}},
        {"month not yet due (the hour)", {entrada()}, {}, kNoDia.addSecs(-60), {}},
        {"due this very minute", {entrada()}, {}, kNoDia, Aviso::Tipo::Ausente},
        {"an operator's success after a failed scheduled run",
         {entrada()},
         {run(kAgendada, Desfecho::Erro, kNoDia, erroDoBanco),
          run(kJanela, Desfecho::Gravado, kNoDia.addSecs(3600))},
         kDepois,
         {}},
        {"an operator's success before the scheduled run failed",
         {entrada()},
         {run(kJanela, Desfecho::Gravado, kNoDia.addDays(-2)),
          run(kAgendada, Desfecho::Erro, kNoDia, erroDoBanco)},
         kDepois,
         {}},
        {"an operator's run of a longer period",
         {entrada()},
         {[] {
             // From 1 October to 30 November: the period is longer than the month but holds all of
             // it, so November counts as written.
             Registro r = run(kJanela, Desfecho::Gravado, kDepois.addSecs(-60));
             r.inicio = QDate(2026, 10, 1);
             return r;
         }()},
         kDepois,
         {}},
        {"an operator's run of half the month is not the month",
         {entrada()},
         {[] {
             // From 1 to 15 November: the second half was never written, so the month is still
             // missing.
             Registro r = run(kJanela, Desfecho::Gravado, kDepois.addSecs(-60));
             r.fim = QDate(2026, 11, 15);
             return r;
         }()},
         kDepois,
         Aviso::Tipo::Ausente},
        {"before this month's day: last month's failure is still said",
         {entrada()},
         {[&] {
             // On 2 December the run of the 5th is not yet due, so the month looked at is October,
             // exported on 5 November. Its failure is still told. The next row has the same day
             // with no record at all, and there silence is right, because the entry may not have
             // existed in November.
             Registro r = run(kAgendada, Desfecho::Erro, kNoDia.addMonths(-1), erroDoBanco);
             r.inicio = QDate(2026, 10, 1);
             r.fim = QDate(2026, 10, 31);
             return r;
         }()},
         QDateTime(QDate(2026, 12, 2), QTime(8, 0)),
         Aviso::Tipo::Falhou,
         erroDoBanco,
         QDate(2026, 10, 1)},
        {"before this month's day, last month never run (a new entry)",
         {entrada()},
         {},
         QDateTime(QDate(2026, 12, 2), QTime(8, 0)),
         {}},
        {"January exports December of the year before",
         {entrada()},
         {},
         QDateTime(QDate(2027, 1, 10), QTime(8, 0)),
         Aviso::Tipo::Ausente,
         {},
         QDate(2026, 12, 1)},
    };
    for (const auto& c : casos) {
        // The moment is passed in, so the result does not depend on the day the tests are run.
        const auto avisos = app::avisomensal::Verifica(c.entradas, c.registros, c.agora);
        if (!c.aviso) {
            EXPECT_TRUE(avisos.empty()) << c.caso;
            continue;
        }
        // Stops the test before front() is called on an empty list. It also holds each entry to
        // one notice, even with several runs on record.
        ASSERT_EQ(avisos.size(), 1u) << c.caso;
        const Aviso& a = avisos.front();
        EXPECT_EQ(a.tipo, *c.aviso) << c.caso;
        EXPECT_EQ(a.motivo, c.motivo) << c.caso;
        EXPECT_EQ(a.inicio, c.mes) << c.caso;
        // The last day of the month, by way of the next one: 1 November, then 1 December, then 30
        // November.
        EXPECT_EQ(a.fim, c.mes.addMonths(1).addDays(-1)) << c.caso;
        EXPECT_EQ(a.entrada.filial, 1) << c.caso;
    }
}

// Which branch and month, when and why; a run without data is not a failure.
TEST(AvisoMensal, TheBoxSaysBranchMonthWhenAndWhy) {
    // The record is made by Verifica and not by hand, so the text is tested on the notices the
    // window really gets.
    const auto falhou = app::avisomensal::Verifica(
        {entrada()}, {run(kAgendada, Desfecho::Erro, kNoDia, "Servidor fora do ar")}, kDepois);
    ASSERT_EQ(falhou.size(), 1u);
    const QString texto = app::avisomensal::Texto(falhou);
    // Looked for as separate parts, so the order and the words between them are free. The date is
    // that of the run, and the last part offers to fill the window with the same branch and month.
    for (const char* parte : {"11/2026", "filial 1", "código 123", "falhou em 05/12/2026 às 07:30",
                              "Servidor fora do ar",
                              "Preencher a janela com a filial 1 e o mês "
                              "11/2026"}) {
        EXPECT_TRUE(texto.contains(QString::fromUtf8(parte))) << parte << "\n"
                                                              << texto.toStdString();
    }
    const auto semDados = app::avisomensal::Verifica(
        {entrada()}, {run(kAgendada, Desfecho::SemDados, kNoDia)}, kDepois);
    const QString outro = app::avisomensal::Texto(semDados);
    // The month had no sales to export, which the operator must not read as an error.
    EXPECT_FALSE(outro.contains("falhou"));
    EXPECT_TRUE(outro.contains(QString::fromUtf8("não encontrou vendas"))) << outro.toStdString();
    // There is no run to take a date from, so the one in the text is worked out from the entry's
    // day and hour: 5 December at 07:30.
    const auto ausente = app::avisomensal::Verifica({entrada()}, {}, kDepois);
    EXPECT_TRUE(app::avisomensal::Texto(ausente).contains(
        QString::fromUtf8("estava agendada para 05/12/2026 às 07:30 e não foi feita")));
}

}  // namespace
