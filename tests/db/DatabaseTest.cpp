/*
 * Exercises the database layer against a live server, plus the number formatters and the
 * compression rule, which need none. The fixture fills a scratch database once for its suite; its
 * tests then run statements through a connection and query of their own and compare cells as text.
 * That text depends on where a column comes from: a table's decimal loses trailing zeros, a
 * computed one keeps its scale, and a streamed cell is the server's raw value. The tests on
 * stopping run a long sleep in a worker thread and watch it from a second connection before
 * interrupting it.
 */
#include "db/Conexao.h"
#include "db/Consulta.h"
#include "db/Erro.h"
#include "db/Formas.h"

#include <gtest/gtest.h>

#include <chrono>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "db/Enlace.h"
#include "support/TestDb.h"

namespace {

// The expected error texts and the GRANT are built from this name, so changing it here is enough.
const std::string kDb = testdb::own("quadrel_db_test");

// GoogleTest builds a new fixture object for each test, so sessions, temporary tables and stop
// requests do not carry over; the tables made in SetUpTestSuite do.
class DatabaseTest : public ::testing::Test {
  protected:
    // Runs once before the suite's first test. The expected values below are tied to these rows by
    // id, so a changed row means changed expectations in several tests. The rows hold the edges on
    // purpose: the largest bigint, a single byte above 127 in 'Café', NULL beside an empty string,
    // and a name of 600 characters.
    static void SetUpTestSuite() {
        testdb::recreate(
            kDb,
            "CREATE TABLE precos (id int primary key, preco decimal(10,2),"
            " qt decimal(10,3), d double, f float, r real, n numeric(12,4),"
            " big bigint, nome varchar(700), quando datetime, flag char(1));\n"
            "INSERT INTO precos VALUES"
            " (1, 3.50, 2.000, 0.1, 1.5, 2.25, 1.5000, 9223372036854775807,"
            "  'Caf\xE9', '2013-01-31 23:59:59', 'S'),"
            " (2, 3.00, -1.500, 0.00001, NULL, 0.0001, -0.0001, -42, NULL, NULL, NULL),"
            " (3, 12.75, 1234.567, 1e15, NULL, 999999999999999, 0, 0, '', NULL, 'N'),"
            " (4, -7.10, 0.001, 123456789012345678, NULL, -1e-20, 12.3456, 1,"
            "  REPEAT('x', 600), NULL, 'S');\n"
            "CREATE TABLE numeros (id int primary key, d double, f float);\n"
            "INSERT INTO numeros VALUES (1, 1e15, 1e15), (2, 1e20, 1e20), (3, 1e-6, 1e-6),"
            " (4, -2.5e-5, -2.5e-5), (5, 0.1, 0.1), (6, -1.23456789e25, NULL)");
    }

    // Only sets the connection's parameters. The session opens with the first statement, or with
    // an explicit connect where a test needs the thread id beforehand.
    void SetUp() override { testdb::configure(conn, kDb); }

    // Column values of all rows, in order.
    std::vector<std::string> column(const std::string& sql, const std::string& field) {
        // Replaces the text and result that q held, so a caller in the middle of reading q loses
        // its place. An empty result is at eof from the start and gives an empty vector; a NULL
        // cell gives an empty string.
        q.setSql(sql);
        q.open();
        std::vector<std::string> out;
        for (q.first(); !q.eof(); q.next()) {
            out.push_back(q.fieldText(field));
        }
        return out;
    }

    // Declared before q, which is built on it: members are destroyed in reverse order, so q goes
    // while its connection still exists.
    db::Connection conn;
    // The name given here is the prefix in the messages that ErrorTexts expects, as in "Temp:
    // Field 'Nome_Errado' not found".
    db::Query q{conn, "Temp"};
};

// The form has at most 15 significant digits, no exponent, no trailing zeros after the point and
// no negative zero. For example 3.0e16 / 7.0 is about 4285714285714285.7, whose first 15 digits
// round to 428571428571429, and a zero fills the last place: 4285714285714290.
TEST(NumberForm, Cases) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {3.5, "3.5"},
        {3.0, "3"},
        {12.75, "12.75"},
        {0.0001, "0.0001"},
        {0.00001, "0.00001"},
        {1e-6, "0.000001"},
        {1e15, "1000000000000000"},
        {999999999999999.0, "999999999999999"},
        {1e20, "100000000000000000000"},
        {1.5e20, "150000000000000000000"},
        {-1.23456789e25, "-12345678900000000000000000"},
        {3.0e16 / 7.0, "4285714285714290"},
        {-2.5, "-2.5"},
        {-0.0, "0"},
        {0.1, "0.1"},
        {1.0 / 3.0, "0.333333333333333"},
        {123456789012345678.0, "123456789012346000"},
        {-1e-20, "-0.00000000000000000001"},
        {-2.5e-5, "-0.000025"},
        {1.0e-5 / 3.0, "0.00000333333333333333"},
        {0.000123, "0.000123"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(db::numberForm(c.value), c.text) << c.value;
    }
}

// A table's decimal column: ordinary values as every other number, the rest
// with every digit.
TEST(DecimalForm, Cases) {
    // Works from text to text, so long values lose nothing: 1234567890123456.78 stays whole, while
    // the number form of its double would round to 1234567890123460. Padding zeros go on both
    // sides, 000012.750 giving 12.75, and a zero loses its sign.
    const struct {
        const char* text;
        const char* form;
    } cases[] = {
        {"3.50", "3.5"},
        {"3.00", "3"},
        {"-7.10", "-7.1"},
        {"0.0001", "0.0001"},
        {"0.00001", "0.00001"},
        {"-0.000", "0"},
        {"000012.750", "12.75"},
        {"999999999999999", "999999999999999"},
        {"1000000000000000", "1000000000000000"},
        {"1234567890123456.78", "1234567890123456.78"},
        {"-98765432109876543210.5", "-98765432109876543210.5"},
        {"0.1234567890123456789", "0.1234567890123456789"},
        {"12345678.123456789", "12345678.123456789"},
        {"0.0000123456789012345678", "0.0000123456789012345678"},
        {"-12345678900000000000000000", "-12345678900000000000000000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(db::decimalForm(c.text), c.form) << c.text;
    }
    // Values a double holds come out exactly as the number form of their double.
    for (const char* t :
         {"0.1", "123.456", "-42.5", "99999.99", "0.333333333333333", "123456789012345", "0.000123",
          "0.00001", "-0.000001", "1000000000000000", "100000000000000000000",
          "12345678900000000000000000", "0.00000333333333333333"}) {
        // The texts listed have at most 15 significant digits, which survive the trip through a
        // double, so both functions must agree. A text with more digits does not belong in this
        // list.
        EXPECT_EQ(db::decimalForm(t), db::numberForm(std::stod(t))) << t;
    }
}

// Reads the columns straight from the table, so decimals come without their padding: 3.50 reads as
// 3.5 and 2.000 as 2.
TEST_F(DatabaseTest, TableColumnsTakeTheirDeclaredKind) {
    const std::string sql = "select * from precos order by id";
    EXPECT_EQ(column(sql, "preco"), (std::vector<std::string>{"3.5", "3", "12.75", "-7.1"}));
    EXPECT_EQ(column(sql, "qt"), (std::vector<std::string>{"2", "-1.5", "1234.567", "0.001"}));
    // A double is cut to 15 significant digits: 123456789012345678 becomes 123456789012346
    // followed by three zeros.
    EXPECT_EQ(column(sql, "d"), (std::vector<std::string>{"0.1", "0.00001", "1000000000000000",
                                                          "123456789012346000"}));
    EXPECT_EQ(column(sql, "f"), (std::vector<std::string>{"1.5", "", "", ""}));
    EXPECT_EQ(column(sql, "r"), (std::vector<std::string>{"2.25", "0.0001", "999999999999999",
                                                          "-0.00000000000000000001"}));
    EXPECT_EQ(column(sql, "n"), (std::vector<std::string>{"1.5", "-0.0001", "0", "12.3456"}));
    // The largest bigint has 19 digits and must arrive whole, so integers cannot take the 15-digit
    // path of the doubles.
    EXPECT_EQ(column(sql, "big"),
              (std::vector<std::string>{"9223372036854775807", "-42", "0", "1"}));
    // The column is declared as id; asking for ID checks that field names are found regardless of
    // case.
    EXPECT_EQ(column(sql, "ID"), (std::vector<std::string>{"1", "2", "3", "4"}));
    const auto nomes = column(sql, "nome");
    EXPECT_EQ(nomes[0], "Caf\xE9");
    // This row holds NULL, which fieldText gives as an empty string, the same as the stored '' of
    // the next row.
    EXPECT_EQ(nomes[1], "");
    // The stored name has 600 characters; the text of a field ends at 512.
    EXPECT_EQ(nomes[3], std::string(512, 'x'));
    EXPECT_EQ(column(sql, "quando")[0], "2013-01-31 23:59:59");
}

TEST_F(DatabaseTest, ComputedColumnsTakeTheServersKind) {
    // The condition id = 1 makes count(*) count one row, and the aggregate leaves a single row in
    // the result. The literal with an exponent is a double to the server, while 3.50 and 0.00 are
    // exact decimals.
    q.setSql(
        "select 3.50 + 0 exato, COALESCE(NULL, 0.00) zero, (select sum(preco) from precos) soma,"
        " cast(0.5 as double) dbl, cast(1e-7 as double) pequeno, -2.25e30 grande,"
        " count(*) + 0 n, CONCAT('a', NULL) nulo from precos where id = 1");
    q.open();
    // Stops the test here if the row is absent, since the reads below need a current row.
    ASSERT_EQ(q.recordCount(), 1u);
    EXPECT_EQ(q.fieldText("exato"), "3.50");
    EXPECT_EQ(q.fieldText("zero"), "0.00");
    // 3.50 + 3.00 + 12.75 - 7.10 = 12.15, summed exactly by the server.
    EXPECT_EQ(q.fieldText("soma"), "12.15");
    EXPECT_EQ(q.fieldText("dbl"), "0.5");
    EXPECT_EQ(q.fieldText("pequeno"), "0.0000001");
    EXPECT_EQ(q.fieldText("grande"), "-2250000000000000000000000000000");
    EXPECT_EQ(q.fieldText("n"), "1");
    EXPECT_EQ(q.fieldText("nulo"), "");
    // This kind is what keeps the zeros of 3.50: the server's decimal text is passed on as it is,
    // without going through the shorter form.
    EXPECT_EQ(q.fieldKind("exato"), db::FieldKind::DecimalText);
}

// The prepared statements read floating values as doubles, the plain ones as
// the server's text: the same text either way, a FLOAT as the value stored
// (values of six digits at most: MariaDB's text of a FLOAT has no more).
TEST_F(DatabaseTest, FloatingColumnsThroughPlainAndPreparedStatements) {
    const std::vector<std::string> d = {
        "1000000000000000",           "100000000000000000000", "0.000001", "-0.000025", "0.1",
        "-12345678900000000000000000"};
    // The last value is the NULL of row 6. The 0.1 is the telling case: a FLOAT widened to double
    // and written with 15 digits would read 0.100000001490116.
    const std::vector<std::string> f = {
        "1000000000000000", "100000000000000000000", "0.000001", "-0.000025", "0.1", ""};
    q.setSql("select d, f from numeros order by id");
    for (const bool preparado : {false, true}) {
        SCOPED_TRACE(preparado ? "prepared" : "plain");
        if (preparado) {
            // An empty parameter list still selects the prepared path; open without arguments
            // takes the plain one. The SQL is set once and run again for the second pass.
            q.open(std::span<const db::Param>());
        } else {
            q.open();
        }
        std::vector<std::string> lidoD, lidoF;
        // No call to first is needed, because a freshly opened result already stands on its first
        // row.
        for (; !q.eof(); q.next()) {
            lidoD.push_back(q.fieldText("d"));
            lidoF.push_back(q.fieldText("f"));
        }
        EXPECT_EQ(lidoD, d);
        EXPECT_EQ(lidoF, f);
    }
}

TEST_F(DatabaseTest, LeftJoinOfTemporaryTablesKeepsKinds) {
    // Once stored in v, menor and qtde are table columns, so they lose their padding when read
    // back, although qtde began as a computed sum.
    q.setSql(
        "create temporary table v select id, preco menor, sum(qt) qtde from precos group by id");
    q.execute();
    q.setSql(
        "create temporary table e select id, min(preco) preco_entrada from precos where id < 3 "
        "group by id");
    q.execute();
    // The COALESCE makes preco_entrada a computed column, so it keeps two decimals: 3.50 beside
    // the 3.5 of menor. Ids 3 and 4 have no partner in e, and their fallback 0 comes out as 0.00
    // in the same scale.
    q.setSql(
        "select v.*, COALESCE(e.preco_entrada,0) preco_entrada from v left join e on v.id = e.id "
        "order by v.id");
    q.open();
    std::vector<std::string> got;
    for (; !q.eof(); q.next()) {
        got.push_back(q.fieldText("menor") + "|" + q.fieldText("qtde") + "|" +
                      q.fieldText("preco_entrada"));
    }
    EXPECT_EQ(got, (std::vector<std::string>{"3.5|2|3.50", "3|-1.5|3.00", "12.75|1234.567|0.00",
                                             "-7.1|0.001|0.00"}));
}

// Opening stands on the first row, and eof turns true only on stepping past the last one: with two
// rows, after the second next. Calling first goes back even from there.
TEST_F(DatabaseTest, Navigation) {
    q.setSql("select id from precos where id <= 2 order by id");
    q.open();
    EXPECT_FALSE(q.isEmpty());
    EXPECT_FALSE(q.eof());
    EXPECT_EQ(q.recordCount(), 2u);
    EXPECT_EQ(q.fieldText("id"), "1");
    q.next();
    EXPECT_FALSE(q.eof());
    EXPECT_EQ(q.fieldText("id"), "2");
    q.next();
    EXPECT_TRUE(q.eof());
    q.first();
    EXPECT_EQ(q.fieldText("id"), "1");

    q.setSql("select id from precos where id > 100");
    // Setting new SQL closes the old result, so rows of the previous statement cannot be read
    // under the new text.
    EXPECT_FALSE(q.isOpen());
    q.open();
    EXPECT_TRUE(q.isEmpty());
    EXPECT_TRUE(q.eof());
}

// A streamed result: the server's raw values row by row, each column's
// declared exactness and scale; a half-read result is dropped by the next
// statement, which then runs.
TEST_F(DatabaseTest, StreamedRowsAndDeclaredScales) {
    q.setSql(
        "select id, preco, qt, d, n, big, nome, if(id = 2, NULL, preco) talvez from precos "
        "order by id");
    q.openStream();
    struct Coluna {
        bool exact;
        unsigned decimals;
    };
    // In the order of the select list. Integers count as exact with scale 0, the double and the
    // varchar as not exact; the scale is compared for exact columns only, so the 0 beside a false
    // is a filler. The IF keeps the scale 2 of preco.
    const std::vector<Coluna> esperadas = {{true, 0}, {true, 2}, {true, 3},  {false, 0},
                                           {true, 4}, {true, 0}, {false, 0}, {true, 2}};
    // The loop indexes both lists by position, so a different size has to end the test first.
    ASSERT_EQ(q.fields().size(), esperadas.size());
    for (std::size_t i = 0; i < esperadas.size(); ++i) {
        SCOPED_TRACE(q.fields()[i].name);
        EXPECT_EQ(q.fields()[i].exact, esperadas[i].exact);
        if (esperadas[i].exact) {
            EXPECT_EQ(q.fields()[i].decimals, esperadas[i].decimals);
        }
    }
    std::vector<std::string> linhas;
    // Unlike after open, a stream has no current row until the first fetch. Cells come
    // unshortened, 3.50 rather than 3.5, and column 7 is NULL for id 2, so isNull is asked before
    // its cell is read.
    while (q.fetch()) {
        linhas.push_back(std::string(q.cell(0)) + "|" + std::string(q.cell(1)) + "|" +
                         std::string(q.cell(2)) + "|" + std::string(q.cell(5)) + "|" +
                         (q.isNull(7) ? "NULL" : std::string(q.cell(7))));
    }
    EXPECT_EQ(linhas, (std::vector<std::string>{
                          "1|3.50|2.000|9223372036854775807|3.50", "2|3.00|-1.500|-42|NULL",
                          "3|12.75|1234.567|0|12.75", "4|-7.10|0.001|1|-7.10"}));
    // Asking again after the end must keep answering false.
    EXPECT_FALSE(q.fetch());

    q.setSql("select id from precos order by id");
    q.openStream();
    // One of four rows is taken and three stay unread. A MySQL session accepts no new statement
    // while rows are pending, so the count below works only if the remainder is discarded first.
    ASSERT_TRUE(q.fetch());
    EXPECT_EQ(column("select count(*) n from precos", "n"), std::vector<std::string>{"4"});
}

TEST_F(DatabaseTest, ErrorTexts) {
    q.setSql("select * from nao_existe");
    try {
        // A failed open gives the server's message alone, while a failed execute and an unknown
        // field put the query's name in front.
        q.open();
        // FAIL records the failure and returns from the test, so the catch below cannot mistake it
        // for the expected error.
        FAIL() << "open should fail";
    } catch (const db::Error& e) {
        EXPECT_EQ(std::string(e.what()), "Table '" + kDb + ".nao_existe' doesn't exist");
    }
    q.setSql("drop table nao_existe");
    try {
        q.execute();
        FAIL() << "execute should fail";
    } catch (const db::Error& e) {
        EXPECT_EQ(std::string(e.what()), "Temp: Unknown table '" + kDb + ".nao_existe'");
    }
    q.setSql("select id from precos");
    q.open();
    try {
        (void)q.fieldText("Nome_Errado");
        FAIL() << "unknown field should fail";
    } catch (const db::Error& e) {
        EXPECT_EQ(std::string(e.what()), "Temp: Field 'Nome_Errado' not found");
    }
}

TEST(Connect, FailureTexts) {
    db::Connection wrong;
    testdb::configure(wrong);
    wrong.setPassword("certamente-errada");
    try {
        wrong.connect();
        FAIL();
    } catch (const db::Error& e) {
        // Only the start is compared, because the host after the @ depends on how the server sees
        // the client. Searching backwards from position 0 can match nowhere but at the beginning.
        EXPECT_EQ(std::string(e.what()).rfind("Access denied for user 'root'@", 0), 0u) << e.what();
    }
    EXPECT_FALSE(wrong.connected());

    db::Connection nobody;
    testdb::configure(nobody);
    nobody.setPort(1);  // nothing listens there
    try {
        nobody.connect();
        FAIL();
    } catch (const db::Error& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find("Can't connect to"), std::string::npos) << text;
        // The copy made from c_str ends at the first NUL, so the two differ if the message carries
        // one inside it.
        EXPECT_EQ(text, std::string(text.c_str()));  // no trailing blanks or controls
        EXPECT_NE(text.back(), ' ');
        EXPECT_NE(text.back(), '\n');
    }
}

TEST(Connect, RetriesOnEveryOperationUntilConnected) {
    // Accounts belong to the server, not to the scratch database. One left by an interrupted run
    // would let the first connect succeed.
    testdb::run({}, "DROP USER IF EXISTS 'tardio'@'127.0.0.1'");
    db::Connection c;
    testdb::configure(c, kDb);
    c.setUser("tardio");
    c.setPassword("tardio-pw");
    db::Query q(c);
    EXPECT_THROW(c.connect(), db::Error);
    q.setSql("select 1 um");
    // A failed connect is not final: open tries to connect again, and fails again while the
    // account does not exist.
    EXPECT_THROW(q.open(), db::Error);

    testdb::run({},
                "CREATE USER 'tardio'@'127.0.0.1' IDENTIFIED BY 'tardio-pw';\n"
                "GRANT SELECT ON " +
                    kDb + ".* TO 'tardio'@'127.0.0.1'");
    // Neither connect nor setSql is called again; this open alone makes the session and runs the
    // text set earlier.
    q.open();
    EXPECT_TRUE(c.connected());
    EXPECT_EQ(q.fieldText("um"), "1");
    testdb::run({}, "DROP USER 'tardio'@'127.0.0.1'");
}

TEST_F(DatabaseTest, TemporaryTableBelongsToItsSession) {
    q.setSql("create temporary table t_sessao select 7 sete");
    q.execute();
    q.setSql("select sete from t_sessao");
    q.open();
    EXPECT_EQ(q.fieldText("sete"), "7");

    // A second session on the same database, so the only reason for the table to be absent is that
    // it is temporary.
    db::Connection other;
    testdb::configure(other, kDb);
    db::Query q2(other);
    q2.setSql("select sete from t_sessao");
    EXPECT_THROW(q2.open(), db::Error);
}

TEST_F(DatabaseTest, BoundParametersAreValuesOnly) {
    // Two layers of escapes apply: the four backslashes here reach the server as two and are
    // stored as one, and \\0 becomes a real NUL byte inside the value.
    testdb::run(kDb,
                "CREATE TABLE IF NOT EXISTS senhas (id bigint, senha varchar(60));\n"
                "DELETE FROM senhas;\n"
                "INSERT INTO senhas VALUES (1, 'a''b\"c'), (2, 'x\\\\y'), (3, 'nul\\0byte'),"
                " (4, '1\" or \"1\"=\"1'), (5, 'segredo')");
    const std::string sql = "select id from senhas where id = ? and senha = ?";
    // The first five cases check that quotes, a backslash and a NUL byte compare as stored. The
    // text "nul" must not match the longer value, so binding goes by length and not up to the
    // first NUL. Those with id 5 try to widen the condition, and only the exact word finds the
    // row.
    const struct {
        std::int64_t id;
        std::string senha;
        bool found;
    } cases[] = {
        {1, "a'b\"c", true},
        {2, "x\\y", true},
        {3, std::string("nul\0byte", 8), true},
        {3, "nul", false},
        {4, "1\" or \"1\"=\"1", true},
        {5, "' or '1'='1", false},
        {5, "\" or \"\"=\"", false},
        {5, "segredo' -- ", false},
        {5, "segredo", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.senha);
        q.setSql(sql);
        // Values take the question marks in order: id first, then senha.
        const db::Param params[] = {c.id, c.senha};
        q.open(params);
        EXPECT_EQ(!q.isEmpty(), c.found);
        if (c.found) {
            EXPECT_EQ(q.fieldText("id"), std::to_string(c.id));
        }
    }
}

TEST_F(DatabaseTest, BoundStatementResultsUseTheSameTextForms) {
    // The condition leaves ids 2, 3 and 4. As with plain statements, preco loses its padding and
    // the computed zero keeps its two decimals.
    q.setSql(
        "select id, preco, d, nome, big, COALESCE(NULL, 0.00) zero from precos where id >= ? order "
        "by id");
    const db::Param params[] = {std::int64_t{2}};
    q.open(params);
    ASSERT_EQ(q.recordCount(), 3u);
    EXPECT_EQ(q.fieldText("preco"), "3");
    EXPECT_EQ(q.fieldText("d"), "0.00001");
    EXPECT_EQ(q.fieldText("nome"), "");
    EXPECT_EQ(q.fieldText("big"), "-42");
    EXPECT_EQ(q.fieldText("zero"), "0.00");
    // Two steps lead from id 2 to id 4, the row with the 600-character name.
    q.next();
    q.next();
    EXPECT_EQ(q.fieldText("nome"), std::string(512, 'x'));
    EXPECT_EQ(q.fieldText("d"), "123456789012346000");

    q.setSql("select * from precos where id = ?");
    // Two values for a single question mark: the mismatch must raise an error instead of dropping
    // the extra one.
    const db::Param bad[] = {std::int64_t{1}, std::string("x")};
    EXPECT_THROW(q.open(bad), db::Error);
}

TEST_F(DatabaseTest, EnsureAliveConnectsAgainOnlyWhenGone) {
    conn.ensureAlive();  // never connected: connects
    // This is the server's id for the session, the one KILL takes; 0 stands for no session.
    // Comparing ids shows whether a call kept the session or replaced it.
    const unsigned long first = conn.threadId();
    ASSERT_NE(first, 0u);
    conn.ensureAlive();
    EXPECT_EQ(conn.threadId(), first);  // alive: the same session (temporary tables kept)

    // The kill comes from another session, so conn is not told of it; ensureAlive has to find out
    // for itself.
    testdb::run({}, "KILL CONNECTION " + std::to_string(first));
    conn.ensureAlive();
    EXPECT_NE(conn.threadId(), first);
    q.setSql("select 1 um");
    q.open();
    EXPECT_EQ(q.fieldText("um"), "1");
}

TEST_F(DatabaseTest, StopKillsTheRunningStatementAndRefusesTheNext) {
    // Connects before the worker starts, so that the thread id used in the query on the process
    // list is already known.
    conn.connect();
    db::Query running(conn);
    running.setSql("select sleep(60) s from dual");
    std::string outcome;
    // The worker blocks in open while this thread goes on. It alone writes outcome, which is read
    // only after join, so no lock is needed.
    std::thread worker([&] {
        try {
            running.open();
            outcome = running.fieldText("s");  // sleep() killed returns 1
        } catch (const db::Error& e) {
            outcome = e.what();
        }
    });
    // A separate connection is needed because conn is busy with the sleep. Its query selects by
    // thread id and statement text, so it does not count itself.
    db::Connection observer;
    testdb::configure(observer);
    db::Query list(observer);
    list.setSql("select count(*) n from information_schema.processlist where id = " +
                std::to_string(conn.threadId()) + " and info like 'select sleep%'");
    // Waits until the server is really running the sleep, for 500 pauses of 10 ms, about 5
    // seconds. A stop sent earlier could find nothing to kill, and the test would prove little.
    for (int i = 0; i < 500; ++i) {
        list.open();
        if (list.fieldText("n") == "1") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    conn.stop();
    worker.join();
    // Either result is right: a killed sleep may return 1 as a normal row or end as an interrupted
    // statement.
    EXPECT_TRUE(outcome == "1" || outcome == "Query execution was interrupted") << outcome;
    // The server clears the killed statement from its list a moment after
    // the client has its answer.
    for (int i = 0; i < 500; ++i) {
        list.open();
        if (list.fieldText("n") == "0") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(list.fieldText("n"), "0");

    q.setSql("select 1 um");
    // The stop outlives the statement it killed: further statements are refused with Stopped until
    // clearStop is called.
    EXPECT_THROW(q.open(), db::Stopped);
    conn.clearStop();
    q.open();
    EXPECT_EQ(q.fieldText("um"), "1");
}

// The server ended the session before the stop (a KILL, a restart, its
// timeout): nothing is left to kill, and the stop ends quietly.
TEST_F(DatabaseTest, StopAfterTheServerEndedTheSessionEndsQuietly) {
    conn.connect();
    const unsigned long id = conn.threadId();
    testdb::run({}, "KILL CONNECTION " + std::to_string(id));
    db::Connection observer;
    testdb::configure(observer);
    db::Query list(observer);
    list.setSql("select count(*) n from information_schema.processlist where id = " +
                std::to_string(id));
    // KILL takes effect a little later, so the test waits for the session to leave the list.
    // Otherwise the stop might still find it alive, which is the previous test's case.
    for (int i = 0; i < 500; ++i) {
        list.open();
        if (list.fieldText("n") == "0") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(list.fieldText("n"), "0");
    EXPECT_NO_THROW(conn.stop());
    q.setSql("select 1 um");
    // Even with nothing to kill, the stop is remembered and refuses the next statement.
    EXPECT_THROW(q.open(), db::Stopped);
    conn.clearStop();
    // Clearing the stop does not bring the session back; ensureAlive replaces the dead one before
    // the query runs.
    conn.ensureAlive();
    q.open();
    EXPECT_EQ(q.fieldText("um"), "1");
}

// A companion's statement ends with its owner's stop (killed) or give-up
// (socket shut), and a companion made after a stop is refused.
TEST_F(DatabaseTest, StopAndGiveUpReachTheCompanion) {
    for (const bool mata : {true, false}) {
        SCOPED_TRACE(mata ? "stop" : "giveUp");
        // Lifts the refusal left by the previous round, without which the second connect and
        // companion would be refused.
        conn.clearStop();
        conn.connect();
        auto companheira = conn.companion();
        db::Query running(*companheira);
        running.setSql("select sleep(60) s from dual");
        std::string outcome;
        std::thread worker([&] {
            try {
                running.open();
                outcome = running.fieldText("s");  // sleep() killed returns 1
            } catch (const db::Error&) {
                // The message is not kept, since a killed statement and a shut socket fail with
                // different texts.
                outcome = "error";
            }
        });
        db::Connection observer;
        testdb::configure(observer);
        db::Query list(observer);
        // The companion connects inside the worker's open, so its id stays 0 until then. The query
        // below puts that id into its text and has to be built after this wait.
        for (int i = 0; i < 500 && companheira->threadId() == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        list.setSql("select count(*) n from information_schema.processlist where id = " +
                    std::to_string(companheira->threadId()) + " and info like 'select sleep%'");
        for (int i = 0; i < 500; ++i) {
            list.open();
            if (list.fieldText("n") == "1") break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const auto inicio = std::chrono::steady_clock::now();
        if (mata) {
            conn.stop();
        } else {
            conn.giveUp();
        }
        worker.join();
        // The sleep lasts 60 seconds, so finishing within 5 shows that the interruption ended it.
        EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(5));
        EXPECT_TRUE(outcome == "1" || outcome == "error") << outcome;
        // Refused from then on, and so is a new companion.
        EXPECT_THROW(running.open(), db::Stopped);
        // Making the companion is still allowed; it is its connect that is refused.
        EXPECT_THROW(conn.companion()->connect(), db::Stopped);
    }
}

}  // namespace

// Measured round trip and rate from the server -> compressed or not; the
// option file's compress=0 / =1 decides over the link.
TEST(Compressao, TheChoiceByTheLinkAndTheFile) {
    using std::chrono::microseconds;
    // Rates are in bytes per second, so one Mbit/s is 125000.
    constexpr double kMbit = 1e6 / 8;
    // The two cases around the crossover differ only in rate, 3625000 and 3875000 bytes per
    // second, which places the limit between them. A rate of 0 means no measurement and leaves the
    // link plain.
    const struct {
        const char* enlace;
        db::Enlace medida;
        bool semArquivo;
    } cases[] = {
        {"not measured", {microseconds(0), 0}, false},
        {"a branch over a VPN, 10 Mbit/s 20 ms", {microseconds(40000), 10 * kMbit}, true},
        {"a busy Wi-Fi, 20 Mbit/s 3 ms", {microseconds(6000), 20 * kMbit}, true},
        {"just below the crossover", {microseconds(1000), 29 * kMbit}, true},
        {"just above it", {microseconds(1000), 31 * kMbit}, false},
        {"100 Mbit/s", {microseconds(1000), 100 * kMbit}, false},
        {"1 Gbit/s", {microseconds(400), 1000 * kMbit}, false},
        {"faster than the clock", {microseconds(50), 1e12}, false},
        {"a slow link far away", {microseconds(300000), 2 * kMbit}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.enlace);
        // With -1 the measurement decides; 0 and 1 overrule it, even for a link that was not
        // measured.
        EXPECT_EQ(db::Comprime(c.medida, -1), c.semArquivo);
        EXPECT_FALSE(db::Comprime(c.medida, 0));
        EXPECT_TRUE(db::Comprime(c.medida, 1));
    }
}

// On the test server's own link: measured, fast, left plain; a session an
// earlier choice compressed is measured on a plain one and left plain.
TEST_F(DatabaseTest, TheRunsChoiceOnAFastLink) {
    // Starts once plain and once compressed; both must end in a plain session.
    for (const bool antes : {false, true}) {
        SCOPED_TRACE(antes);
        db::Connection c;
        testdb::configure(c, kDb);
        // Set before connect, because compression is agreed when the session is opened.
        c.setCompression(antes);
        c.connect();
        EXPECT_EQ(c.compressed(), antes);
        const db::Enlace e = db::AjustaCompressao(c);
        EXPECT_GT(e.idaEVolta.count(), 0);
        // The measured rate must reach the limit from which compression no longer pays; that is
        // why the two checks below expect none.
        EXPECT_GE(e.taxa, db::kTaxaQueCompensa);
        EXPECT_FALSE(c.compressed());
        EXPECT_FALSE(c.compressionChosen());
    }
}
