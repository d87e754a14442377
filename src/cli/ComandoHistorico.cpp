/*
 * Prints the record of the exports to saida, for one branch or for all. A bad --filial is refused
 * before the record is read, and a failed read returns before the column line is written, so saida
 * stays empty in both cases.
 */
#include "cli/ComandoHistorico.h"

#include <optional>

#include "cli/Opcoes.h"
#include "export/Registro.h"

namespace cli::linhadecomando {

// The record for scripts: the columns, then one record per line, oldest
// first, tab-separated.
Saida Historico(const Contexto& c) {
    const QCommandLineParser& parser = c.parser;
    QTextStream& saida = c.saida;
    QTextStream& erro = c.erro;
    // No value means no filter; a plain number could not tell that from branch 0.
    std::optional<qint64> filial;
    if (parser.isSet(QStringLiteral("filial"))) {
        bool ok = false;
        filial = parser.value(QStringLiteral("filial")).trimmed().toLongLong(&ok);
        if (!ok) {
            erro << QStringLiteral("--filial: número de filial inválido %1.")
                        .arg(Citado(parser.value(QStringLiteral("filial"))))
                 << '\n';
            return Saida::ArgumentoInvalido;
        }
    }
    QString falhou;
    const auto registros = exportacao::registro::Le(exportacao::registro::Arquivo(), &falhou);
    if (!falhou.isEmpty()) {
        erro << falhou << '\n';
        return Saida::ErroArquivo;
    }
    // Written even when no record matches, which still ends with code 0.
    saida << exportacao::registro::Colunas().join(QLatin1Char('\t')) << '\n';
    for (const auto& r : registros) {
        if (filial && r.filial != *filial) {
            continue;
        }
        QStringList campos;
        for (const QString& c : exportacao::registro::Campos(r)) {
            // Escaped before the join: a raw tab inside a field would shift the columns after it.
            campos << exportacao::registro::Escapado(c);
        }
        saida << campos.join(QLatin1Char('\t')) << '\n';
    }
    return Saida::ArquivosGravados;
}

}  // namespace cli::linhadecomando
