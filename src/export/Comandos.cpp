// The statements of an export run, in the order they run.
//
// They hold under ONLY_FULL_GROUP_BY and the lax modes alike, and under
// ANSI_QUOTES (text in single quotes), on MySQL 5.6+ and MariaDB 10.3+: no
// window functions, no CTEs, no ANY_VALUE. A temporary table is never named
// twice in one statement (MySQL cannot reopen one). Every value the server
// used to pick is fixed, and the rows are read in a fixed order, so the same
// data gives the same files.
//
// Speed: movment is read once per statement, front to back, and grouped on
// its own; the small tables are joined to the groups afterwards.
// STRAIGHT_JOIN keeps the servers from reaching the movements product by
// product through an index, which costs one random read per movement.
#include "export/Exportacao.h"

#include "comum/Texto.h"

namespace exportacao {

namespace {

// ISO form: the server reads "yyyymmdd 00:00:00" as an invalid datetime.
std::string dataSql(QDate d) { return d.toString(QStringLiteral("yyyy-MM-dd")).toStdString(); }

std::string periodo(QDate inicio, QDate fim) {
    return "'" + dataSql(inicio) + " 00:00:00' and '" + dataSql(fim) + " 23:59:59'";
}

// Month and year of a date as MMYYYY.
std::string mesAno(const std::string& data) {
    return "CONCAT(LPAD(MONTH(" + data + "), 2, '0'), YEAR(" + data + "))";
}

}  // namespace

std::vector<std::string> ComandosVendas(QDate inicio, QDate fim, std::int64_t filial) {
    std::vector<std::string> c;

    // Our session only: room for the helper tables ef and em, kept in memory
    // (numbers only), so that a large history cannot fill them.
    c.emplace_back("set session max_heap_table_size = 268435456");

    // v: sales per product and month. "order by null": MySQL 5 and MariaDB
    // would sort the groups, and nothing reads v's row order.
    // Only temporary tables are dropped: a permanent v or e of the management
    // database is never touched.
    c.emplace_back("drop temporary table if exists v");
    c.emplace_back(
        "create temporary table v select straight_join t.vendas, "
        "t.produto_id, t.data, p.barras, t.qtde, t.menor, t.maior, "
        "round(((t.menor + t.maior) / 2), 2) medio, t.preco_cad from (select count(numlanc) "
        "vendas, produto_id, " +
        mesAno("data_hora") +
        " data, sum(quanti_uni) qtde, min(preco_unit) menor, max(preco_unit) maior, "
        "min(preco_cad) preco_cad from movment where data_hora BETWEEN " +
        periodo(inicio, fim) +
        " and oper in (2,3) and apagado <> 'S' and cancelado <> 'S' and filial_id = " +
        std::to_string(filial) + " group by produto_id, " + mesAno("data_hora") +
        " order by null) t join produto p on t.produto_id = p.produto_id");

    // e: the lowest supplier price of each product of v over its whole
    // history, with the registration number of that price's supplier (the
    // smallest as text when several share it; "<=>": a product whose supplier
    // movements have no price still gets its row). Built in three steps so that
    // movment is read once: the lowest price per product and supplier (ef),
    // the lowest per product of v (em), then the supplier of that price.
    c.emplace_back("drop temporary table if exists e");
    c.emplace_back("drop temporary table if exists ef");
    c.emplace_back("drop temporary table if exists em");
    c.emplace_back(
        "create temporary table ef (index(produto_id)) engine = memory select straight_join "
        "m.produto_id, "
        "m.fornece_id, min(m.preco_unit) preco from movment m join fornece f on m.fornece_id = "
        "f.fornece_id group by m.produto_id, m.fornece_id order by null");
    c.emplace_back(
        "create temporary table em (primary key(produto_id)) engine = memory select ef.produto_id, "
        "min(ef.preco) preco from ef join (select distinct produto_id from v) pv on "
        "ef.produto_id = pv.produto_id group by ef.produto_id order by null");
    c.emplace_back(
        "create temporary table e (primary key(produto_id)) select em.produto_id, min(f.cgc) cgc, "
        "em.preco preco_entrada from em join ef on ef.produto_id = em.produto_id and ef.preco <=> "
        "em.preco join fornece f on f.fornece_id = ef.fornece_id group by em.produto_id, em.preco "
        "order by null");
    c.emplace_back("drop temporary table if exists ef");
    c.emplace_back("drop temporary table if exists em");

    // The sales summary, by month text, bar code and product.
    c.emplace_back(
        "select v.*, e.cgc, COALESCE(e.preco_entrada,0) preco_entrada from v left join e on "
        "v.produto_id = e.produto_id order by v.data, v.barras, v.produto_id");
    return c;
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

bool LeituraSemTravas(std::string_view logBin, std::string_view formatoLog) {
    return logBin == "0" || !texto::MesmoNome(formatoLog, "STATEMENT");
}

void AbreVendas(db::Query& temp, QDate inicio, QDate fim, std::int64_t filial) {
    temp.setSql("select @@log_bin log_bin, @@binlog_format formato");
    temp.open();
    if (LeituraSemTravas(temp.fieldText("log_bin"), temp.fieldText("formato"))) {
        temp.setSql("set session transaction isolation level read committed");
        temp.execute();
    }
    const auto comandos = ComandosVendas(inicio, fim, filial);
    for (std::size_t i = 0; i + 1 < comandos.size(); ++i) {
        temp.setSql(comandos[i]);
        temp.execute();
    }
    temp.setSql(comandos.back());
    temp.open();
}

void AbreCompras(db::Query& temp, QDate inicio, QDate fim) {
    temp.setSql(ComandoCompras(inicio, fim));
    temp.open();
}

}  // namespace exportacao
