// Writing the two settings files: the connection's values put into
// sistema_zul.ini (only local and database of [ip]; everything else of the
// file kept byte for byte) and a new password file in the forms its reader
// accepts and that mean what they say.
#pragma once

#include <QString>

#include <optional>
#include <string>
#include <string_view>

namespace app::configurar {

struct Valores {
    QString servidor;
    unsigned porta = 3306;
    QString banco;
    QString usuario = QStringLiteral("root");
    // Nothing: the password of the folder's existing password file is kept.
    std::optional<QString> senha;
    QString ca;  // the authority's certificate file; empty for none
    bool verifica = false;
};

// What a folder holds now, for the dialog to start from.
struct Atuais {
    Valores valores;
    bool temSenha = false;     // the password file has a password
    std::string linhaDaSenha;  // that line as written, to be carried over
    QString problema;          // why the password file was not read; empty when it was
};
Atuais LeAtuais(const QString& pasta);

// The ini's text with local and database of [ip] set: the first of each key
// in the section changes, a missing key or section is added with the file's
// own line ends; every other byte stays. The values are written in the file's
// code page (UTF-8 after a byte-order mark, else Windows-1252). Nothing, with
// problema set, for a value the reader would not give back as it is.
std::optional<std::string> IniComValores(std::string_view antigo, const QString& local,
                                         const QString& database, QString& problema);

// Whether the connection takes v.servidor and v.banco as they are (a host
// name, an IPv4 or an IPv6 address; a database's name: comum/Nomes.h); else
// problema names sistema_zul.ini's key and the value in visible form. Before
// any connection test.
bool ConfereNomes(const Valores& v, QString& problema);

// The password file's text. linhaDaSenha is the kept line, used when v.senha
// is nothing. The TLS lines are exactly: ssl-ca when a file is given, and
// ssl-verify-server-cert=1 when verifying, =0 with a file but no verifying.
std::optional<std::string> TextoDaSenha(const Valores& v, std::string_view linhaDaSenha,
                                        QString& problema);

// The folders a dialog or a script may save in: for this operator and for
// the whole machine (the monthly job), each ending with its separator.
QString PastaDoUsuario();
QString PastaDaMaquina();
// Whether the running account may write there.
bool PodeGravar(const QString& pasta);
// Whether the folder lies on a file system mounted read-only.
bool SomenteLeitura(const QString& pasta);
// Whether it may save for the whole machine: as its administrator only.
bool PodeGravarParaAMaquina();

// Writes the ini and the password file in the folder (created when missing),
// both or neither (sistema::GravaJuntos); the password file private to the
// operator, or to the system's administrators in the machine's folder. A
// linked ini is refused. Empty when both are in place and the password file
// passes its reader's checks; else what went wrong.
QString Grava(const Valores& v, const std::string& textoDaSenha, const QString& pasta,
              bool daMaquina);

// Puts in order what a save killed half-way left in each folder: both old
// files or both new ones. Called at start, before the settings are read.
void Arruma(const QStringList& pastas);

// When a folder that comes before pasta in the lookup has its own
// sistema_zul.ini (which would go on being used), a sentence saying so.
QString Sombra(const QString& pasta, const QStringList& busca);

}  // namespace app::configurar
