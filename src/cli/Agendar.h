// The monthly export left to the system's scheduler, from the command line:
//   --agendar --filial N --codigo C --pasta P [--dia D] [--hora HH:MM] [--maquina]
//   --desagendar --filial N | --todas      --agendamentos
// and what a scheduled export adds to --exportar: --agendada (the record
// tells it apart), --repeticoes and --intervalo (tried again after a
// database failure).
#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <optional>

#include "export/Registro.h"

namespace cli::agendar {

// Exit code of --agendar/--desagendar when the entry is kept but the system's
// scheduler must be told by an administrator (the commands are printed).
inline constexpr int kManual = 6;

QList<QCommandLineOption> Opcoes();
// Their names, for telling the command line from the window.
QStringList Nomes();

// Whether the parser holds one of the three commands.
bool Pede(const QCommandLineParser& parser);
// Runs it; the exit code.
int Executa(const QCommandLineParser& parser, const QDateTime& agora, QTextStream& saida,
            QTextStream& erro);

// --repeticoes and --intervalo of a scheduled export.
struct Repeticao {
    int vezes = 0;
    double minutos = 30;
};
// Nothing, with erro set, for a bad value.
std::optional<Repeticao> LeRepeticao(const QCommandLineParser& parser, QString& erro);
bool Agendada(const QCommandLineParser& parser);

// The pair in the folder before a run, to tell afterwards whether the run
// wrote the same files again.
struct Anteriores {
    QString sha256RS;
    QString sha256RC;
};
Anteriores LeAnteriores(const QString& nomeRS, const QString& nomeRC);
// What the record says of a written pair that equals the one that was there
// (a retried run after the operator's own export of the month); empty otherwise.
QString MesmosArquivos(const Anteriores& antes, const QString& sha256RS, const QString& sha256RC);

}  // namespace cli::agendar
