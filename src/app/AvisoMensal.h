// What the window tells the operator at start about the scheduled monthly
// exports: an entry whose last scheduled run failed or found no data, or
// whose month has no written pair although its day and hour have passed.
// Decided from the entries and the record alone.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

#include <vector>

#include "app/Agenda.h"
#include "export/Registro.h"

namespace app::avisomensal {

// The origin written in the record by an export that the scheduler started
// (--agendada), apart from the window's and a technician's command line.
inline const QString kAgendada = QStringLiteral("agendada");

struct Aviso {
    enum class Tipo {
        Falhou,    // the scheduled run ended in an error (or was stopped)
        SemDados,  // the scheduled run found no sales that month
        Ausente,   // no run of that month, although it was due
    };
    Tipo tipo = Tipo::Ausente;
    agenda::Entrada entrada;
    QDate inicio;  // the month: its first and last day
    QDate fim;
    QDateTime quando;  // the run's time; for Ausente, when it was due
    QString motivo;    // the record's message
};

// One notice at most per entry, in the entries' order; none when every
// entry's due month has its pair written (by the scheduler or the operator).
std::vector<Aviso> Verifica(const std::vector<agenda::Entrada>& entradas,
                            const std::vector<exportacao::registro::Registro>& registros,
                            const QDateTime& agora);

// The box's text for the notices (at least one), ending with the question
// whether to fill the window with the first one's branch and month.
QString Texto(const std::vector<Aviso>& avisos);

// The records the window reads: the running account's record and, when it is
// another file, the machine's, in the order of their times.
std::vector<exportacao::registro::Registro> LeRegistros(QString* erro = nullptr);

}  // namespace app::avisomensal
