// The options of the command line, each declared once: the parser is set up
// from this table and the choice between the window and the command line
// reads it too.
#pragma once

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <vector>

namespace cli::linhadecomando {

struct Opcao {
    QStringList nomes;
    QString descricao;
    QString valor = {};  // the value's name in the help; empty for a switch
    // Alone, the option opens a window (the settings dialog).
    bool abreJanela = false;
};

// In the help's order.
std::vector<Opcao> Opcoes();

// The parser with every option of the table and the help's description.
void Configura(QCommandLineParser& parser);

// A bad argument: the message names it.
struct Invalido {
    QString mensagem;
};

// A bad argument quoted in a message: one line, not too long.
QString Citado(const QString& argumento);

// The option's value, trimmed; Invalido when the option is missing.
QString Exigido(const QCommandLineParser& parser, const QString& nome);

}  // namespace cli::linhadecomando
