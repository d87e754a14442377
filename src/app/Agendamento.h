// An entry of the monthly export handed to the system's scheduler:
//   Linux:   an instance of the packaged quadrel-exportar@.timer, with its
//            environment file and a drop-in for its day and hour; enabled
//            through systemctl when systemd runs and the program runs as
//            root, else the files and commands are given to be copied.
//   Windows: one task in the Task Scheduler's \Quadrel folder, running
//            quadrel-cli.exe --exportar as SYSTEM (or as the operator).
// The texts (files, commands, the task's XML) are made here, on every
// system, so that they can be checked anywhere.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <vector>

#include "app/Agenda.h"

namespace app::agendamento {

using agenda::Entrada;

// After a database failure (exit 3) a run is tried again this many times,
// this many minutes apart: the unit's Restart= on Linux, the program itself
// (--repeticoes, --intervalo) on Windows.
inline constexpr int kRepeticoes = 3;
inline constexpr int kIntervaloMinutos = 30;

struct ArquivoDoSistema {
    QString caminho;  // absolute
    QString conteudo;
};

// systemd: the environment file, the timer's drop-in (day and hour) and, for
// an operator's entry, the service's drop-in (its account), under raiz.
QString Instancia(const Entrada& e);  // "quadrel-exportar@filial1"
std::vector<ArquivoDoSistema> ArquivosSystemd(const Entrada& e,
                                              const QString& raiz = QStringLiteral("/"));
// The systemctl arguments, in order (each list one call, without "systemctl").
std::vector<QStringList> ComandosSystemd(const Entrada& e, bool remover);
// The files and commands as a root's terminal takes them, ready to copy.
QString TextoManual(const Entrada& e, bool remover);

// Windows: one argument as CommandLineToArgvW reads it back.
QString ArgumentoWindows(const QString& argumento);
// The task's arguments for quadrel-cli.exe.
QStringList ArgumentosDaTarefa(const Entrada& e);
// The task definition, as the Task Scheduler's XML; the first start at the
// entry's hour on the first day from agora on (the trigger takes its hour
// from there).
QString XmlDaTarefa(const Entrada& e, const QString& programa, const QDateTime& agora);

// The next start of the entry from agora on.
QDateTime ProximaExecucao(const Entrada& e, const QDateTime& agora);

enum class Como {
    Recusado,    // the entry fails a check: nothing kept, nothing registered
    NaoGravado,  // the entries' file could not be written: nothing registered
    Registrado,  // the system's scheduler has it (or no longer has it)
    Manual,      // texto holds what an administrator must do
    Falhou,      // texto says why
};
struct Resultado {
    Como como = Como::Falhou;
    QString texto;
};

// programa: quadrel-cli.exe's full path (Windows); unused on Linux.
Resultado Registra(const Entrada& e, const QString& programa);
Resultado Remove(const Entrada& e);

// The whole of scheduling an entry: checked beside the others, kept in its
// scope's agenda.ini (replacing its branch's), then registered. programa as
// for Registra.
Resultado Agenda(const Entrada& e, const agenda::Pastas& pastas, const QString& programa);
// Its branch's entry out of its scope's agenda.ini, then out of the scheduler.
Resultado Desagenda(const Entrada& e, const agenda::Pastas& pastas);

// What the scheduler says of the entry now, one line (Windows: its next and
// last start and the last result; Linux: empty).
QString Situacao(const Entrada& e);

}  // namespace app::agendamento
