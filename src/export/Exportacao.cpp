/*
 * Reads the columns of the query's current row by name and hands their texts to the layouts of
 * Linhas.h, and puts together the file names and the closing summary; it never moves to another
 * row, so the caller steps through the result.
 */
#include "export/Exportacao.h"

#include <QDir>

#include "comum/Texto.h"

namespace exportacao {

// The order must follow the members of ColunasRS: all are strings, so two swapped columns would
// still compile.
std::string LinhaRS(const db::Query& temp) {
    return MontaLinhaRS({temp.fieldText("data"), temp.fieldText("barras"), temp.fieldText("qtde"),
                         temp.fieldText("menor"), temp.fieldText("medio"), temp.fieldText("maior"),
                         temp.fieldText("preco_entrada"), temp.fieldText("cgc")});
}

std::string LinhaRC(const db::Query& temp) {
    return MontaLinhaRC({temp.fieldText("data"), temp.fieldText("total"), temp.fieldText("cgc")});
}

// A code "12-3" gives prefix + "123.txt"; one without digits leaves only the prefix.
QString NomeArquivo(const QString& pasta, const char* prefixo, const QString& codigo) {
    const std::string digitosCodigo = comum::texto::SoNumeros(codigo.toStdString());
    return pasta + QLatin1String(prefixo) + QString::fromLatin1(digitosCodigo) +
           QStringLiteral(".txt");
}

// Only 1 takes the singular: 0 gives "0 linhas".
QString Resumo(const QString& nomeRS, qsizetype linhasRS, const QString& nomeRC,
               qsizetype linhasRC) {
    const auto linha = [](const QString& nome, qsizetype n) {
        return QStringLiteral("%1: %2 %3")
            .arg(QDir::toNativeSeparators(nome))
            .arg(n)
            .arg(n == 1 ? QStringLiteral("linha") : QStringLiteral("linhas"));
    };
    return linha(nomeRS, linhasRS) + QLatin1Char('\n') + linha(nomeRC, linhasRC);
}

}  // namespace exportacao
