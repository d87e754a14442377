/*
 * Checks the RS (sales) and RC (purchases) exports from the database down to the saved files. The
 * fixture tests share one database and one query: AbreVendas or AbreCompras leaves its result open
 * in q, and the helpers then walk it, so a result must be read before the next one is opened.
 * Sorted comparisons check contents only, while the purchases tests read in result order because
 * that order is part of what they check. The remaining tests work on column texts, file names and
 * temporary folders, or on a separate database whose column types they change.
 */
#include "db/Conexao.h"
#include "db/Consulta.h"
#include "export/Arquivos.h"
#include "export/Comandos.h"
#include "export/Linhas.h"
#include "export/Salvamento.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <string>
#include <vector>

#include "Exportadas.h"
#include "support/Esperado.h"
#include "support/TestDb.h"

namespace {

// Numeros appends a suffix to this name, so its table changes stay out of the database that the
// fixture tests read.
const std::string kDb = testdb::own("quadrel_exportacao_test");

QDate d(int y, int m, int day) { return {y, m, day}; }

// Works on a copy, so a constant expected list can be passed in. The ordering is the one rows()
// uses, which lets the cases be written in any order.
std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

class ExportacaoTest : public ::testing::Test {
  protected:
    // Runs once for the whole suite, while SetUp gives each test a new connection. Tests must
    // therefore leave the stored rows as they found them.
    static void SetUpTestSuite() { testdb::recreateFarmacia(kDb); }
    void SetUp() override { testdb::configure(conn, kDb); }

    // Every row of the open result as "a|b|c" over the fields, sorted.
    std::vector<std::string> rows(const std::vector<std::string>& fields) {
        std::vector<std::string> out;
        // Going back to the first row lets the same open result be read again with other fields.
        for (q.first(); !q.eof(); q.next()) {
            std::string row;
            for (const auto& f : fields) {
                // The bar depends on the text so far, not on the field's position: an empty later
                // field keeps its place, as in "9.99||0.00", but an empty first field leaves no
                // leading bar.
                if (!row.empty()) row += '|';
                row += q.fieldText(f);
            }
            out.push_back(row);
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    // The field order here fixes the order inside the expected strings: lowest, highest, then
    // mid-point. The RS line itself puts the mid-point before the highest.
    std::vector<std::string> vendas(QDate inicio, QDate fim, std::int64_t filial) {
        exportacao::AbreVendas(q, inicio, fim, filial);
        return rows({"barras", "data", "vendas", "qtde", "menor", "maior", "medio", "cgc",
                     "preco_entrada"});
    }

    // Keeps the order of the result. The flag must match what is open in q: true after AbreVendas,
    // false after AbreCompras.
    std::vector<std::string> linhas(bool rs) {
        std::vector<std::string> out;
        for (q.first(); !q.eof(); q.next()) {
            out.push_back(rs ? exportacao::LinhaRS(q) : exportacao::LinhaRC(q));
        }
        return out;
    }

    db::Connection conn;
    // Declared after conn because it is built on it; members are destroyed in reverse order, so
    // the query goes first.
    db::Query q{conn, "Temp"};
};

// The literal is split because a hex escape takes every hex digit that follows, and the zeros
// would become part of \xC9. The result is 13 bytes, a full bar code field with one byte outside
// ASCII.
const std::string kBarras5 = std::string("789\xC9") + "000000001";

TEST_F(ExportacaoTest, SalesSummaryPerProductAndMonth) {
    // The list is in byte order, compared as unsigned: 0xC9 comes after the digits, and "AB" after
    // every code starting with 7. The 8.13 is the point halfway between 3.5 and 12.75, 8.125,
    // rounded to two places. A product without a supplier number gives an empty text and an entry
    // price of 0.00.
    EXPECT_EQ(vendas(d(2013, 1, 1), d(2013, 2, 28), 1),
              (std::vector<std::string>{
                  "7890000000012|012013|1|-1.5|3|3|3|98.765.432/0001-10|3.50",
                  "78912345678901|012013|1|1|9.99|9.99|9.99||0.00",
                  "7891234567895|012013|2|3|3.5|12.75|8.13|12.345.678/0001-90|2.10",
                  "7891234567895|022013|1|1|3|3|3|12.345.678/0001-90|2.10",
                  kBarras5 + "|012013|1|1|0.05|0.05|0.05||0.00",
                  "AB 12345678X9|012013|1|2|1.25|1.25|1.25|11.111.111/0001-11|0.00",
              }));
}

TEST_F(ExportacaoTest, PeriodBoundsAndBranches) {
    const std::string p1 = "7891234567895|";
    // None of these four has a sale on the first or last day of the period, so they stay in the
    // second case and are absent from the single-day ones. Only p1 reacts to the bounds.
    const std::string others[] = {"7890000000012|012013|1", "78912345678901|012013|1",
                                  kBarras5 + "|012013|1", "AB 12345678X9|012013|1"};
    // Both days of a period count in full. Starting on 2 January takes p1 from two January sales
    // to one, and ending on 27 February removes its February row, so one sale lies on each edge
    // day.
    const struct {
        const char* what;
        QDate inicio, fim;
        std::int64_t filial;
        std::vector<std::string> barrasDataVendas;
    } cases[] = {
        {"both bounds inside",
         d(2013, 1, 1),
         d(2013, 2, 28),
         1,
         {p1 + "012013|2", p1 + "022013|1", others[0], others[1], others[2], others[3]}},
        {"one second outside each bound",
         d(2013, 1, 2),
         d(2013, 2, 27),
         1,
         {p1 + "012013|1", others[0], others[1], others[2], others[3]}},
        {"single day at 00:00:00", d(2013, 1, 1), d(2013, 1, 1), 1, {p1 + "012013|1"}},
        {"single day at 23:59:59", d(2013, 2, 28), d(2013, 2, 28), 1, {p1 + "022013|1"}},
        {"branch 123", d(2013, 1, 1), d(2013, 1, 31), 123, {"7890000000067|012013|1"}},
        {"branch 1234", d(2013, 1, 1), d(2013, 1, 31), 1234, {"7890000000067|012013|1"}},
        {"branch without sales", d(2013, 1, 1), d(2013, 1, 31), 2, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        exportacao::AbreVendas(q, c.inicio, c.fim, c.filial);
        EXPECT_EQ(rows({"barras", "data", "vendas"}), sorted(c.barrasDataVendas));
    }
    // The two branches that share their first three digits stay apart.
    exportacao::AbreVendas(q, d(2013, 1, 1), d(2013, 1, 31), 123);
    // Both branches give the same bar code, month and sale count, so the cases above could not
    // tell them apart. The quantity can: 3 for branch 123 and 4 for 1234.
    EXPECT_EQ(q.fieldText("qtde"), "3");
    exportacao::AbreVendas(q, d(2013, 1, 1), d(2013, 1, 31), 1234);
    EXPECT_EQ(q.fieldText("qtde"), "4");
}

TEST_F(ExportacaoTest, PurchasesSummaryOverAllBranchesOrderedByMonthText) {
    exportacao::AbreCompras(q, d(2013, 1, 1), d(2013, 2, 28));
    std::vector<std::string> got;
    // Neither rewinds nor sorts, so the comparison also checks the order in which the rows arrive.
    for (; !q.eof(); q.next()) {
        got.push_back(q.fieldText("data") + "|" + q.fieldText("total") + "|" + q.fieldText("cgc"));
    }
    EXPECT_EQ(got, (std::vector<std::string>{"012013|35.00|12.345.678/0001-90",
                                             "022013|12.50|98.765.432/0001-10"}));

    // The month is ordered as text, month digits first: "012013" comes before "122012" although
    // December 2012 is the earlier month.
    exportacao::AbreCompras(q, d(2012, 12, 1), d(2013, 1, 31));
    got.clear();
    for (; !q.eof(); q.next()) {
        // Spelled "Total" here and "total" above: the field lookup has to ignore case.
        got.push_back(q.fieldText("data") + "|" + q.fieldText("Total"));
    }
    EXPECT_EQ(got, (std::vector<std::string>{"012013|35.00", "122012|100.00"}));
}

TEST_F(ExportacaoTest, PermanentTablesNamedVAndESurvive) {
    exportacao::AbreVendas(q, d(2013, 1, 1), d(2013, 2, 28), 1);
    exportacao::AbreVendas(q, d(2013, 1, 1), d(2013, 2, 28), 1);  // second run drops its own
    // A temporary table is seen only by the session that made it, and there it hides a permanent
    // table of the same name. Counting the permanent v and e therefore needs a second connection.
    db::Connection other;
    testdb::configure(other, kDb);
    db::Query check(other);
    check.setSql("select (select count(*) from v) nv, (select count(*) from e) ne");
    check.open();
    EXPECT_EQ(check.fieldText("nv"), "2");
    EXPECT_EQ(check.fieldText("ne"), "1");
}

TEST_F(ExportacaoTest, IndexedTemporaryTablesGiveTheSameRows) {
    const std::vector<std::string> all = {"vendas",    "produto_id", "data",         "barras",
                                          "qtde",      "menor",      "maior",        "medio",
                                          "preco_cad", "cgc",        "preco_entrada"};
    exportacao::AbreVendas(q, d(2010, 1, 1), d(2013, 12, 31), 1);
    // Copied out now, because the statements below reuse q and replace its result.
    const auto indexed = rows(all);

    auto plain = exportacao::ComandosVendas(d(2010, 1, 1), d(2013, 12, 31), 1);
    for (auto& sql : plain) {
        // Must match the text in ComandosVendas exactly, leading space included, for the index to
        // be taken out.
        const std::string index = " (index(produto_id))";
        if (auto at = sql.find(index); at != std::string::npos) {
            sql.erase(at, index.size());
        }
    }
    // Only the last statement returns rows. The ones before it prepare its tables and must run in
    // order, on the same connection.
    for (std::size_t i = 0; i + 1 < plain.size(); ++i) {
        q.setSql(plain[i]);
        q.execute();
    }
    q.setSql(plain.back());
    q.open();
    EXPECT_EQ(rows(all), indexed);
    // Two empty results would also be equal. January and February 2013 alone give six rows, and
    // this longer period contains them.
    EXPECT_GE(indexed.size(), 6u);
}

TEST_F(ExportacaoTest, LineLayouts) {
    exportacao::AbreVendas(q, d(2013, 1, 1), d(2013, 2, 28), 1);
    auto rs = linhas(true);
    std::sort(rs.begin(), rs.end());
    EXPECT_EQ(rs, esperado::linhasRS());
    for (const auto& line : rs) {
        // The fields add up to 6 + 13 + 10 + 4 × 12 + 14 + 20 = 111. The 14-digit bar code, found
        // right after the six-character month, is written whole and makes its line one longer.
        EXPECT_EQ(line.size(), line.find("78912345678901") == 6 ? 112u : 111u) << line;
    }

    exportacao::AbreCompras(q, d(2013, 1, 1), d(2013, 2, 28));
    // Not sorted, unlike the sales lines, so the order of the purchases is checked too.
    EXPECT_EQ(linhas(false), esperado::linhasRC());
}

// Quantities, prices and totals in DOUBLE columns, and the same values in
// DECIMAL columns of the value's own scale: the same lines, every digit
// written out (a value longer than its field whole, as a long bar code).
TEST(Numeros, DoubleAndDecimalColumnsGiveTheSameDigits) {
    const std::string banco = kDb + "_numeros";
    testdb::recreateFarmacia(banco);
    const std::string inicio = "0120137891234567895";                 // month, bar code
    const std::string fim = "12345678000190" + std::string(20, ' ');  // supplier, filler
    // Each name carries the exponent of its value: d15 is 1e15, a 1 with 15 zeros. All are longer
    // than the 10 or 12 places of their fields, so they appear without padding or cutting.
    const std::string d15 = "1000000000000000", d16 = "15000000000000000",
                      d20 = "100000000000000000000", d25 = "12345678900000000000000000";
    // Sign and decimal point are dropped and the digits padded with zeros on the left. For -2.5e-5
    // the column holds -0.000025, whose digits 0000025 become 000000000025, while its mid-point,
    // rounded to two places, is all zeros.
    const struct {
        // The quantity sold and the entry's total; the unit price of both.
        const char *valor, *tipoValor, *preco, *tipoPreco;
        // RS: quantity, lowest, mid-point, highest and entry price; RC: total.
        std::string rs, rc;
    } cases[] = {
        {"1e15", "decimal(16,0)", "1e15", "decimal(16,0)",
         inicio + d15 + d15 + d15 + d15 + d15 + fim, "012013" + d15 + fim},
        // 0.000001 has the digits 0000001; the mid-point rounded to two places is 0.
        {"1e-6", "decimal(7,6)", "1e-6", "decimal(7,6)",
         inicio + "0000000001" + "000000000001" + "000000000000" + "000000000001" + "000000000001" +
             fim,
         "012013000000000001" + fim},
        {"1e20", "decimal(21,0)", "1.5e16", "decimal(17,0)",
         inicio + d20 + d16 + d16 + d16 + d16 + fim, "012013" + d20 + fim},
        {"-1.23456789e25", "decimal(26,0)", "-2.5e-5", "decimal(7,6)",
         inicio + d25 + "000000000025" + "000000000000" + "000000000025" + "000000000025" + fim,
         "012013" + d25 + fim},
    };
    db::Connection conn;
    testdb::configure(conn, banco);
    db::Query q(conn, "Temp");
    for (const auto& c : cases) {
        // Both column types are held to the same expected lines, so a double must not reach the
        // file in exponent form or with digits lost.
        for (const bool decimal : {false, true}) {
            const std::string tipoValor = decimal ? c.tipoValor : "double";
            const std::string tipoPreco = decimal ? c.tipoPreco : "double";
            SCOPED_TRACE(std::string(c.valor) + " " + tipoValor + ", price " + c.preco + " " +
                         tipoPreco);
            // One sale of branch 1 and one supplier entry of product 1, in January 2013.
            const std::string v = c.valor, p = c.preco;
            // The table is emptied before its types change, so no value of the previous case has
            // to fit the new type. In the insert, oper 2 is the sale and oper 1 the entry from
            // supplier 10.
            testdb::run(banco, "DELETE FROM movment;\nALTER TABLE movment MODIFY quanti_uni " +
                                   tipoValor + ", MODIFY preco_unit " + tipoPreco +
                                   ", MODIFY valor_tot " + tipoValor +
                                   ";\nINSERT INTO movment (produto_id, data_hora, quanti_uni, "
                                   "preco_unit, preco_cad, oper, apagado, cancelado, filial_id, "
                                   "fornece_id, valor_tot) VALUES (1, '2013-01-15 10:00:00', " +
                                   v + ", " + p + ", 4.00, 2, 'N', 'N', 1, 0, " + v +
                                   "), (1, '2013-01-10 08:00:00', 1, " + p +
                                   ", 4.00, 1, 'N', 'N', 1, 10, " + v + ")");
            // Exactly two lines: the entry must not appear among the sales, nor the sale among the
            // purchases.
            EXPECT_EQ(exportadas::Linhas(q), (std::vector<std::string>{c.rs, c.rc}));
        }
    }
    testdb::run({}, "DROP DATABASE `" + banco + "`");
}

// Line building from column texts alone, no database.
TEST(Linhas, LayoutsFromColumnTexts) {
    // The 20 blanks that end both kinds of line.
    const std::string b(20, ' ');
    // Columns go in line order: month, bar code, quantity, lowest, mid-point, highest, entry
    // price, supplier. Values are not scaled: "3.5" gives 35 and "8.13" gives 813. Control
    // characters become blanks in text fields but vanish from the supplier number, which keeps
    // digits only. The month with a NUL needs its explicit length of 6, and its literal is split
    // so that \0 does not join the following 13 as an octal escape.
    const struct {
        const char* what;
        exportacao::ColunasRS rs;
        std::string linhaRS;
    } casosRS[] = {
        {"values that fit",
         {"012013", "7891234567895", "3", "3.5", "8.13", "12.75", "2.10", "12.345.678/0001-90"},
         "012013"
         "7891234567895"
         "0000000003"
         "000000000035"
         "000000000813"
         "000000001275"
         "000000000210"
         "12345678000190" +
             b},
        {"NULLs read as empty text",
         {"", "", "", "", "", "", "", ""},
         "000000"
         "0000000000000"
         "0000000000"
         "000000000000"
         "000000000000"
         "000000000000"
         "000000000000"
         "00000000000000" +
             b},
        {"CR LF and a tab in the bar code become blanks; LF in the supplier number dropped",
         {"012013", "7891234\r\n\t895", "1", "1", "1", "1", "0", "12.345\n.678/0001-90"},
         "012013"
         "7891234   895"
         "0000000001"
         "000000000001"
         "000000000001"
         "000000000001"
         "000000000000"
         "12345678000190" +
             b},
        {"other control characters and DEL; bytes above 127 kept",
         {std::string("01\0"
                      "13\x7F",
                      6),
          "789\xC9\x1B", "1", "1", "1", "1", "0", "1"},
         "01 13 "
         "00000000789\xC9 "
         "0000000001"
         "000000000001"
         "000000000001"
         "000000000001"
         "000000000000"
         "00000000000001" +
             b},
    };
    for (const auto& c : casosRS) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(exportacao::MontaLinhaRS(c.rs), c.linhaRS);
    }

    // "35.00" keeps its two decimals as digits, so it becomes 3500 in 12 places. The CR in the
    // month turns into a blank rather than disappearing, which keeps the later fields in position.
    const struct {
        const char* what;
        exportacao::ColunasRC rc;
        std::string linhaRC;
    } casosRC[] = {
        {"values that fit",
         {"012013", "35.00", "12.345.678/0001-90"},
         "012013000000003500"
         "12345678000190" +
             b},
        {"LF in the supplier number and CR in the month",
         {"01\r013", "12.50", "98.765.432\n/0001-10"},
         "01 013000000001250"
         "98765432000110" +
             b},
    };
    for (const auto& c : casosRC) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(exportacao::MontaLinhaRC(c.rc), c.linhaRC);
    }
}

TEST(Arquivos, Names) {
    // The folder is joined as given, so it must end in a slash. Leading zeros of the code are
    // kept, letters are left out, and an empty code leaves just the prefix.
    const struct {
        const char* codigo;
        const char* rs;
        const char* rc;
    } cases[] = {
        {"123", "/x/RS123.txt", "/x/RC123.txt"},
        {"12AB", "/x/RS12.txt", "/x/RC12.txt"},
        {"", "/x/RS.txt", "/x/RC.txt"},
        {"000123", "/x/RS000123.txt", "/x/RC000123.txt"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(exportacao::NomeArquivo("/x/", "RS", c.codigo), c.rs);
        EXPECT_EQ(exportacao::NomeArquivo("/x/", "RC", c.codigo), c.rc);
    }
}

// The marker text separates a file that is not there from one that is empty, a valid result when
// there are no lines.
QByteArray conteudo(const QString& name) {
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly)) {
        return "<missing>";
    }
    return f.readAll();
}

// Hidden entries and folders are listed too, so a leftover temporary file would show up in the
// comparison.
QStringList entries(const QString& dir) {
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

TEST(Arquivos, ContentsAreLinesEndedByCrLf) {
    QTemporaryDir dir;
    const QString pasta = dir.path() + "/";
    const QString rs = exportacao::NomeArquivo(pasta, "RS", "7");
    const QString rc = exportacao::NomeArquivo(pasta, "RC", "7");
    {
        // The old text is longer than the new one, so a save that wrote over it without replacing
        // it would leave a tail. The block closes the file, and so flushes it, before the save.
        QFile old(rs);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("conteudo antigo mais longo que o novo\r\n");
    }
    // The byte 0xE9 must pass unconverted, and the empty RC list must still produce a file.
    exportacao::SalvaArquivos(rs, {"linha 1", std::string("caf\xE9")}, rc, {});
    EXPECT_EQ(conteudo(rs), QByteArray("linha 1\r\ncaf\xE9\r\n"));
    EXPECT_EQ(conteudo(rc), QByteArray());
    EXPECT_EQ(entries(dir.path()), (QStringList{"RC7.txt", "RS7.txt"}));
}

TEST(Arquivos, AFailureLeavesEarlierFilesAndNoTemporaryFile) {
    QTemporaryDir dir;
    const QString pasta = dir.path() + "/";
    const QString rs = exportacao::NomeArquivo(pasta, "RS", "2");
    const QString rc = exportacao::NomeArquivo(pasta, "RC", "2");
    exportacao::SalvaArquivos(rs, {"rs antigo"}, rc, {"rc antigo"});

    // RC cannot be written (its name is taken by a folder): RS stays old too.
    ASSERT_TRUE(QFile::remove(rc));
    // A folder with the target's name cannot be replaced by a file, which makes RC fail while RS
    // could still be written.
    ASSERT_TRUE(QDir(pasta).mkdir("RC2.txt"));
    const QStringList before = entries(dir.path());
    try {
        exportacao::SalvaArquivos(rs, {"rs novo"}, rc, {"rc novo"});
        FAIL() << "saving should fail";
    } catch (const exportacao::ErroArquivo& e) {
        EXPECT_NE(std::string(e.what()).find("RC2.txt"), std::string::npos) << e.what();
    }
    // RS comes first in the call, yet it must not be replaced until RC is known to be writable;
    // otherwise the pair would mix two exports.
    EXPECT_EQ(conteudo(rs), QByteArray("rs antigo\r\n"));
    EXPECT_EQ(entries(dir.path()), before);

    // The folder removed after it was chosen: nothing is created anywhere.
    const QString gone = pasta + "sumiu/";
    try {
        exportacao::SalvaArquivos(gone + "RS3.txt", {"a"}, gone + "RC3.txt", {"b"});
        FAIL() << "saving should fail";
    } catch (const exportacao::ErroArquivo& e) {
        // Neither file can be created here, and the error names the first of them.
        EXPECT_NE(std::string(e.what()).find("RS3.txt"), std::string::npos) << e.what();
    }
    EXPECT_EQ(entries(dir.path()), before);
}

}  // namespace
