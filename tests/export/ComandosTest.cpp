// The statements against the ones they replace, under the server modes that
// pharmacies run, and the values they choose where the old ones let the
// server pick.
#include <gtest/gtest.h>

#include <QtGlobal>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Exportadas.h"
#include "db/Conexao.h"
#include "db/Consulta.h"
#include "db/Erro.h"
#include "export/Cadastro.h"
#include "export/Comandos.h"
#include "export/Linhas.h"
#include "support/Esperado.h"
#include "support/TestDb.h"

namespace {

const std::string kDb = testdb::own("quadrel_comandos_test");

const std::string kMysql8 =
    "ONLY_FULL_GROUP_BY,STRICT_TRANS_TABLES,NO_ZERO_IN_DATE,NO_ZERO_DATE,"
    "ERROR_FOR_DIVISION_BY_ZERO,NO_ENGINE_SUBSTITUTION";

struct Modo {
    const char* nome;
    std::string sqlMode;
};

const Modo kModos[] = {
    {"MySQL8", kMysql8},
    {"MySQL8AnsiQuotes", kMysql8 + ",ANSI,ANSI_QUOTES"},
    {"Lax", ""},
    {"MariaDB10",
     "STRICT_TRANS_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_AUTO_CREATE_USER,"
     "NO_ENGINE_SUBSTITUTION"},
};

QDate d(int y, int m, int day) { return {y, m, day}; }

std::string dataSql(QDate x) { return x.toString("yyyy-MM-dd").toStdString(); }

// The statements as they were before they ran under ONLY_FULL_GROUP_BY: the
// reference for the rows. Run in the lax mode only.
std::vector<std::string> antigosVendas(QDate inicio, QDate fim, std::int64_t filial) {
    return {
        "drop temporary table if exists v",
        "create temporary table v select count(numlanc) vendas, m.produto_id, "
        "CONCAT(LPAD(MONTH(m.data_hora), 2, \"0\"), YEAR(m.data_hora)) data, p.barras, "
        "sum(m.quanti_uni) qtde, min(m.preco_unit) menor, max(m.preco_unit) maior, "
        "round(((min(m.preco_unit) + max(m.preco_unit)) / 2), 2) medio, m.preco_cad "
        "from movment m join produto p on m.produto_id = p.produto_id where m.data_hora "
        "BETWEEN \"" +
            dataSql(inicio) + " 00:00:00\" and \"" + dataSql(fim) +
            " 23:59:59\" and m.oper in (2,3) and m.apagado <> \"S\" and m.cancelado <> \"S\" and "
            "m.filial_id = " +
            std::to_string(filial) + " group by m.produto_id, data, p.barras order by data",
        "drop temporary table if exists e",
        "create temporary table e select m.produto_id, f.cgc, min(m.preco_unit) preco_entrada "
        "from movment m join fornece f on m.fornece_id = f.fornece_id join v on m.produto_id = "
        "v.produto_id group by m.produto_id",
    };
}

const char* const kAntigaLeitura =
    "select v.*, e.cgc, COALESCE(e.preco_entrada,0) preco_entrada from v left join e on "
    "v.produto_id = e.produto_id";

std::string antigoCompras(QDate inicio, QDate fim) {
    return "select CONCAT(LPAD(MONTH(data_hora), 2, \"0\"), YEAR(data_hora)) data, "
           "sum(valor_tot) as Total, fornece.cgc from movment join fornece on "
           "movment.fornece_id = fornece.fornece_id where oper = 1 and movment.apagado <> \"S\" "
           "and movment.cancelado <> \"S\" and data_hora BETWEEN \"" +
           dataSql(inicio) + " 00:00:00\" and \"" + dataSql(fim) +
           " 23:59:59\"group by movment.fornece_id order by data";
}

// The statements as they were before the period was read once for both
// summaries: the reference for the rows, the picks and the order.
std::vector<std::string> vendasAnteriores(QDate inicio, QDate fim, std::int64_t filial) {
    const std::string periodo =
        "'" + dataSql(inicio) + " 00:00:00' and '" + dataSql(fim) + " 23:59:59'";
    const std::string mesAno = "CONCAT(LPAD(MONTH(data_hora), 2, '0'), YEAR(data_hora))";
    return {
        "set session max_heap_table_size = 268435456",
        "drop temporary table if exists v",
        "create temporary table v select straight_join t.vendas, t.produto_id, t.data, p.barras, "
        "t.qtde, t.menor, t.maior, round(((t.menor + t.maior) / 2), 2) medio, t.preco_cad from "
        "(select count(numlanc) vendas, produto_id, " +
            mesAno +
            " data, sum(quanti_uni) qtde, min(preco_unit) menor, max(preco_unit) maior, "
            "min(preco_cad) preco_cad from movment where data_hora BETWEEN " +
            periodo +
            " and oper in (2,3) and apagado <> 'S' and cancelado <> 'S' and filial_id = " +
            std::to_string(filial) + " group by produto_id, " + mesAno +
            " order by null) t join produto p on t.produto_id = p.produto_id",
        "drop temporary table if exists e",
        "drop temporary table if exists ef",
        "drop temporary table if exists em",
        "create temporary table ef (index(produto_id)) engine = memory select straight_join "
        "m.produto_id, m.fornece_id, min(m.preco_unit) preco from movment m join fornece f on "
        "m.fornece_id = f.fornece_id group by m.produto_id, m.fornece_id order by null",
        "create temporary table em (primary key(produto_id)) engine = memory select "
        "ef.produto_id, min(ef.preco) preco from ef join (select distinct produto_id from v) pv "
        "on ef.produto_id = pv.produto_id group by ef.produto_id order by null",
        "create temporary table e (primary key(produto_id)) select em.produto_id, min(f.cgc) cgc, "
        "em.preco preco_entrada from em join ef on ef.produto_id = em.produto_id and ef.preco <=> "
        "em.preco join fornece f on f.fornece_id = ef.fornece_id group by em.produto_id, em.preco "
        "order by null",
        "drop temporary table if exists ef",
        "drop temporary table if exists em",
        "select v.*, e.cgc, COALESCE(e.preco_entrada,0) preco_entrada from v left join e on "
        "v.produto_id = e.produto_id order by v.data, v.barras, v.produto_id",
    };
}

std::string hojeCompras(QDate inicio, QDate fim) {
    return "select straight_join CONCAT(LPAD(MONTH(min(data_hora)), 2, '0'), "
           "YEAR(min(data_hora))) data, sum(valor_tot) as Total, fornece.cgc from movment join "
           "fornece on movment.fornece_id = fornece.fornece_id where oper = 1 and "
           "movment.apagado <> 'S' and movment.cancelado <> 'S' and data_hora BETWEEN '" +
           dataSql(inicio) + " 00:00:00' and '" + dataSql(fim) +
           " 23:59:59' group by movment.fornece_id, fornece.cgc order by data, movment.fornece_id";
}

class Sessao {
  public:
    explicit Sessao(const std::string& sqlMode) {
        testdb::configure(conn, kDb);
        executa("set session sql_mode = '" + sqlMode + "'");
    }
    void executa(const std::string& sql) {
        q.setSql(sql);
        q.execute();
    }
    // Every row over the fields as "a|b|c", in the order read or sorted.
    std::vector<std::string> linhas(const std::string& sql, const std::vector<std::string>& campos,
                                    bool ordena = true) {
        q.setSql(sql);
        q.open();
        return leitura(campos, ordena);
    }
    std::vector<std::string> leitura(const std::vector<std::string>& campos, bool ordena = true) {
        std::vector<std::string> out;
        for (q.first(); !q.eof(); q.next()) {
            std::string linha;
            for (const auto& c : campos) {
                if (!linha.empty()) linha += '|';
                linha += q.fieldText(c);
            }
            out.push_back(linha);
        }
        if (ordena) {
            std::sort(out.begin(), out.end());
        }
        return out;
    }
    // Names and kinds of the open result's columns.
    std::vector<std::string> colunas(const std::vector<std::string>& campos) const {
        std::vector<std::string> out;
        for (const auto& c : campos) {
            out.push_back(c + ":" + std::to_string(static_cast<int>(q.fieldKind(c))));
        }
        return out;
    }

    db::Connection conn;
    db::Query q{conn, "Temp"};
};

const std::vector<std::string> kColunasV = {"vendas", "produto_id", "data",  "barras",
                                            "qtde",   "menor",      "maior", "medio"};
const std::vector<std::string> kColunasLeitura = {
    "vendas", "produto_id", "data",      "barras", "qtde",         "menor",
    "maior",  "medio",      "preco_cad", "cgc",    "preco_entrada"};

class ComandosTest : public ::testing::TestWithParam<Modo> {
  protected:
    static void SetUpTestSuite() { testdb::recreateFarmacia(kDb); }
};

struct Periodo {
    const char* nome;
    QDate inicio, fim;
    std::int64_t filial;
};

const Periodo kPeriodos[] = {
    {"Jan-Feb 2013, branch 1", d(2013, 1, 1), d(2013, 2, 28), 1},
    {"Feb-May 2014, branch 1", d(2014, 2, 1), d(2014, 5, 31), 1},
    {"2010 to 2014, branch 1", d(2010, 1, 1), d(2014, 12, 31), 1},
    {"Jan 2013, branch 123", d(2013, 1, 1), d(2013, 1, 31), 123},
    {"Jan 2013, branch without sales", d(2013, 1, 1), d(2013, 1, 31), 2},
    // Both summaries in several months, across a year.
    {"Dec 2012 to Mar 2013, branch 1", d(2012, 12, 1), d(2013, 3, 31), 1},
};

// Row for row, column kinds and order included, as the statements they
// replace gave them.
TEST_P(ComandosTest, SameRowsInTheSameOrderAsBeforeTheSingleRead) {
    Sessao antes(GetParam().sqlMode);
    Sessao nova(GetParam().sqlMode);
    for (const auto& p : kPeriodos) {
        SCOPED_TRACE(p.nome);
        const auto comandos = vendasAnteriores(p.inicio, p.fim, p.filial);
        for (std::size_t i = 0; i + 1 < comandos.size(); ++i) {
            antes.executa(comandos[i]);
        }
        antes.linhas(comandos.back(), {});
        const auto vendasAntes = antes.leitura(kColunasLeitura, false);
        const auto colunasAntes = antes.colunas(kColunasLeitura);
        const auto camposAntes = antes.q.fieldCount();
        exportacao::AbreVendas(nova.q, p.inicio, p.fim, p.filial);
        EXPECT_EQ(nova.colunas(kColunasLeitura), colunasAntes);
        EXPECT_EQ(nova.q.fieldCount(), camposAntes);
        EXPECT_EQ(nova.leitura(kColunasLeitura, false), vendasAntes);

        const std::vector<std::string> colunasC = {"data", "Total", "cgc"};
        antes.linhas(hojeCompras(p.inicio, p.fim), {});
        const auto comprasAntes = antes.leitura(colunasC, false);
        const auto tiposAntes = antes.colunas(colunasC);
        exportacao::AbreCompras(nova.q, p.inicio, p.fim);
        EXPECT_EQ(nova.colunas(colunasC), tiposAntes);
        EXPECT_EQ(nova.q.fieldCount(), 3U);
        EXPECT_EQ(nova.leitura(colunasC, false), comprasAntes);
    }
    // A period changed between the two summaries: the purchases of the new one.
    exportacao::AbreVendas(nova.q, d(2013, 1, 1), d(2013, 2, 28), 1);
    antes.linhas(hojeCompras(d(2012, 12, 1), d(2013, 1, 31)), {});
    exportacao::AbreCompras(nova.q, d(2012, 12, 1), d(2013, 1, 31));
    EXPECT_EQ(nova.leitura({"data", "Total", "cgc"}, false),
              antes.leitura({"data", "Total", "cgc"}, false));
}

TEST_P(ComandosTest, SameRowsAsTheOldStatementsAndChosenValuesOneTheyCouldGive) {
    Sessao antiga("");
    Sessao nova(GetParam().sqlMode);
    for (const auto& p : kPeriodos) {
        SCOPED_TRACE(p.nome);
        for (const auto& sql : antigosVendas(p.inicio, p.fim, p.filial)) {
            antiga.executa(sql);
        }
        exportacao::AbreVendas(nova.q, p.inicio, p.fim, p.filial);
        const auto lidas = nova.leitura(kColunasLeitura, false);

        // v and e: the same rows apart from the values the old ones let the server pick.
        const std::string sqlV = "select * from v";
        EXPECT_EQ(nova.linhas(sqlV, kColunasV), antiga.linhas(sqlV, kColunasV));
        const std::string sqlE = "select produto_id, preco_entrada from e";
        EXPECT_EQ(nova.linhas(sqlE, {"produto_id", "preco_entrada"}),
                  antiga.linhas(sqlE, {"produto_id", "preco_entrada"}));

        // The reads: the same columns with the same kinds, the same rows.
        antiga.linhas(kAntigaLeitura, {});
        std::vector<std::string> semEscolha = kColunasV;
        semEscolha.push_back("preco_entrada");
        const auto antigas = antiga.leitura(semEscolha);
        exportacao::AbreVendas(nova.q, p.inicio, p.fim, p.filial);
        EXPECT_EQ(nova.colunas(kColunasLeitura), antiga.colunas(kColunasLeitura));
        EXPECT_EQ(nova.leitura(semEscolha), antigas);
        EXPECT_EQ(nova.q.fieldCount(), antiga.q.fieldCount());

        // In a fixed order: month text, bar code, product.
        auto ordenadas = lidas;
        std::sort(ordenadas.begin(), ordenadas.end(), [](const auto& a, const auto& b) {
            auto chave = [](const std::string& l) {
                std::vector<std::string> c;
                std::size_t i = 0;
                for (std::size_t j; (j = l.find('|', i)) != std::string::npos; i = j + 1) {
                    c.push_back(l.substr(i, j - i));
                }
                return std::make_tuple(c[2], c[3], std::stol(c[1]));
            };
            return chave(a) < chave(b);
        });
        EXPECT_EQ(lidas, ordenadas);

        // Every chosen value is one the old statements could have given.
        EXPECT_EQ(nova.linhas("select count(*) n from v where not exists (select 1 from movment "
                              "m where m.produto_id = v.produto_id and CONCAT(LPAD(MONTH("
                              "m.data_hora), 2, '0'), YEAR(m.data_hora)) = v.data and "
                              "m.oper in (2,3) and m.apagado <> 'S' and m.cancelado <> 'S' and "
                              "m.filial_id = " +
                                  std::to_string(p.filial) + " and m.preco_cad <=> v.preco_cad)",
                              {"n"}),
                  std::vector<std::string>{"0"});
        EXPECT_EQ(nova.linhas("select count(*) n from e where not exists (select 1 from movment "
                              "m join fornece f on m.fornece_id = f.fornece_id where m.produto_id "
                              "= e.produto_id and f.cgc <=> e.cgc)",
                              {"n"}),
                  std::vector<std::string>{"0"});

        // The purchases: the same suppliers and totals, in month order.
        antiga.linhas(antigoCompras(p.inicio, p.fim), {});
        const auto comprasAntigas = antiga.leitura({"total", "cgc"});
        const auto colunasAntigas = antiga.colunas({"data", "Total", "cgc"});
        exportacao::AbreCompras(nova.q, p.inicio, p.fim);
        EXPECT_EQ(nova.colunas({"data", "Total", "cgc"}), colunasAntigas);
        EXPECT_EQ(nova.leitura({"total", "cgc"}), comprasAntigas);
        const auto meses = nova.leitura({"data"}, false);
        EXPECT_TRUE(std::is_sorted(meses.begin(), meses.end()));
    }
}

// Where the old statements let the server pick, the rules of the choice.
TEST_P(ComandosTest, ChosenValues) {
    Sessao s(GetParam().sqlMode);
    exportacao::AbreVendas(s.q, d(2014, 2, 1), d(2014, 5, 31), 1);
    // Product 7: the lowest price (5.00) is supplier 40's, not the dearer 50's
    // that entered first. Product 8: 40 and 50 share 2.00, the smaller text wins.
    // preco_cad: the lowest of the month's movements. Product 10: its supplier
    // movements have no price; the smallest number of those suppliers.
    EXPECT_EQ(
        s.leitura({"data", "produto_id", "barras", "preco_cad", "cgc", "preco_entrada"}, false),
        (std::vector<std::string>{
            "032014|7|7890000000074|6.5|44.444.444/0001-44|5.00",
            "032014|8|7890000000081|3|33.333.333/0001-33|2.00",
            "032014|9|7890000000081|4||0.00",
            "032014|10|7890000000104|5|33.333.333/0001-33|0.00",
            "042014|8|7890000000081|3.1|33.333.333/0001-33|2.00",
        }));

    // One line per supplier for the whole period, dated by its earliest entry
    // counted: flagged entries of February neither count nor date; supplier 5
    // entered in May first, its earliest month is April.
    exportacao::AbreCompras(s.q, d(2014, 2, 1), d(2014, 5, 31));
    EXPECT_EQ(s.leitura({"data", "Total", "cgc"}, false),
              (std::vector<std::string>{"032014|60.00|44.444.444/0001-44",
                                        "032014|70.00|33.333.333/0001-33",
                                        "042014|5.10|55.555.555/0001-55"}));
}

// The export's lines in file order under each mode.
TEST_P(ComandosTest, LinesInFileOrder) {
    Sessao s(GetParam().sqlMode);
    exportacao::AbreVendas(s.q, d(2013, 1, 1), d(2013, 2, 28), 1);
    std::vector<std::string> rs;
    for (; !s.q.eof(); s.q.next()) {
        rs.push_back(exportacao::LinhaRS(s.q));
    }
    EXPECT_EQ(rs, esperado::linhasRS());
    exportacao::AbreCompras(s.q, d(2013, 1, 1), d(2013, 2, 28));
    std::vector<std::string> rc;
    for (; !s.q.eof(); s.q.next()) {
        rc.push_back(exportacao::LinhaRC(s.q));
    }
    EXPECT_EQ(rc, esperado::linhasRC());
}

// Only our own temporary tables: permanent tables of the same names stay, and
// the work tables are gone after the run.
TEST_P(ComandosTest, PermanentTablesOfTheSameNamesStay) {
    Sessao s(GetParam().sqlMode);
    exportacao::AbreVendas(s.q, d(2013, 1, 1), d(2013, 2, 28), 1);
    exportacao::AbreVendas(s.q, d(2013, 1, 1), d(2013, 2, 28), 1);
    EXPECT_EQ(s.linhas("select (select count(*) from ef) nf, (select count(*) from em) nm, "
                       "(select count(*) from w) nw",
                       {"nf", "nm", "nw"}),
              std::vector<std::string>{"1|1|6"});
    Sessao outra(GetParam().sqlMode);
    EXPECT_EQ(outra.linhas("select (select count(*) from v) nv, (select count(*) from e) ne, "
                           "(select count(*) from c) nc",
                           {"nv", "ne", "nc"}),
              std::vector<std::string>{"2|1|7"});
}

// Our session reads at READ COMMITTED (no locks on the management system's
// rows) unless a statement-format binary log would refuse the statements.
TEST_P(ComandosTest, ReadsWithoutLockingWhereTheBinaryLogAllows) {
    Sessao s(GetParam().sqlMode);
    exportacao::AbreVendas(s.q, d(2013, 1, 1), d(2013, 2, 28), 1);
    EXPECT_EQ(s.linhas("select @@tx_isolation n", {"n"}),
              std::vector<std::string>{"READ-COMMITTED"});
    struct Caso {
        exportacao::EstadoLog log;
        bool semTravas;
    };
    for (const Caso& c : {Caso{{"0", "STATEMENT", "1"}, true}, Caso{{"1", "STATEMENT", "1"}, false},
                          Caso{{"1", "statement", "1"}, false}, Caso{{"1", "STATEMENT", "0"}, true},
                          Caso{{"1", "MIXED", "1"}, true}, Caso{{"1", "ROW", "1"}, true}}) {
        EXPECT_EQ(exportacao::LeituraSemTravas(c.log), c.semTravas)
            << c.log.logBin << " " << c.log.formato << " " << c.log.sqlLogBin;
    }
}

// The login and the branch list under each mode, on a latin1 column and on a
// utf8mb4 one: the password is compared byte for byte in the column's own
// character set, whatever the connection's.
TEST_P(ComandosTest, LoginAndBranchList) {
    const std::string kUtf8 = testdb::own("quadrel_comandos_utf8");
    testdb::recreate(kUtf8,
                     "CREATE TABLE usuario (usuario_id int NOT NULL PRIMARY KEY, senha "
                     "varchar(40) CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci, apagado "
                     "char(1));\n"
                     "INSERT INTO usuario VALUES (12, 'segredo', 'N'), (18, _utf8mb4 "
                     "X'436166C3A9', 'N'), (17, _utf8mb4 X'E282AC75726F', 'N'), (13, 'segredo', "
                     "'S')");
    const struct {
        const char* nome;
        std::int64_t usuario;
        std::string senha;  // Windows-1252, as the window sends it
        bool ok;
    } casos[] = {
        {"plain", 12, "segredo", true},
        {"other letter case", 12, "SEGREDO", false},
        {"accented, as stored", 18, "Caf\xE9", true},
        {"accent left out", 18, "Cafe", false},
        {"accented capital", 18, "Caf\xC9", false},
        {"euro sign", 17, "\x80uro", true},
        {"statement characters", 15, "a\"b'c; --", true},
        {"deleted", 13, "segredo", false},
        {"NULL deletion flag", 14, "segredo", false},
        {"unknown user", 99, "segredo", false},
    };
    for (const std::string& db : {kDb, kUtf8}) {
        Sessao s(GetParam().sqlMode);
        s.executa("use " + db);
        for (const auto& c : casos) {
            // The utf8mb4 table has no users 14 and 15.
            if (db == kUtf8 && (c.usuario == 14 || c.usuario == 15)) continue;
            SCOPED_TRACE(db + ": " + c.nome);
            EXPECT_EQ(exportacao::UsuarioValido(s.q, c.usuario, c.senha), c.ok);
        }
    }

    Sessao s(GetParam().sqlMode);
    std::vector<std::string> filiais;
    for (const auto& f : exportacao::Filiais(s.q)) {
        filiais.push_back(std::to_string(f.numero) + " " + f.nome);
    }
    EXPECT_EQ(filiais, (std::vector<std::string>{"1 Loja Centro",
                                                 "12 Farm\xE1"
                                                 "cia Sul",
                                                 "123 Filial 123", "1234 Filial Quatro Digitos"}));
}

INSTANTIATE_TEST_SUITE_P(Modos, ComandosTest, ::testing::ValuesIn(kModos),
                         [](const auto& info) { return std::string(info.param.nome); });

// A work table the memory engine cannot hold (here a TEXT column) is made with
// the server's own engine: the same lines, no error.
TEST(TabelasDeTrabalho, FallBackToTheServersEngine) {
    const std::string banco = kDb + "_texto";
    testdb::recreateFarmacia(banco);
    testdb::run(banco, "ALTER TABLE fornece MODIFY cgc text");
    db::Connection conn;
    testdb::configure(conn, banco);
    db::Query q(conn, "Temp");
    EXPECT_EQ(exportadas::Linhas(q), exportadas::Esperadas());
    q.setSql("show create table c");
    q.open();
    EXPECT_EQ(q.fieldText("Create Table").find("MEMORY"), std::string::npos);
    testdb::run({}, "DROP DATABASE `" + banco + "`");
}

// The reason for all this: the old statements are refused in MySQL 8's mode.
TEST(ComandosAntigos, RefusedUnderOnlyFullGroupBy) {
    testdb::recreateFarmacia(kDb);
    Sessao s(kMysql8);
    const auto antigos = antigosVendas(d(2013, 1, 1), d(2013, 2, 28), 1);
    s.executa(antigos[0]);
    s.q.setSql(antigos[1]);
    EXPECT_THROW(s.q.execute(), db::Error);
}

// The test support's table of modes reaches the session.
TEST(ModoDoServidor, FromTheEnvironment) {
    const char* antes = std::getenv("QUADREL_TEST_SQL_MODE");
    const std::string salvo = antes != nullptr ? antes : "";
    qputenv("QUADREL_TEST_SQL_MODE", "ANSI_QUOTES,ONLY_FULL_GROUP_BY");
    db::Connection c;
    testdb::configure(c);
    db::Query q(c);
    q.setSql("select @@session.sql_mode m");
    q.open();
    EXPECT_EQ(q.fieldText("m"), "ANSI_QUOTES,ONLY_FULL_GROUP_BY");
    if (antes != nullptr) {
        qputenv("QUADREL_TEST_SQL_MODE", salvo.c_str());
    } else {
        qunsetenv("QUADREL_TEST_SQL_MODE");
    }
}

}  // namespace
