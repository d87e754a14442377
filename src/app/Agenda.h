// The monthly exports left to the system's scheduler: one entry per branch,
// each exporting the previous month on its day and hour. The machine's
// entries (run by root or SYSTEM with the machine's settings) are kept in the
// machine's settings folder, an operator's (run as that operator, with their
// settings) in theirs, as agenda.ini.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTime>

#include <optional>
#include <vector>

namespace app::agenda {

struct Entrada {
    qint64 filial = 0;
    QString codigo;  // 1 to 6 digits
    QString pasta;   // absolute, as the operator wrote it, without the last separator
    int dia = 1;     // of the month, 1 to 28: every month has it
    QTime hora{6, 0};
    bool maquina = true;  // false: run as the operator who made it
    QString conta;        // that operator's account (maquina false)

    // The scheduler's name for it: "filial<N>" (the timer's instance, the task's name).
    QString Nome() const;
    // When the export of the month before mes is due.
    QDateTime Vencimento(QDate mes) const;
};

inline constexpr int kDiaMaximo = 28;
inline constexpr char kArquivo[] = "agenda.ini";

// The two folders whose agenda.ini hold the entries, each ending with its
// separator. QUADREL_AGENDA, when set to an absolute folder, stands for both
// (its usuario/ and maquina/), so that tests never touch the real ones.
struct Pastas {
    QString usuario;
    QString maquina;
};
Pastas PastasPadrao();

// "HH:MM" (or "H:MM"), 00:00 to 23:59; nothing otherwise.
std::optional<QTime> Hora(const QString& texto);
// A day of the month 1 to 28 from its text; nothing otherwise.
std::optional<int> Dia(const QString& texto);

// The entries of one folder's agenda.ini; a missing file has none. An entry
// with a bad value is left out and said in erro (one sentence each).
std::vector<Entrada> Le(const QString& pasta, bool maquina, QString* erro = nullptr);
// Both folders' entries, the machine's first.
std::vector<Entrada> LeTodas(const Pastas& pastas, QString* erro = nullptr);

// Writes the folder's agenda.ini whole with these entries. Empty when done,
// else why not.
QString Grava(const QString& pasta, const std::vector<Entrada>& entradas, bool maquina);

// Why the entry cannot be scheduled beside the others (the entry of its own
// branch in the same scope is the one it replaces); empty when it can. The
// folder must exist and be a folder; podeGravar says whether the account that
// will run the export may write there (nothing: that account is not this one
// and is not asked).
QString Confere(const Entrada& nova, const std::vector<Entrada>& todas,
                std::optional<bool> podeGravar);

// Puts the entry in place of the one of its branch (or adds it), in order of branch.
std::vector<Entrada> ComEntrada(std::vector<Entrada> entradas, const Entrada& nova);
// Without the branch's entry; false when it had none.
bool SemFilial(std::vector<Entrada>& entradas, qint64 filial);

}  // namespace app::agenda
