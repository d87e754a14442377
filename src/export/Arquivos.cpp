/*
 * Builds the path of an export text file and the two-line message that reports both files with
 * their line counts.
 */
#include "export/Arquivos.h"

#include <QDir>

#include <string>

#include "comum/Texto.h"

namespace exportacao {

QString NomeArquivo(const QString& pasta, const char* prefixo, const QString& codigo) {
    const std::string digitosCodigo = comum::texto::SoNumeros(codigo.toStdString());
    // Nothing is inserted between folder and prefix, so pasta must bring its own final separator.
    return pasta + QLatin1String(prefixo) + QString::fromLatin1(digitosCodigo) +
           QStringLiteral(".txt");
}

QString TextoDosGravados(const QString& nomeRS, qsizetype linhasRS, const QString& nomeRC,
                         qsizetype linhasRC) {
    // Only exactly 1 takes the singular; an empty file reads "0 linhas".
    const auto linha = [](const QString& nome, qsizetype n) {
        return QStringLiteral("%1: %2 %3")
            .arg(QDir::toNativeSeparators(nome))
            .arg(n)
            .arg(n == 1 ? QStringLiteral("linha") : QStringLiteral("linhas"));
    };
    return linha(nomeRS, linhasRS) + QLatin1Char('\n') + linha(nomeRC, linhasRC);
}

}  // namespace exportacao
