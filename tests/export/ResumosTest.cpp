// The summaries grouped in the program against the server-side statements,
// row for row, under the server modes pharmacies run; and the server-side
// path wherever the program could not give the server's numbers.
#include "export/Resumos.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <string>
#include <vector>

#include "Exportadas.h"
#include "db/Conexao.h"
#include "db/Consulta.h"
#include "export/Comandos.h"
#include "export/Execucao.h"
#include "support/TestDb.h"

namespace {

// The default sql_mode of MySQL 8. ONLY_FULL_GROUP_BY makes the server refuse a select list that
// names a column neither grouped nor aggregated, and the strict modes turn bad values into errors.
const std::string kMysql8 =
    "ONLY_FULL_GROUP_BY,STRICT_TRANS_TABLES,NO_ZERO_IN_DATE,NO_ZERO_DATE,"
    "ERROR_FOR_DIVISION_BY_ZERO,NO_ENGINE_SUBSTITUTION";

struct Modo {
    const char* nome;
    std::string sqlMode;
};

// AnsiQuotes is the MySQL 8 list with two modes added: under it, double quotes delimit names
// instead of strings and || concatenates, so a statement relying on either would fail or change
// meaning.
const Modo kModos[] = {
    {"MySQL8", kMysql8},
    {"AnsiQuotes", kMysql8 + ",ANSI,ANSI_QUOTES"},
    {"Lax", ""},
};

QDate d(int y, int m, int day) { return {y, m, day}; }

// Generated movements over three years: every operation, flag, branch and
// NULL; bar codes whose byte order and collation order differ; suppliers that
// share the lowest price with registration numbers whose byte order and
// collation order differ ('A.9' and 'a.1', 'C.1' and 'b.2'), or share no
// price at all; mid prices at ...5 past the second place, negative ones too.
std::string gerado(const std::string& tipoQtde, const std::string& tipoPreco,
                   bool fornecedorRepetido) {
    // dig holds the ten digits, crossed with itself further down to number the generated rows. No
    // table but movment has a key, which is what lets product 9 carry two bar codes.
    std::string s =
        "CREATE TABLE dig (d int);\n"
        "INSERT INTO dig VALUES (0),(1),(2),(3),(4),(5),(6),(7),(8),(9);\n"
        "CREATE TABLE produto (produto_id int NOT NULL, barras varchar(20), descricao "
        "varchar(60));\n"
        "INSERT INTO produto VALUES (1,'b2',''),(2,'B1',''),(3,'a3',''),(4,CONCAT(X'C9','1'),''),"
        "(5,'e2',''),(6,NULL,''),(7,'',''),(8,'b2',''),(9,'7890',''),(9,'7889',''),"
        "(10,'7891',''),(11,'A3','');\n"
        "CREATE TABLE fornece (fornece_id int NOT NULL, nome varchar(60), cgc varchar(20));\n"
        "INSERT INTO fornece VALUES (1,'','A.9'),(2,'','a.1'),(3,'','b.2'),(4,'','C.1'),"
        "(5,'','d.5'),(6,'','D.4'),(7,'','x.1');\n";
    // Supplier 7 then has two registration numbers, x.1 and y.2, so a join on fornece_id gives two
    // rows for each of its movements.
    if (fornecedorRepetido) {
        s += "INSERT INTO fornece VALUES (7,'','y.2');\n";
    }
    // The digits give n from 0 to 2999, and each column takes its own remainder of n, so the rows
    // are the same on every run. For n = 40: product 5, 520 days after 2012-11-01, quantity 6,
    // price (120 - 150) / 100 + 0.005 = -0.295, purchase (oper 1) from supplier 1, branch 2. A
    // decimal(10,2) column stores that price as -0.30, a decimal(12,3) one keeps it. The rows
    // written by hand go below the lowest generated price, -1.50, with -5 and -6, and pair sales
    // such as 1.24 and 1.25, whose plain mean is 1.245.
    s += "CREATE TABLE movment (numlanc int NOT NULL AUTO_INCREMENT PRIMARY KEY, produto_id int, "
         "data_hora datetime, quanti_uni " +
         tipoQtde + ", preco_unit " + tipoPreco +
         ", preco_cad decimal(10,2), oper int, apagado char(1), cancelado char(1), filial_id "
         "int, fornece_id int, valor_tot decimal(10,2));\n"
         "INSERT INTO movment (produto_id, data_hora, quanti_uni, preco_unit, preco_cad, oper, "
         "apagado, cancelado, filial_id, fornece_id, valor_tot) "
         "SELECT IF(n % 97 = 0, NULL, 1 + (n * 7) % 12), '2012-11-01' + INTERVAL (n * 13) % 900 "
         "DAY + INTERVAL n % 24 HOUR, ((n * 37) % 200 - 20) / 10, IF(n % 17 = 0, NULL, "
         "((n * 53) % 1000 - 150) / 100 + (n % 3) * 0.005), 1, CASE WHEN n % 5 = 0 THEN 1 "
         "WHEN n % 5 = 1 THEN 3 WHEN n % 11 = 0 THEN 4 ELSE 2 END, IF(n % 23 = 0, 'S', 'N'), "
         "IF(n % 29 = 0, 'S', 'N'), 1 + n % 3, IF(n % 5 = 0, 1 + n % 8, 0), IF(n % 31 = 0, "
         "NULL, ((n * 71) % 5000 - 500) / 100) FROM (SELECT a.d + 10 * b.d + 100 * c.d + 1000 "
         "* k.d n FROM dig a, dig b, dig c, dig k WHERE k.d < 3) s;\n"
         "INSERT INTO movment (produto_id, data_hora, quanti_uni, preco_unit, preco_cad, oper, "
         "apagado, cancelado, filial_id, fornece_id, valor_tot) VALUES "
         "(1,'2010-01-01',1,-5,1,1,'S','S',3,1,1),(1,'2010-01-02',1,-5,1,1,'N','N',3,2,1),"
         "(2,'2010-01-01',1,-6,1,1,'N','N',3,3,1),(2,'2010-01-02',1,-6,1,1,'N','N',3,4,1),"
         "(3,'2010-01-01',1,NULL,1,1,'N','N',3,5,1),(3,'2010-01-02',1,NULL,1,1,'N','N',3,6,1),"
         "(4,'2013-03-05',1,1.24,1,2,'N','N',1,0,1),(4,'2013-03-06',1,1.25,1,2,'N','N',1,0,1),"
         "(5,'2013-03-05',1,-1.24,1,2,'N','N',1,0,1),(5,'2013-03-06',1,-1.25,1,3,'N','N',1,0,1),"
         "(6,'2013-04-05',1,0.01,1,2,'N','N',1,0,1),(6,'2013-04-06',1,0.02,1,2,'N','N',1,0,1),"
         "(7,'2013-04-05',1,2.004,1,2,'N','N',1,0,1),(7,'2013-04-06',1,2.005,1,2,'N','N',1,0,1),"
         "(8,'2013-04-05',1,-0.004,1,2,'N','N',1,0,1),(8,'2013-04-06',1,-0.001,1,2,'N','N',1,0,1),"
         "(10,'2013-04-05',NULL,NULL,1,2,'N','N',1,0,1)";
    return s;
}

struct Base {
    const char* nome;
    std::string banco;
    std::string script;  // empty: the fixture
    // A supplier number twice: the server's statements order its two RC
    // rows as they happen to come.
    bool empates = false;
};

// The labels give the type of the price column; the quantity's type changes too, so each generated
// base pairs different scales. In an int quantity column, 1.7 (n = 1) is stored as 2. The empates
// flag must be true wherever gerado gets true as its third argument.
const Base kBases[] = {
    {"fixture", testdb::own("quadrel_resumos_farmacia"), ""},
    {"generated, decimal(10,2)", testdb::own("quadrel_resumos_a"),
     gerado("decimal(10,3)", "decimal(10,2)", false)},
    {"generated, decimal(12,3), a supplier number twice", testdb::own("quadrel_resumos_b"),
     gerado("int", "decimal(12,3)", true), true},
    {"generated, integers", testdb::own("quadrel_resumos_c"),
     gerado("decimal(12,4)", "int", false)},
};

struct Periodo {
    const char* nome;
    QDate inicio, fim;
    std::int64_t filial;
};

// Generated sales run from November 2012 to April 2015, so the middle periods fall inside them;
// the first also takes in the 2010 purchases written by hand.
const Periodo kPeriodos[] = {
    {"years", d(2010, 1, 1), d(2015, 12, 31), 1},
    {"two months", d(2013, 3, 1), d(2013, 4, 30), 1},
    {"two months across a year, branch 2", d(2014, 12, 1), d(2015, 1, 31), 2},
    {"Feb-May 2014", d(2014, 2, 1), d(2014, 5, 31), 1},
    {"no sales", d(2001, 1, 1), d(2001, 2, 28), 1},
};

class Sessao {
  public:
    Sessao(const std::string& banco, const std::string& sqlMode) {
        testdb::configure(conn, banco);
        // The mode belongs to this connection alone, so whatever is to be tested under it has to
        // run through this object's q.
        q.setSql("set session sql_mode = '" + sqlMode + "'");
        q.execute();
    }
    // Declared before q, which is built on it: members are constructed in this order and destroyed
    // in the reverse one.
    db::Connection conn;
    db::Query q{conn, "Temp"};
};

// Today's statements, every row's line columns as "a|b|...".
std::vector<std::string> doServidor(db::Query& q, const Periodo& p) {
    std::vector<std::string> out;
    exportacao::AbreVendas(q, p.inicio, p.fim, p.filial);
    for (; !q.eof(); q.next()) {
        std::string l = "RS";
        for (const char* c :
             {"data", "barras", "qtde", "menor", "medio", "maior", "preco_entrada", "cgc"}) {
            l.append("|").append(q.fieldText(c));
        }
        out.push_back(l);
    }
    // Without sales the purchases are not asked for at all; doPrograma stops at the same point, or
    // the two lists would differ in a period that has purchases alone.
    if (out.empty()) {
        return out;
    }
    // The same query object is opened again, so the sales must have been read to the end by now.
    // Purchases are asked for by period, with no branch.
    exportacao::AbreCompras(q, p.inicio, p.fim);
    for (; !q.eof(); q.next()) {
        out.push_back("RC|" + q.fieldText("data") + "|" + q.fieldText("Total") + "|" +
                      q.fieldText("cgc"));
    }
    return out;
}

// Gives the rows in doServidor's format. It empties the RS rows of r as it goes, because TiraRS
// takes each one out, while the RC rows are read by index and stay.
std::vector<std::string> doPrograma(exportacao::Resumos& r) {
    std::vector<std::string> out;
    while (r.TotalRS() > 0) {
        const auto c = r.TiraRS();
        out.push_back("RS|" + c.data + "|" + c.barras + "|" + c.qtde + "|" + c.menor + "|" +
                      c.medio + "|" + c.maior + "|" + c.precoEntrada + "|" + c.cgc);
    }
    if (out.empty()) {
        return out;
    }
    for (std::size_t i = 0; i < r.TotalRC(); ++i) {
        const auto& c = r.RC(i);
        out.push_back("RC|" + c.data + "|" + c.total + "|" + c.cgc);
    }
    return out;
}

class ResumosTest : public ::testing::TestWithParam<Modo> {
  protected:
    // Runs once before the tests of all the modes, which share these databases and therefore must
    // not change them.
    static void SetUpTestSuite() {
        for (const auto& b : kBases) {
            if (b.script.empty()) {
                testdb::recreateFarmacia(b.banco);
            } else {
                testdb::recreate(b.banco, b.script);
            }
        }
    }
};

TEST_P(ResumosTest, SameRowsInTheSameOrderAsTheServersStatements) {
    for (const auto& b : kBases) {
        // One connection for each side, in the same mode, so nothing one side leaves in its
        // session can reach the other.
        Sessao servidor(b.banco, GetParam().sqlMode);
        Sessao programa(b.banco, GetParam().sqlMode);
        EXPECT_EQ(programa.conn.compressed(), testdb::compressed());
        for (const auto& p : kPeriodos) {
            SCOPED_TRACE(std::string(b.nome) + ", " + p.nome);
            auto esperadas = doServidor(servidor.q, p);
            auto r = exportacao::LeResumos(programa.q, p.inicio, p.fim, p.filial);
            ASSERT_TRUE(r.has_value());
            // Counted before doPrograma, after which TotalRS would be 0.
            const std::size_t linhasRS = r->TotalRS();
            auto lidas = doPrograma(*r);
            if (b.empates) {
                // The RC rows only: the RS rows keep their order.
                const auto rc = [](const std::string& l) { return l.rfind("RC|", 0) == 0; };
                // All RC rows come after the RS rows, so the first one found starts the part to
                // sort; with none, the range is empty and nothing moves.
                std::sort(std::find_if(lidas.begin(), lidas.end(), rc), lidas.end());
                std::sort(std::find_if(esperadas.begin(), esperadas.end(), rc), esperadas.end());
            }
            EXPECT_EQ(lidas, esperadas);
            // Two empty lists are equal too, so the generated bases must also prove that there was
            // something to compare.
            if (!b.script.empty() && std::string(p.nome) != "no sales") {
                EXPECT_GT(linhasRS, 3U);
                EXPECT_GT(r->TotalRC(), 3U);
            }
        }
    }
}

// The mode's name becomes part of the test's name, where GoogleTest accepts letters, digits and
// underscores, not spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Modos, ResumosTest, ::testing::ValuesIn(kModos),
                         [](const auto& info) { return std::string(info.param.nome); });

// A column the program cannot add up exactly (a binary floating point one) or
// group as the server does (a product number as text), or a session whose
// divisions keep no digits: the lines are the server's statements' own.
TEST(Resumos, ColumnsNotExactGoThroughTheServer) {
    const std::string banco = testdb::own("quadrel_resumos_double");
    // Each case sets exactly one of the two; the trace and the steps below rely on that.
    const struct {
        const char* alteracao;  // of movment, or nullptr
        const char* sessao;     // a session setting, or nullptr
    } casos[] = {
        {"MODIFY preco_unit double", nullptr},    {"MODIFY quanti_uni float", nullptr},
        {"MODIFY valor_tot double", nullptr},     {"MODIFY produto_id varchar(10)", nullptr},
        {nullptr, "div_precision_increment = 0"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.alteracao != nullptr ? c.alteracao : c.sessao);
        // Built anew for each case, so that one column at a time differs from the fixture.
        testdb::recreateFarmacia(banco);
        if (c.alteracao != nullptr) {
            testdb::run(banco, std::string("ALTER TABLE movment ") + c.alteracao);
        }
        db::Connection conn;
        testdb::configure(conn, banco);
        db::Query q(conn, "Temp");
        // Set on the connection that the export uses below. With an increment of 0, 1 / 3 gives 0
        // instead of the usual 0.3333.
        if (c.sessao != nullptr) {
            q.setSql(std::string("set session ") + c.sessao);
            q.execute();
        }
        // No value means the program declined to group; q has to remain usable, since both
        // readings below run on it.
        EXPECT_FALSE(exportacao::LeResumos(q, d(2013, 1, 1), d(2013, 2, 28), 1).has_value());

        const auto hoje = exportadas::Linhas(q);
        exportacao::Observador o;
        const auto r = exportacao::Executa(
            conn, q, {d(2013, 1, 1), d(2013, 2, 28), 1, QString(), "1", true}, o);
        ASSERT_EQ(r.resultado, exportacao::Resultado::Gravado);
        // RS lines first, then RC, the order in which Linhas has to give them for the lists to
        // match.
        auto linhas = r.rs;
        linhas.insert(linhas.end(), r.rc.begin(), r.rc.end());
        EXPECT_EQ(linhas, hoje);
    }
    testdb::run({}, "DROP DATABASE `" + banco + "`");
}

}  // namespace
