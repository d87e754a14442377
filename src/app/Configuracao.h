// Where the settings are: the first of the executable's folder, the user's
// configuration folder and the machine's that holds sistema_zul.ini. The
// password file is always taken from that same folder. Nothing is written.
#pragma once

#include <QString>
#include <QStringList>

#include <string>

#include "db/Database.h"

namespace configuracao {

inline constexpr char kArquivoIni[] = "sistema_zul.ini";
inline constexpr char kArquivoSenha[] = "sistema_zul.cnf";

// In order, each ending with its separator: pastaExecutavel, then the user's
// and the machine's folders of sistema::PastasDeConfiguracao.
QStringList Pastas(const QString& pastaExecutavel);

// The first folder holding sistema_zul.ini; the first folder when none does.
QString Escolhe(const QStringList& pastas);
bool TemIni(const QString& pasta);

// Escolhe(Pastas(the running executable's folder)).
QString Pasta();

// Host and database from the folder's settings file, password file beside it.
// Returns what kept the settings file from being read (empty when it was).
std::string Configura(db::Connection& conexao, const QString& pasta);

}  // namespace configuracao
