// The commands of the command line share one signature: the parsed options
// and where to write.
#pragma once

#include <QCommandLineParser>
#include <QDate>
#include <QStringList>
#include <QTextStream>

#include "cli/LinhaDeComando.h"

namespace cli::linhadecomando {

struct Contexto {
    const QCommandLineParser& parser;
    QDate hoje;
    const QStringList& pastasConfig;  // where the settings are looked for, in order
    QTextStream& saida;
    QTextStream& erro;
};

using Comando = Saida (*)(const Contexto& c);

}  // namespace cli::linhadecomando
