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

// What is wrong with the arguments as options, before any is read: an
// unknown option (named by its position, since a mistyped one may be a
// password), a password given on the command line, an option given twice
// (named, its values not shown). Empty when nothing is.
QString RecusaDasOpcoes(const QStringList& argumentos);

// The position (1 for the first after the program's name) of the first
// argument that is no option nor an option's value; 0 when there is none.
qsizetype PrimeiroAvulso(const QStringList& argumentos);

// The message for that argument, which is not repeated: it may be a secret.
QString ArgumentoInesperado(qsizetype posicao);

// A password written as an argument would be in the list of processes.
bool SenhaNosArgumentos(const QStringList& argumentos);
inline const QString kSenhaNaLinha = QStringLiteral(
    "A senha não vai na linha de comando, onde outros usuários a veriam: use "
    "--senha-da-entrada e mande-a pela entrada padrão.");

// The name of an option as written: "--de=x", "-de" and "--de" all name "de".
QString NomeEscrito(const QString& argumento);

// A bad argument: the message names it.
struct Invalido {
    QString mensagem;
};

// A bad argument quoted in a message: one line, not too long.
QString Citado(const QString& argumento);

// The option's value, trimmed; Invalido when the option is missing.
QString Exigido(const QCommandLineParser& parser, const QString& nome);

}  // namespace cli::linhadecomando
