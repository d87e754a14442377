// Every statement of an export run and the session they run in (Comandos.cpp).
#pragma once

#include <QDate>

#include <cstdint>
#include <string>
#include <vector>

#include "db/Consulta.h"

namespace exportacao {

// The statements (Comandos.cpp) that build the temporary tables v, e and c
// (the period's purchases), the last one reading the sales summary in a fixed
// order.
std::vector<std::string> ComandosVendas(QDate inicio, QDate fim, std::int64_t filial);
// Reads the purchases that ComandosVendas kept in c.
std::string LeituraCompras();
// The purchases summary read from movment, one row per supplier, over all
// branches: for a period other than the sales'.
std::string ComandoCompras(QDate inicio, QDate fim);

// Run by LeResumos (Resumos.h). The period's movements to stream, one row
// each: produto (a sale's; NULL for an entry), fornecedor (an entry's; NULL
// for a sale), mes (year * 100 + month, less MesBase(inicio)), qtde, preco,
// total.
std::string LeituraMovimentos(QDate inicio, QDate fim, std::int64_t filial);
// The same columns without a row, for their types.
std::string TiposMovimentos(QDate inicio);
// The first month of the period as year * 100 + month.
std::int64_t MesBase(QDate inicio);
// Parts of the statements of LeResumos that read the server's answers, for
// the tests' relay: the streamed movements, the supplier prices, the
// suppliers.
extern const char* const kMarcaMovimentos;
extern const char* const kMarcaPrecos;
extern const char* const kMarcaPrecosFornecedores;
extern const char* const kMarcaFornecedores;
// The work tables' set-up, the creation of pv (the products sold) and the
// lowest price per product and supplier over the whole history (ef), which
// needs nothing of the period: run beside the period's read.
std::vector<std::string> ComandosPrecos();
// After pv is filled: the supplier prices, the last statement reading one
// row per product sold that is in the product table (produto_id, barras,
// cgc, preco_entrada), in the order of the sales summary's bar codes.
std::vector<std::string> ComandosPrecosVendidos();
// The registration numbers of these suppliers (fornece_id, cgc).
std::string LeituraFornecedores(const std::vector<std::int64_t>& fornecedores);
// A work table's creation; one "engine = memory" refuses is made with the
// server's own engine.
void ExecutaTabela(db::Query& temp, const std::string& sql);

// The session's binary log: @@log_bin, @@session.binlog_format and
// @@session.sql_log_bin as the server gives them.
struct EstadoLog {
    std::string logBin;
    std::string formato;
    std::string sqlLogBin;
};

// Whether our session may read at READ COMMITTED: a statement-format binary
// log refuses that level for the temporary tables' CREATE ... SELECT (error
// 1665), and at REPEATABLE READ those statements lock every row they read.
bool LeituraSemTravas(const EstadoLog& log);

// Takes the session out of a statement-format binary log where the account
// may (binlog_format MIXED, else sql_log_bin 0) and then reads at READ
// COMMITTED, so that the statements neither lock the management system's rows
// nor pay for those locks. An account that may do neither keeps the server's
// level and still exports. Gives the log settings the session ends with.
EstadoLog PreparaSessao(db::Query& temp);

// Runs the sales statements on the query object (after PreparaSessao); the
// sales summary stays open.
void AbreVendas(db::Query& temp, QDate inicio, QDate fim, std::int64_t filial);
// Opens the purchases summary on the query object: the one kept by AbreVendas
// when the period is the same, else read again.
void AbreCompras(db::Query& temp, QDate inicio, QDate fim);

}  // namespace exportacao
