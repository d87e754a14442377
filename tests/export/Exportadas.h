// The fixture's export read through the statements, RS lines then RC lines,
// for the tests that compare whole runs.
#pragma once

#include <QDate>

#include <string>
#include <vector>

#include "db/Consulta.h"
#include "export/Comandos.h"
#include "export/Linhas.h"
#include "support/Esperado.h"

namespace exportadas {

inline std::vector<std::string> Linhas(db::Query& q) {
    const QDate inicio(2013, 1, 1), fim(2013, 2, 28);
    exportacao::AbreVendas(q, inicio, fim, 1);
    std::vector<std::string> linhas;
    for (; !q.eof(); q.next()) {
        linhas.push_back(exportacao::LinhaRS(q));
    }
    exportacao::AbreCompras(q, inicio, fim);
    for (; !q.eof(); q.next()) {
        linhas.push_back(exportacao::LinhaRC(q));
    }
    return linhas;
}

inline std::vector<std::string> Esperadas() {
    std::vector<std::string> out = esperado::linhasRS();
    for (const auto& l : esperado::linhasRC()) {
        out.push_back(l);
    }
    return out;
}

}  // namespace exportadas
