// The RS and RC lines of a result row, the files' names and the summary of
// what was written (Exportacao.cpp); with the statements (Comandos.h) and the
// saving (Salvamento.h), everything a front end needs for a run's pieces. No
// widgets: the window calls this code.
#pragma once

#include <QString>

#include <string>

#include "db/Database.h"
#include "export/Comandos.h"
#include "export/Linhas.h"
#include "export/Salvamento.h"

namespace exportacao {

// Lines built from the current row of the open result (see Linhas.h).
std::string LinhaRS(const db::Query& temp);
std::string LinhaRC(const db::Query& temp);

// Folder text as chosen (ending with a separator) + prefix + digits of the code + ".txt".
QString NomeArquivo(const QString& pasta, const char* prefixo, const QString& codigo);

// What was written: "<full path>: <n> linha(s)", one line per file.
QString Resumo(const QString& nomeRS, qsizetype linhasRS, const QString& nomeRC,
               qsizetype linhasRC);

}  // namespace exportacao
