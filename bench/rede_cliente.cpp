// bench/rede's clients: other designs of the same export, to set the
// program's time beside them over a shop's link. Connector/C alone, no Qt.
//   rede_cliente MODE HOST PORT DATABASE FIRST_DAY LAST_DAY BRANCH [FOLDER CODE]
// (days as yyyy-mm-dd; the root password in QUADREL_DB_PASSWORD). MODE:
//   servidor  everything grouped on the server by the program's statements as
//             of commit 698a309 (work tables, then v.* read whole), the lines
//             written here;
//   fluxo     the raw rows streamed (mysql_use_result) and grouped here: the
//             period's movements, every movement with a registered supplier,
//             the products and the suppliers;
//   piso      the floor: bare counts over the rows any design must read
//             (the sales of the period, every movement with a registered
//             supplier); prints their milliseconds.
// servidor and fluxo write FOLDER/RS<CODE>.txt and FOLDER/RC<CODE>.txt as the
// program writes them, so that each round can compare them with its files.
#include <mysql.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace {

// Ends the program with status 3, so callers need no path for a failed statement. m may be null,
// and then no server text is printed.
[[noreturn]] void falha(MYSQL* m, const std::string& onde) {
    std::fprintf(stderr, "rede_cliente: %s: %s\n", onde.c_str(), m ? mysql_error(m) : "");
    std::exit(3);
}

void executa(MYSQL* m, const std::string& sql) {
    if (mysql_real_query(m, sql.data(), sql.size()) != 0) {
        falha(m, sql.substr(0, 60));
    }
    // A statement without rows leaves no result; one with rows is discarded.
    if (MYSQL_RES* r = mysql_store_result(m)) {
        // The result has to be taken and freed before the connection accepts the next statement.
        mysql_free_result(r);
    }
}

MYSQL_RES* consulta(MYSQL* m, const std::string& sql, bool fluxo) {
    if (mysql_real_query(m, sql.data(), sql.size()) != 0) {
        falha(m, sql.substr(0, 60));
    }
    // A stored result is copied here whole and its row count is known. A streamed one arrives row
    // by row and must be read to its end before another statement can run on m. The caller frees
    // either.
    MYSQL_RES* r = fluxo ? mysql_use_result(m) : mysql_store_result(m);
    if (r == nullptr) {
        falha(m, "result of " + sql.substr(0, 60));
    }
    return r;
}

// ------------------------------------------------------------------ lines

// The program's text of a DECIMAL: no leading zeros before the point, no
// trailing zeros after it, "0" for zero.
std::string formaDecimal(std::string_view t) {
    // The sign is set aside first, so that the zeros behind it can be cut: "-012.3400" becomes
    // "-12.34" and ".50" becomes "0.5".
    const bool negativo = !t.empty() && t.front() == '-';
    if (!t.empty() && (t.front() == '-' || t.front() == '+')) {
        t.remove_prefix(1);
    }
    const auto ponto = t.find('.');
    std::string_view inteira = t.substr(0, ponto);
    std::string_view fracao =
        ponto == std::string_view::npos ? std::string_view() : t.substr(ponto + 1);
    while (!inteira.empty() && inteira.front() == '0') {
        inteira.remove_prefix(1);
    }
    while (!fracao.empty() && fracao.back() == '0') {
        fracao.remove_suffix(1);
    }
    // Tested before the sign is put back, so "-0.00" gives "0" and not "-0".
    if (inteira.empty() && fracao.empty()) {
        return "0";
    }
    std::string out = negativo ? "-" : "";
    out += inteira.empty() ? std::string_view("0") : inteira;
    if (!fracao.empty()) {
        out += '.';
        out += fracao;
    }
    return out;
}

// Fills with zeros up to the width and never cuts: "7" at width 3 gives "007", while a longer
// value stays whole and makes the line longer.
std::string esquerda(std::string_view v, std::size_t largura) {
    std::string out;
    if (v.size() < largura) {
        out.assign(largura - v.size(), '0');
    }
    out += v;
    return out;
}

// Drops the point and the sign along with any other mark, so the text's form decides the number on
// the line: at width 10 "12.5" gives 0000000125 but "12.50" gives 0000001250. That is why the
// short and the server's form must not be mixed up. An empty text gives zeros.
std::string digitos(std::string_view v, std::size_t largura) {
    std::string d;
    for (const char c : v) {
        if (c >= '0' && c <= '9') {
            d += c;
        }
    }
    return esquerda(d, largura);
}

std::string semControles(std::string s) {
    for (char& c : s) {
        // Through unsigned char, because a plain char may be signed and the accented letters of
        // latin1 would then fall below 32. A control byte becomes a blank, so the widths hold.
        const auto b = static_cast<unsigned char>(c);
        if (b < 32 || b == 127) {
            c = ' ';
        }
    }
    return s;
}

const std::string kBrancos(20, ' ');

// 111 characters when no field is over its width: 6 + 13 + 10 + 4 * 12 + 14 + 20. The barcode is
// padded without digitos, so letters in it stay. The mid price stands before the highest.
std::string linhaRS(const std::string& data, const std::string& barras, const std::string& qtde,
                    const std::string& menor, const std::string& medio, const std::string& maior,
                    const std::string& entrada, const std::string& cgc) {
    return semControles(esquerda(data, 6) + esquerda(barras, 13) + digitos(qtde, 10) +
                        digitos(menor, 12) + digitos(medio, 12) + digitos(maior, 12) +
                        digitos(entrada, 12) + digitos(cgc, 14) + kBrancos);
}

// 52 characters when no field is over its width: 6 + 12 + 14 + 20.
std::string linhaRC(const std::string& data, const std::string& total, const std::string& cgc) {
    return semControles(esquerda(data, 6) + digitos(total, 12) + digitos(cgc, 14) + kBrancos);
}

void grava(const std::string& nome, const std::vector<std::string>& linhas) {
    std::string tudo;
    for (const auto& l : linhas) {
        tudo += l;
        tudo += "\r\n";
    }
    // Binary, so the "\r\n" put after each line, the last one too, goes out as it is on any
    // platform. No lines give an empty file.
    std::ofstream out(nome, std::ios::binary | std::ios::trunc);
    out << tudo;
    // The flush brings out a failed open or a full disk before the program goes on; status 4 tells
    // it from a server error.
    if (!out.flush()) {
        std::fprintf(stderr, "rede_cliente: cannot write %s\n", nome.c_str());
        std::exit(4);
    }
}

// A column's text as the program takes it: a DECIMAL column of a table in its
// short form, a computed one as the server sends it.
std::string texto(MYSQL_ROW linha, const unsigned long* tamanhos, const MYSQL_FIELD* campos,
                  unsigned i) {
    // A NULL becomes an empty text, which the line functions turn into zeros.
    if (linha[i] == nullptr) {
        return {};
    }
    const std::string_view v(linha[i], tamanhos[i]);
    // The server names no source table for a computed column. So 2.50 read from a column of v
    // becomes "2.5", while COALESCE(e.preco_entrada,0) keeps "2.50", and the two give different
    // digits on the line.
    const bool daTabela = campos[i].org_table != nullptr && campos[i].org_table[0] != '\0';
    if (campos[i].type == MYSQL_TYPE_DECIMAL ||
        (campos[i].type == MYSQL_TYPE_NEWDECIMAL && daTabela)) {
        return formaDecimal(v);
    }
    return std::string(v);
}

// Finds a column by name, whatever its case, for results such as v.* whose positions depend on how
// the table was built. A missing name ends the program.
unsigned coluna(MYSQL_RES* r, const char* nome) {
    const MYSQL_FIELD* campos = mysql_fetch_fields(r);
    for (unsigned i = 0; i < mysql_num_fields(r); ++i) {
        if (strcasecmp(campos[i].name, nome) == 0) {
            return i;
        }
    }
    std::fprintf(stderr, "rede_cliente: no column %s\n", nome);
    std::exit(3);
}

struct Pedido {
    std::string inicio, fim, filial, pasta, codigo;
    // BETWEEN takes both ends in, so the last day counts up to 23:59:59.
    std::string periodo() const { return "'" + inicio + " 00:00:00' and '" + fim + " 23:59:59'"; }
};

// ------------------------------------------------ everything on the server

// The program's statements as of commit 698a309: every group on the server.
std::vector<std::string> comandosDeHoje(const Pedido& p) {
    std::vector<std::string> c;
    // 268435456 bytes are 256 MiB. A MEMORY table takes its limit from this setting when it is
    // created, so it has to be set before the tables below.
    c.emplace_back("set session max_heap_table_size = 268435456");
    c.emplace_back("set session tmp_table_size = 268435456");
    // With "if exists" the list works both on a new session and on one that still has the tables.
    for (const char* t : {"v", "e", "c", "w", "ef", "em"}) {
        c.emplace_back(std::string("drop temporary table if exists ") + t);
    }
    // One pass over movment for both summaries: entries by supplier over the whole period, with
    // month 0, and sales by product and month. Grouping by oper = 1 as well keeps supplier 7 and
    // product 7 apart. "and" binds tighter than "or", so the branch limits the sales and not the
    // entries. "order by null" spares a sort.
    c.emplace_back(
        "create temporary table w engine = memory select oper = 1 compra, if(oper = 1, "
        "fornece_id, produto_id) chave, if(oper = 1, 0, EXTRACT(YEAR_MONTH FROM data_hora)) mes, "
        "count(numlanc) vendas, sum(quanti_uni) qtde, min(preco_unit) menor, max(preco_unit) "
        "maior, min(preco_cad) preco_cad, min(data_hora) primeira, sum(valor_tot) total from "
        "movment where data_hora BETWEEN " +
        p.periodo() +
        " and apagado <> 'S' and cancelado <> 'S' and (oper = 1 or oper in (2,3) and filial_id "
        "= " +
        p.filial +
        ") group by oper = 1, if(oper = 1, fornece_id, produto_id), if(oper = 1, 0, "
        "EXTRACT(YEAR_MONTH FROM data_hora)) order by null");
    // A month such as 202405 becomes "05" and "2024", so data is "052024". The join drops sales of
    // products that are not in produto.
    c.emplace_back(
        "create temporary table v engine = memory select straight_join w.vendas, w.chave "
        "produto_id, CONCAT(LPAD(w.mes % 100, 2, '0'), w.mes DIV 100) data, p.barras, w.qtde, "
        "w.menor, w.maior, round(((w.menor + w.maior) / 2), 2) medio, w.preco_cad from w join "
        "produto p on w.chave = p.produto_id where w.compra = 0");
    // Entries whose supplier is not in fornece fall away here.
    c.emplace_back(
        "create temporary table c engine = memory select straight_join w.chave fornece_id, "
        "f.cgc, w.primeira, w.total from w join fornece f on w.chave = f.fornece_id where "
        "w.compra = 1");
    // Both v and c have been filled by now, so the memory of w can go before the larger tables are
    // built.
    c.emplace_back("drop temporary table if exists w");
    // The lowest price per product and supplier over all movements: neither period, branch nor the
    // deleted and cancelled marks limit it. The index serves the two joins on produto_id that
    // follow.
    c.emplace_back(
        "create temporary table ef (index(produto_id)) engine = memory select straight_join "
        "m.produto_id, m.fornece_id, min(m.preco_unit) preco from movment m join fornece f on "
        "m.fornece_id = f.fornece_id group by m.produto_id, m.fornece_id order by null");
    // v has a row per product and month, so distinct brings it to one per product before the join.
    // Products without a sale in the period drop out here.
    c.emplace_back(
        "create temporary table em (primary key(produto_id)) engine = memory select "
        "ef.produto_id, min(ef.preco) preco from ef join (select distinct produto_id from v) pv "
        "on ef.produto_id = pv.produto_id group by ef.produto_id order by null");
    // When two suppliers share the lowest price, the smaller cgc is kept. The <=> also matches
    // NULL with NULL: a product whose prices are all NULL keeps its supplier, where a plain =
    // would lose it.
    c.emplace_back(
        "create temporary table e (primary key(produto_id)) engine = memory select "
        "em.produto_id, min(f.cgc) cgc, em.preco preco_entrada from em join ef on ef.produto_id "
        "= em.produto_id and ef.preco <=> em.preco join fornece f on f.fornece_id = "
        "ef.fornece_id group by em.produto_id, em.preco order by null");
    return c;
}

void servidor(MYSQL* m, const Pedido& p) {
    // All of them first, on this one connection: the two reads below use v, e and c, which live in
    // its session.
    for (const auto& sql : comandosDeHoje(p)) {
        executa(m, sql);
    }
    std::vector<std::string> rs;
    {
        // The left join keeps sales that have no supplier price; they get 0 and an empty cgc. data
        // is text with the month in front, so "012025" sorts before "122024". The product number
        // settles equal barcodes. The result is stored, which the row count below needs.
        MYSQL_RES* r = consulta(m,
                                "select v.*, e.cgc, COALESCE(e.preco_entrada,0) preco_entrada "
                                "from v left join e on v.produto_id = e.produto_id order by "
                                "v.data, v.barras, v.produto_id",
                                false);
        const MYSQL_FIELD* f = mysql_fetch_fields(r);
        const unsigned cData = coluna(r, "data"), cBarras = coluna(r, "barras"),
                       cQtde = coluna(r, "qtde"), cMenor = coluna(r, "menor"),
                       cMedio = coluna(r, "medio"), cMaior = coluna(r, "maior"),
                       cEntrada = coluna(r, "preco_entrada"), cCgc = coluna(r, "cgc");
        rs.reserve(mysql_num_rows(r));
        while (MYSQL_ROW l = mysql_fetch_row(r)) {
            // The lengths belong to the row just fetched, so they are asked for again on each
            // turn.
            const unsigned long* t = mysql_fetch_lengths(r);
            rs.push_back(linhaRS(texto(l, t, f, cData), texto(l, t, f, cBarras),
                                 texto(l, t, f, cQtde), texto(l, t, f, cMenor),
                                 texto(l, t, f, cMedio), texto(l, t, f, cMaior),
                                 texto(l, t, f, cEntrada), texto(l, t, f, cCgc)));
        }
        mysql_free_result(r);
    }
    std::vector<std::string> rc;
    {
        // A supplier's line carries the month of its first entry in the period. The total is a
        // sum, so texto leaves it as the server sends it: "150.00" keeps both zeros and comes out
        // as 15000.
        MYSQL_RES* r = consulta(m,
                                "select CONCAT(LPAD(MONTH(min(primeira)), 2, '0'), "
                                "YEAR(min(primeira))) data, sum(total) Total, cgc from c group "
                                "by fornece_id, cgc order by data, fornece_id",
                                false);
        const MYSQL_FIELD* f = mysql_fetch_fields(r);
        while (MYSQL_ROW l = mysql_fetch_row(r)) {
            const unsigned long* t = mysql_fetch_lengths(r);
            // By position, since this select names its three columns itself.
            rc.push_back(linhaRC(texto(l, t, f, 0), texto(l, t, f, 1), texto(l, t, f, 2)));
        }
        mysql_free_result(r);
    }
    grava(p.pasta + "/RS" + p.codigo + ".txt", rs);
    grava(p.pasta + "/RC" + p.codigo + ".txt", rc);
}

// ------------------------------------------------- everything streamed here

// A DECIMAL's value in units of its last place.
std::int64_t unidades(const char* v, unsigned long n, unsigned escala) {
    // Whole numbers keep the sums exact. "-12.5" at scale 2 gives 12 and 5, the 5 is filled up to
    // 50, and the result is -1250. The text must be digits with at most one point and a minus
    // sign, and the value must fit 64 bits.
    std::int64_t inteiro = 0;
    std::int64_t fracao = 0;
    unsigned casas = 0;
    bool negativo = false;
    bool depois = false;
    for (unsigned long i = 0; i < n; ++i) {
        const char c = v[i];
        if (c == '-') {
            negativo = true;
        } else if (c == '.') {
            depois = true;
        } else if (depois) {
            // Places beyond the scale are cut, not rounded: "1.239" at scale 2 is 123.
            if (casas < escala) {
                fracao = fracao * 10 + (c - '0');
                ++casas;
            }
        } else {
            inteiro = inteiro * 10 + (c - '0');
        }
    }
    for (; casas < escala; ++casas) {
        fracao *= 10;
    }
    std::int64_t p = 1;
    for (unsigned i = 0; i < escala; ++i) {
        p *= 10;
    }
    const std::int64_t u = inteiro * p + fracao;
    return negativo ? -u : u;
}

// The server's text of a value in units of the given scale; "curto": the
// program's short form of a table's column.
std::string textoDe(std::int64_t u, unsigned escala, bool curto = true) {
    const bool negativo = u < 0;
    std::string d = std::to_string(negativo ? -u : u);
    // Leaves at least one digit before the point: -5 at scale 2 becomes "005" and then "-0.05".
    if (d.size() <= escala) {
        d.insert(0, escala + 1 - d.size(), '0');
    }
    std::string t = negativo ? "-" : "";
    t += d.substr(0, d.size() - escala);
    if (escala > 0) {
        t += '.';
        t += d.substr(d.size() - escala);
    }
    // 150 at scale 2 gives "1.5" in the short form and "1.50" in the other. The caller chooses the
    // one texto would give for the same column.
    return curto ? formaDecimal(t) : t;
}

// latin1_swedish_ci as far as the codes the bench generates go: letters
// without case, trailing blanks ignored.
std::string peso(std::string_view s) {
    // A key for comparing; the text itself goes to the line unchanged. "ab1 " and "AB1" give the
    // same key.
    while (!s.empty() && s.back() == ' ') {
        s.remove_suffix(1);
    }
    std::string out(s);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 32);
        }
    }
    return out;
}

// 202405 gives "052024", the same text the SQL statements build.
std::string mesTexto(std::int64_t ym) {
    return esquerda(std::to_string(ym % 100), 2) + std::to_string(ym / 100);
}

// One product in one month, in units of the last decimal place. The first row sets menor and
// maior, so their starting zeros never count as prices.
struct Venda {
    std::int64_t qtde = 0, menor = 0, maior = 0;
};

// primeiro is a year and month such as 202405. temTotal stays false while each total seen is NULL,
// so that the sum can come out empty, as SUM gives NULL.
struct Compra {
    std::int64_t primeiro = 0, total = 0;
    bool temTotal = false;
};

// The lowest price of a product from one supplier; nullopt when none has a price.
using Menores = std::unordered_map<std::int64_t, std::optional<std::int64_t>>;

void fluxo(MYSQL* m, const Pedido& p) {
    // The suppliers and the products, whole.
    std::map<std::int64_t, std::optional<std::string>> cgc;
    {
        // Streamed like the other reads of this function, and freed before the next begins,
        // because a connection carries one open stream at a time.
        MYSQL_RES* r = consulta(m, "select fornece_id, cgc from fornece", true);
        while (MYSQL_ROW l = mysql_fetch_row(r)) {
            const unsigned long* t = mysql_fetch_lengths(r);
            // A NULL cgc is kept as an empty optional, so a supplier without one still differs
            // from a supplier that is not registered.
            cgc[std::atoll(l[0])] =
                l[1] ? std::optional<std::string>(std::string(l[1], t[1])) : std::nullopt;
        }
        mysql_free_result(r);
    }
    std::unordered_map<std::int64_t, std::optional<std::string>> barras;
    {
        MYSQL_RES* r = consulta(m, "select produto_id, barras from produto", true);
        while (MYSQL_ROW l = mysql_fetch_row(r)) {
            const unsigned long* t = mysql_fetch_lengths(r);
            barras[std::atoll(l[0])] =
                l[1] ? std::optional<std::string>(std::string(l[1], t[1])) : std::nullopt;
        }
        mysql_free_result(r);
    }

    // The period's movements: the branch's sales and every branch's entries.
    std::map<std::pair<std::int64_t, std::int64_t>, Venda> vendas;  // product, month
    std::map<std::int64_t, Compra> compras;                         // supplier
    unsigned escalaQtde = 0, escalaPreco = 0, escalaTotal = 0, escalaEntrada = 0;
    {
        // The same filter as table w in the server's design. The last column carries the total of
        // an entry or the price of a sale, which keeps the rows short.
        MYSQL_RES* r = consulta(
            m,
            "select oper = 1, if(oper = 1, fornece_id, produto_id), EXTRACT(YEAR_MONTH FROM "
            "data_hora), if(oper = 1, NULL, quanti_uni), if(oper = 1, valor_tot, preco_unit) from "
            "movment where data_hora BETWEEN " +
                p.periodo() +
                " and apagado <> 'S' and cancelado <> 'S' and (oper = 1 or oper in (2,3) and "
                "filial_id = " +
                p.filial + ")",
            true);
        // Only what the lines need: an entry's supplier and total, a sale's
        // product, units and price.
        const MYSQL_FIELD* f = mysql_fetch_fields(r);
        // The scales come from the column data, which is there before the first row. Price and
        // total share a column and so share its scale.
        escalaQtde = f[3].decimals;
        escalaPreco = f[4].decimals;
        escalaTotal = f[4].decimals;
        while (MYSQL_ROW l = mysql_fetch_row(r)) {
            const unsigned long* t = mysql_fetch_lengths(r);
            const std::int64_t mes = std::atoll(l[2]);
            if (std::strcmp(l[0], "1") == 0) {
                const std::int64_t fornecedor = l[1] ? std::atoll(l[1]) : -1;
                // Does the work of the join with fornece: an entry without a registered supplier
                // is left out. The -1 is never looked up, as the null test comes first.
                if (!l[1] || cgc.find(fornecedor) == cgc.end()) {
                    continue;
                }
                auto [it, nova] = compras.try_emplace(fornecedor);
                // Year and month in one number compare in time order: 202312 comes before 202401.
                if (nova || mes < it->second.primeiro) {
                    it->second.primeiro = mes;
                }
                // A NULL adds nothing, as in SUM, but the entry has already counted for the first
                // month.
                if (l[4]) {
                    it->second.total += unidades(l[4], t[4], escalaTotal);
                    it->second.temTotal = true;
                }
                continue;
            }
            const std::int64_t preco = unidades(l[4], t[4], escalaPreco);
            // Makes the group at its first row and finds it afterwards; nova tells the two apart
            // for the lowest and highest price below.
            auto [it, nova] = vendas.try_emplace({std::atoll(l[1]), mes});
            Venda& v = it->second;
            v.qtde += unidades(l[3], t[3], escalaQtde);
            if (nova || preco < v.menor) {
                v.menor = preco;
            }
            if (nova || preco > v.maior) {
                v.maior = preco;
            }
        }
        // A streamed read ends with a null row both at the end and on an error. Without this test
        // a lost connection would leave a short file that looks complete.
        if (mysql_errno(m) != 0) {
            falha(m, "period's movements");
        }
        mysql_free_result(r);
    }

    // Every movement with a registered supplier, for the products sold.
    std::unordered_map<std::int64_t, Menores> menores;  // product: supplier: lowest
    for (const auto& [chave, v] : vendas) {
        // The map is filled with the sold and registered products first, so the read below can
        // pass over all other rows. A product sold in several months gets one entry.
        if (barras.count(chave.first) != 0) {
            menores.try_emplace(chave.first);
        }
    }
    {
        // No period, branch or deleted mark in the filter, just as for table ef.
        MYSQL_RES* r = consulta(m,
                                "select straight_join m.produto_id, m.fornece_id, m.preco_unit "
                                "from movment m join fornece f on m.fornece_id = f.fornece_id",
                                true);
        escalaEntrada = mysql_fetch_fields(r)[2].decimals;
        while (MYSQL_ROW l = mysql_fetch_row(r)) {
            const auto it = menores.find(std::atoll(l[0]));
            if (it == menores.end()) {
                continue;
            }
            const unsigned long* t = mysql_fetch_lengths(r);
            // The supplier is noted even when the price is NULL. The choice of the cgc below needs
            // it for products that have no price at all.
            auto [pm, nova] = it->second.try_emplace(std::atoll(l[1]));
            if (l[2]) {
                const std::int64_t preco = unidades(l[2], t[2], escalaEntrada);
                if (!pm->second || preco < *pm->second) {
                    pm->second = preco;
                }
            }
        }
        if (mysql_errno(m) != 0) {
            falha(m, "supplier movements");
        }
        mysql_free_result(r);
    }

    // The sales lines, ordered as the program orders them.
    struct Linha {
        // data, peso and produto are the sort key; texto is the finished line.
        std::string data, peso;
        std::int64_t produto;
        std::string texto;
    };
    std::vector<Linha> rs;
    // Ten to the power of the price scale, so 100 for two places: the number of units in a whole.
    std::int64_t dez = 1;
    for (unsigned i = 0; i < escalaPreco; ++i) {
        dez *= 10;
    }
    for (const auto& [chave, v] : vendas) {
        const auto b = barras.find(chave.first);
        // As the join with produto does, this leaves out sales of unregistered products.
        if (b == barras.end()) {
            continue;
        }
        // The mid price at two places, half away from zero.
        const std::int64_t n = (v.menor + v.maior) * 100;
        // With prices 1.00 and 1.25 at scale 2, n is 22500 and d is 200, which gives 112 and a
        // remainder of 100. Twice the remainder reaches d, so the result is 113, or 1.13. Division
        // cuts toward zero, so a negative n steps down by one instead.
        const std::int64_t d = dez * 2;
        const std::int64_t q = n / d;
        const std::int64_t resto = n % d;
        const std::int64_t medio = (resto < 0 ? -resto : resto) * 2 >= d ? q + (n < 0 ? -1 : 1) : q;
        // The lowest supplier price and the smallest registration at it.
        std::string entrada = textoDe(0, escalaEntrada, false);
        std::string cgcMenor;
        // Each product that gets this far was entered in menores above, so the lookup adds
        // nothing. An empty map means no supplier movement, and the zero price and empty cgc stay.
        const Menores& pm = menores[chave.first];
        if (!pm.empty()) {
            std::optional<std::int64_t> menor;
            for (const auto& [fornecedor, preco] : pm) {
                if (preco && (!menor || *preco < *menor)) {
                    menor = preco;
                }
            }
            std::optional<std::string> escolhido;
            for (const auto& [fornecedor, preco] : pm) {
                const auto& c = cgc[fornecedor];
                // Two empty optionals are equal, so when no supplier has a price all of them stay
                // in the choice, like <=> in the SQL. A supplier without a cgc is passed over, as
                // min() does.
                if (preco == menor && c && (!escolhido || peso(*c) < peso(*escolhido))) {
                    escolhido = c;
                }
            }
            entrada = textoDe(menor.value_or(0), escalaEntrada, false);
            cgcMenor = escolhido.value_or("");
        }
        const std::string data = mesTexto(chave.second);
        // A product without a barcode gets thirteen zeros on the line and sorts as an empty text.
        const std::string cb = b->second.value_or("");
        // Quantity and prices take the short form and the supplier price the long one, as texto
        // would treat the columns of v and the computed COALESCE.
        rs.push_back(
            {data, peso(cb), chave.first,
             linhaRS(data, cb, textoDe(v.qtde, escalaQtde), textoDe(v.menor, escalaPreco),
                     textoDe(medio, 2), textoDe(v.maior, escalaPreco), entrada, cgcMenor)});
    }
    // The same order as the SQL: the month text, the barcode by its key, then the product number,
    // which no two lines of a month share.
    std::sort(rs.begin(), rs.end(), [](const Linha& a, const Linha& b) {
        return std::tie(a.data, a.peso, a.produto) < std::tie(b.data, b.peso, b.produto);
    });
    std::vector<std::string> linhas;
    linhas.reserve(rs.size());
    for (auto& l : rs) {
        linhas.push_back(std::move(l.texto));
    }
    grava(p.pasta + "/RS" + p.codigo + ".txt", linhas);

    // The tuple's own comparison sorts by month text and then by supplier. A supplier occurs once,
    // so the line itself never decides.
    std::vector<std::tuple<std::string, std::int64_t, std::string>> rc;
    for (const auto& [fornecedor, c] : compras) {
        const std::string data = mesTexto(c.primeiro);
        rc.emplace_back(data, fornecedor,
                        linhaRC(data, c.temTotal ? textoDe(c.total, escalaTotal, false) : "",
                                cgc[fornecedor].value_or("")));
    }
    std::sort(rc.begin(), rc.end());
    // The sales lines are on disk by now, so the list can be used again.
    linhas.clear();
    for (auto& l : rc) {
        linhas.push_back(std::move(std::get<2>(l)));
    }
    grava(p.pasta + "/RC" + p.codigo + ".txt", linhas);
}

// ---------------------------------------------------------------- the floor

void piso(MYSQL* m, const Pedido& p) {
    // The time covers both counts with their round trips, but not the connection, which main
    // opened before.
    const auto inicio = std::chrono::steady_clock::now();
    for (const std::string& sql :
         {"select straight_join count(*) from movment m join produto p on m.produto_id = "
          "p.produto_id where m.data_hora BETWEEN " +
              p.periodo() +
              " and m.oper in (2,3) and m.apagado <> 'S' and m.cancelado <> 'S' and m.filial_id "
              "= " +
              p.filial,
          std::string("select straight_join count(*) from movment m join fornece f on "
                      "m.fornece_id = f.fornece_id")}) {
        MYSQL_RES* r = consulta(m, sql, false);
        mysql_free_result(r);
    }
    const std::chrono::duration<double, std::milli> ms = std::chrono::steady_clock::now() - inicio;
    // The bare number, so that a script can read the output as it is.
    std::printf("%.1f\n", ms.count());
}

}  // namespace

int main(int argc, char** argv) {
    // Seven arguments after the program's name are needed. Folder and code may be left out and
    // become "." and "1".
    if (argc < 8) {
        std::fprintf(stderr,
                     "usage: rede_cliente servidor|fluxo|piso HOST PORT DATABASE FIRST_DAY "
                     "LAST_DAY BRANCH [FOLDER CODE]\n");
        return 2;
    }
    const std::string modo = argv[1];
    Pedido p{argv[5], argv[6], argv[7], argc > 8 ? argv[8] : ".", argc > 9 ? argv[9] : "1"};
    const char* senha = std::getenv("QUADREL_DB_PASSWORD");
    MYSQL* m = mysql_init(nullptr);
    // Has to be set between mysql_init and the connect to take effect. In latin1 a character is
    // one byte, so the widths of the lines count characters.
    mysql_options(m, MYSQL_SET_CHARSET_NAME, "latin1");
    if (mysql_real_connect(m, argv[2], "root", senha, argv[4],
                           static_cast<unsigned>(std::atoi(argv[3])), nullptr, 0) == nullptr) {
        falha(m, "connect");
    }
    // As the program: read committed when nothing is logged by statement.
    executa(m, "set session transaction isolation level read committed");
    if (modo == "servidor") {
        servidor(m, p);
    } else if (modo == "fluxo") {
        fluxo(m, p);
    } else if (modo == "piso") {
        piso(m, p);
    } else {
        // Reached only after a connection was made. Status 2 means a wrong call, 3 a server error
        // and 4 a file that could not be written.
        std::fprintf(stderr, "rede_cliente: unknown mode %s\n", modo.c_str());
        return 2;
    }
    // Closing ends the session, and the server drops its temporary tables with it.
    mysql_close(m);
    return 0;
}
