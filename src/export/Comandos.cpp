// The statements of an export run, in the order they run: those of LeResumos
// (Resumos.cpp), which streams the period's movements and groups them in the
// program, and the server-side ones (ComandosVendas), used where the program
// could not give the server's numbers.
//
// They hold under ONLY_FULL_GROUP_BY and the lax modes alike, and under
// ANSI_QUOTES (text in single quotes), on MySQL 5.6+ and MariaDB 10.3+: no
// window functions, no CTEs, no ANY_VALUE. A temporary table is never named
// twice in one statement (MySQL cannot reopen one). Every value the server
// used to pick is fixed, and the rows are read in a fixed order, so the same
// data gives the same files.
//
// Speed: movment is read twice, front to back: the period once for both
// summaries (w, or LeResumos's stream), the whole history once for the
// supplier prices (ef: for LeResumos, on a session of its own while the
// period streams in). The
// groups are keyed by numbers only; the small tables are joined to the groups
// afterwards. STRAIGHT_JOIN keeps the servers from reaching the movements
// product by product through an index, which costs one random read per
// movement.
#include "export/Comandos.h"

#include <array>
#include <string>

#include "comum/Texto.h"

namespace exportacao {

namespace {

// ISO form: the server reads "yyyymmdd 00:00:00" as an invalid datetime.
std::string dataSql(QDate d) { return d.toString(QStringLiteral("yyyy-MM-dd")).toStdString(); }

std::string periodo(QDate inicio, QDate fim) {
    // Built from a std::string: GCC 12 warns falsely on "literal" + temporary.
    std::string s = "'";
    s += dataSql(inicio) + " 00:00:00' and '" + dataSql(fim) + " 23:59:59'";
    return s;
}

// Month and year of a date as MMYYYY.
std::string mesAno(const std::string& data) {
    return "CONCAT(LPAD(MONTH(" + data + "), 2, '0'), YEAR(" + data + "))";
}

// The period's purchases are kept in c for this period: marked in a session
// variable, which goes with c when the session goes.
std::string marcaCompras(QDate inicio, QDate fim) { return dataSql(inicio) + "/" + dataSql(fim); }

// Work tables whose creation says "engine = memory" are made again with the
// server's own engine when that fails (a result above the session's limit,
// a column the memory engine cannot hold): slower, never an error.
constexpr std::string_view kMemoria = " engine = memory";

// e: the lowest supplier price of each product sold over its whole history,
// with the registration number of that price's supplier (the smallest as
// text when several share it; "<=>": a product whose supplier movements have
// no price still gets its row). Built in three steps so that movment is read
// once: the lowest price per product and supplier (ef, which needs nothing of
// the period), the lowest per product sold (em), then the supplier of that
// price.
// The movements outside the suppliers' numbers (the sales, mostly) are left
// before the join; the groups are made by sorting, cheaper here than the
// server's work table of groups.
void precosFornecedores(std::vector<std::string>& c) {
    c.emplace_back(
        "create temporary table ef (index(produto_id))" + std::string(kMemoria) +
        " select straight_join sql_big_result m.produto_id, m.fornece_id, min(m.preco_unit) "
        "preco from movment m join fornece f on m.fornece_id = f.fornece_id where m.fornece_id "
        "between (select min(fornece_id) from fornece) and (select max(fornece_id) from "
        "fornece) group by m.produto_id, m.fornece_id order by null");
}

// em and e for the products that juncao (a join or a condition) keeps.
void precosMinimos(std::vector<std::string>& c, const std::string& juncao) {
    c.emplace_back("create temporary table em (primary key(produto_id))" + std::string(kMemoria) +
                   " select ef.produto_id, min(ef.preco) preco from ef" + juncao +
                   " group by ef.produto_id order by null");
    c.emplace_back(
        "create temporary table e (primary key(produto_id))" + std::string(kMemoria) +
        " select em.produto_id, min(f.cgc) cgc, "
        "em.preco preco_entrada from em join ef on ef.produto_id = em.produto_id and ef.preco <=> "
        "em.preco join fornece f on f.fornece_id = ef.fornece_id group by em.produto_id, em.preco "
        "order by null");
}

void precosVendidos(std::vector<std::string>& c, const std::string& vendidos) {
    precosMinimos(c, " join " + vendidos + " pv on ef.produto_id = pv.produto_id");
    c.emplace_back("drop temporary table if exists ef");
    c.emplace_back("drop temporary table if exists em");
}

// Our session only: room to group and keep the work tables in memory; none
// of our work tables left from an earlier run (a new session has none).
void preparaTabelas(std::vector<std::string>& c, bool sessaoNova = false) {
    c.emplace_back("set session max_heap_table_size = 268435456, tmp_table_size = 268435456");
    if (sessaoNova) {
        return;
    }
    c.emplace_back("set @quadrel_compras = NULL");
    // Only temporary tables are dropped: a permanent table of the same name
    // in the management database is never touched.
    for (const char* t : {"v", "e", "c", "w", "ef", "em", "pv"}) {
        c.emplace_back(std::string("drop temporary table if exists ") + t);
    }
}

}  // namespace

std::vector<std::string> ComandosVendas(QDate inicio, QDate fim, std::int64_t filial) {
    std::vector<std::string> c;
    preparaTabelas(c);

    // w: the period read once for both summaries. Sales of the branch per
    // product and month (year * 100 + month), entries of every branch per
    // supplier (month 0). "order by null": MySQL 5 and MariaDB would sort.
    const std::string entrada = "oper = 1";
    c.emplace_back(
        "create temporary table w" + std::string(kMemoria) + " select " + entrada + " compra, if(" +
        entrada + ", fornece_id, produto_id) chave, if(" + entrada +
        ", 0, EXTRACT(YEAR_MONTH FROM data_hora)) mes, count(numlanc) vendas, sum(quanti_uni) "
        "qtde, min(preco_unit) menor, max(preco_unit) maior, min(preco_cad) preco_cad, "
        "min(data_hora) primeira, sum(valor_tot) total from movment where data_hora BETWEEN " +
        periodo(inicio, fim) +
        " and apagado <> 'S' and cancelado <> 'S' and (oper = 1 or oper in (2,3) and filial_id = " +
        std::to_string(filial) + ") group by " + entrada + ", if(" + entrada +
        ", fornece_id, produto_id), if(" + entrada +
        ", 0, EXTRACT(YEAR_MONTH FROM data_hora)) order by null");

    // v: sales per product and month, with the bar code.
    c.emplace_back(
        "create temporary table v" + std::string(kMemoria) +
        " select straight_join w.vendas, w.chave produto_id, "
        "CONCAT(LPAD(w.mes % 100, 2, '0'), w.mes DIV 100) data, p.barras, w.qtde, w.menor, "
        "w.maior, round(((w.menor + w.maior) / 2), 2) medio, w.preco_cad from w join produto p "
        "on w.chave = p.produto_id where w.compra = 0");

    // c: the period's entries per registered supplier, summed when read
    // after the sales lines.
    c.emplace_back("create temporary table c" + std::string(kMemoria) +
                   " select straight_join w.chave fornece_id, f.cgc, w.primeira, w.total from w "
                   "join fornece f on w.chave = f.fornece_id where w.compra = 1");
    c.emplace_back("drop temporary table if exists w");
    c.emplace_back("set @quadrel_compras = '" + marcaCompras(inicio, fim) + "'");

    precosFornecedores(c);
    precosVendidos(c, "(select distinct produto_id from v)");

    // The sales summary, by month text, bar code and product.
    c.emplace_back(
        "select v.*, e.cgc, COALESCE(e.preco_entrada,0) preco_entrada from v left join e on "
        "v.produto_id = e.produto_id order by v.data, v.barras, v.produto_id");
    return c;
}

std::string LeituraCompras() {
    // One row per supplier for the whole period, dated by its earliest entry.
    return "select " + mesAno("min(primeira)") +
           " data, sum(total) Total, cgc from c group by fornece_id, cgc order by data, "
           "fornece_id";
}

std::string ComandoCompras(QDate inicio, QDate fim) {
    // One row per supplier for the whole period, dated by its earliest entry.
    return "select straight_join " + mesAno("min(data_hora)") +
           " data, sum(valor_tot) as Total, fornece.cgc from movment join fornece on "
           "movment.fornece_id = fornece.fornece_id where oper = 1 and movment.apagado <> 'S' "
           "and movment.cancelado <> 'S' and data_hora BETWEEN " +
           periodo(inicio, fim) +
           " group by movment.fornece_id, fornece.cgc order by data, movment.fornece_id";
}

const char* const kMarcaMovimentos = " total from movment where ";
const char* const kMarcaPrecos = " from pv join produto ";
const char* const kMarcaPrecosFornecedores = " preco from movment m join fornece f ";
const char* const kMarcaFornecedores = " cgc from fornece where fornece_id in ";

namespace {

// Only what the lines use, one row per movement: the branch's sales
// (product, month, units, price) and every branch's entries (supplier,
// month, value); NULL, a single byte, where a line has no use for it. The
// month counted from the period's first: two digits on the link, not six.
std::string colunasMovimentos(QDate inicio) {
    const std::string entrada = "oper = 1";
    std::array<std::string, kColunasMovimento> c;
    c[Indice(ColunaMovimento::Produto)] = "if(" + entrada + ", NULL, produto_id) produto";
    c[Indice(ColunaMovimento::Fornecedor)] = "if(" + entrada + ", fornece_id, NULL) fornecedor";
    // Built from a std::string: GCC 12 warns falsely on "literal" + temporary.
    const std::string mes = "EXTRACT(YEAR_MONTH FROM data_hora) - ";
    c[Indice(ColunaMovimento::Mes)] = mes + std::to_string(MesBase(inicio)) + " mes";
    c[Indice(ColunaMovimento::Qtde)] = "if(" + entrada + ", NULL, quanti_uni) qtde";
    c[Indice(ColunaMovimento::Preco)] = "if(" + entrada + ", NULL, preco_unit) preco";
    c[Indice(ColunaMovimento::Total)] = "if(" + entrada + ", valor_tot, NULL) total";
    std::string sql = "select ";
    for (std::size_t i = 0; i < c.size(); ++i) {
        if (i > 0) {
            sql += ", ";
        }
        sql += c[i];
    }
    return sql + " from movment";
}

}  // namespace

std::int64_t MesBase(QDate inicio) { return std::int64_t{inicio.year()} * 100 + inicio.month(); }

std::string LeituraMovimentos(QDate inicio, QDate fim, std::int64_t filial) {
    return colunasMovimentos(inicio) + " where data_hora BETWEEN " + periodo(inicio, fim) +
           " and apagado <> 'S' and cancelado <> 'S' and (oper = 1 or oper in (2,3) and "
           "filial_id = " +
           std::to_string(filial) + ")";
}

std::vector<std::string> ComandosPrecos(bool sessaoNova) {
    std::vector<std::string> c;
    preparaTabelas(c, sessaoNova);
    c.emplace_back("create temporary table pv (produto_id bigint not null primary key)" +
                   std::string(kMemoria));
    precosFornecedores(c);
    // Every product's, before the period is read: after it only the
    // products sold are joined.
    precosMinimos(c, " where ef.produto_id is not null");
    return c;
}

std::string LeituraPrecosVendidos() {
    // A product number found twice in the product table gives two rows, as
    // the sales summary's join does; in the order of the sales summary's bar
    // codes.
    return std::string("select straight_join pv.produto_id, p.barras, e.cgc, ") +
           "COALESCE(e.preco_entrada,0) preco_entrada" + kMarcaPrecos +
           "p on p.produto_id = pv.produto_id left join e on e.produto_id = "
           "pv.produto_id order by p.barras, pv.produto_id";
}

std::string LeituraFornecedores(const std::vector<std::int64_t>& fornecedores) {
    std::string s = std::string("select fornece_id,") + kMarcaFornecedores + "(";
    for (std::size_t i = 0; i < fornecedores.size(); ++i) {
        if (i > 0) s += ',';
        s += std::to_string(fornecedores[i]);
    }
    return s + ")";
}

bool LeituraSemTravas(const EstadoLog& log) {
    return log.logBin == "0" || log.sqlLogBin == "0" ||
           !comum::texto::MesmoNome(log.formato, "STATEMENT");
}

namespace {

// With the places of a division, asked in the same round trip.
EstadoLog estadoLog(db::Query& temp, long* casasDaDivisao = nullptr) {
    temp.setSql(
        "select @@log_bin log_bin, @@session.binlog_format formato, @@session.sql_log_bin "
        "sql_log_bin, @@div_precision_increment d");
    temp.open();
    if (casasDaDivisao != nullptr) {
        *casasDaDivisao = std::stol(temp.fieldText("d"));
    }
    return {temp.fieldText("log_bin"), temp.fieldText("formato"), temp.fieldText("sql_log_bin")};
}

// A setting the account may lack the privilege for.
bool tenta(db::Query& temp, const char* sql) {
    try {
        temp.setSql(sql);
        temp.execute();
        return true;
    } catch (const db::Stopped&) {
        throw;
    } catch (const db::Error&) {
        return false;
    }
}

}  // namespace

void ExecutaTabela(db::Query& temp, const std::string& sql) {
    const auto memoria = sql.find(kMemoria);
    if (memoria == std::string::npos) {
        temp.setSql(sql);
        temp.execute();
        return;
    }
    try {
        temp.setSql(sql);
        temp.execute();
    } catch (const db::Stopped&) {
        throw;
    } catch (const db::Error&) {
        // A CREATE ... SELECT that fails leaves no table behind.
        std::string padrao = sql;
        padrao.erase(memoria, kMemoria.size());
        temp.setSql(padrao);
        temp.execute();
    }
}

EstadoLog PreparaSessao(db::Query& temp, long* casasDaDivisao) {
    EstadoLog log = estadoLog(temp, casasDaDivisao);
    if (!LeituraSemTravas(log)) {
        // The export writes only its own temporary tables, which never need
        // replicating: out of the statement-format log where the account may.
        if (tenta(temp, "set session binlog_format = 'MIXED'") ||
            tenta(temp, "set session sql_log_bin = 0")) {
            log = estadoLog(temp);
        }
    }
    if (LeituraSemTravas(log)) {
        temp.setSql("set session transaction isolation level read committed");
        temp.execute();
    }
    return log;
}

void AbreVendas(db::Query& temp, QDate inicio, QDate fim, std::int64_t filial) {
    PreparaSessao(temp);
    const auto comandos = ComandosVendas(inicio, fim, filial);
    for (std::size_t i = 0; i + 1 < comandos.size(); ++i) {
        ExecutaTabela(temp, comandos[i]);
    }
    temp.setSql(comandos.back());
    temp.open();
}

void AbreCompras(db::Query& temp, QDate inicio, QDate fim) {
    // Read with the sales when the period is the same; otherwise on its own.
    temp.setSql("select @quadrel_compras p");
    temp.open();
    const bool lidas = temp.fieldText("p") == marcaCompras(inicio, fim);
    temp.setSql(lidas ? LeituraCompras() : ComandoCompras(inicio, fim));
    temp.open();
}

}  // namespace exportacao
