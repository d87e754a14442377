// The RS and RC files' names, and the text that says what was written to them.
#pragma once

#include <QString>

namespace exportacao {

// Folder text as chosen (ending with a separator) + prefix + digits of the code + ".txt".
QString NomeArquivo(const QString& pasta, const char* prefixo, const QString& codigo);

// What was written: "<full path>: <n> linha(s)", one line per file.
QString TextoDosGravados(const QString& nomeRS, qsizetype linhasRS, const QString& nomeRC,
                         qsizetype linhasRC);

}  // namespace exportacao
