// Where the settings are: the first of the executable's folder, the user's
// configuration folder and the machine's that holds sistema_zul.ini. The
// password file is always taken from that same folder. Nothing is written.
#pragma once

#include <QString>
#include <QStringList>

#include <exception>
#include <string>

#include "db/Conexao.h"

namespace app::localizaconfiguracao {

inline constexpr char kArquivoIni[] = "sistema_zul.ini";
inline constexpr char kArquivoSenha[] = "sistema_zul.cnf";

// In order, each ending with its separator: pastaExecutavel, then the user's
// and the machine's folders of sistema::PastasDeConfiguracao.
QStringList Pastas(const QString& pastaExecutavel);

// The first folder holding sistema_zul.ini; the first folder when none does.
QString Escolhe(const QStringList& pastas);
bool TemIni(const QString& pasta);

// Host and database from the folder's settings file, password file beside it.
// A host or a database name the connection would refuse is set as it is: the
// connection refuses it before anything is sent (db::Connection::connect).
// Returns what kept the settings file from being read (empty when it was).
std::string Configura(db::Connection& conexao, const QString& pasta);

// Where the settings of a start came from, for the messages of a failure.
struct Origem {
    QStringList procuradas;  // the folders looked in for sistema_zul.ini, in order
    QString pasta;           // the one used (the first when none had the file)
    bool achouIni = false;
    std::string problemaIni;  // what kept the file from being read; empty when read
    std::string faltaIni;     // what the file lacks ("a seção [ip]"...); empty when nothing
    QString recusaIni;        // a value of [ip] the connection refuses, said; empty when none
    bool achouSenha = false;

    // What to add to the text of a failure at start, in one sentence each:
    // the settings file that was missing, unreadable or incomplete, with the
    // folders looked in; the value of local or database that is not a
    // server's or a database's name, with its line; and the password file looked for, when there
    // was none and the server refused the login without a password. Empty when there is nothing to
    // say.
    QString Explica(const std::exception& falha) const;

    // The window's message for a failure at start, the cause first: what the
    // settings lack or where they were looked for, one folder a line; then
    // how to save them ("Configurar…", the user's or the machine's folder);
    // the failure's own text (texto, the client library's) last. texto alone
    // when the settings have nothing to say.
    QString Mensagem(const std::exception& falha, const QString& texto) const;
};

// Configura with the first folder of pastas holding sistema_zul.ini.
Origem Configura(db::Connection& conexao, const QStringList& pastas);

// Why the connection refuses local or database of [ip] in the file named
// ini, as one sentence naming the file, the section, the key and the value
// in visible form; empty when it takes them.
QString RecusaDoIni(const QString& ini, const std::string& local, const std::string& database);

}  // namespace app::localizaconfiguracao
