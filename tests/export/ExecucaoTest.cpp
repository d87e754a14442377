// The one export run without a window: a scripted observer stops it at each
// point where a front end can, and the outcomes every front end relies on.
#include "export/Execucao.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "db/Conexao.h"
#include "db/Consulta.h"
#include "db/Erro.h"
#include "export/Parada.h"
#include "export/Salvamento.h"
#include "support/Arquivos.h"
#include "support/Esperado.h"
#include "support/TestDb.h"

namespace {

using exportacao::Fase;
using exportacao::Resultado;

const std::string kDb = testdb::own("quadrel_execucao_test");

QByteArray conteudo(const std::vector<std::string>& linhas) {
    QByteArray out;
    for (const auto& l : linhas) out += QByteArray::fromStdString(l) + "\r\n";
    return out;
}

// A second session that watches ours and holds a table.
class Outra {
  public:
    explicit Outra(const std::string& db) { testdb::configure(c_, db); }
    void sql(const std::string& s) {
        q_.setSql(s);
        q_.execute();
    }
    // The session (0: any of the database's) waits for a table that this one holds.
    bool retida(unsigned long id) {
        q_.setSql("select count(*) n from information_schema.processlist where " +
                  (id != 0 ? "id = " + std::to_string(id) : "db = '" + kDb + "'") +
                  " and state like 'Waiting for table%'");
        q_.open();
        return q_.fieldText("n") != "0";
    }

  private:
    db::Connection c_;
    db::Query q_{c_};
};

enum class Ponto {
    Nenhum,
    NaVenda,    // while the run's session waits for a table
    NosPrecos,  // while the supplier prices' own session does
    AntesDaPrimeiraRS,
    AntesDaUltimaRS,
    AntesDaPrimeiraRC,
    DepoisDaUltimaRC,
};

// Stops the run at one point, as the window's Cancel or the command line's
// time limit would, and records what the run showed.
class Roteiro : public exportacao::Observador {
  public:
    Roteiro(db::Connection& conexao, Ponto ponto) : conexao_(conexao), ponto_(ponto), trava_(kDb) {
        intervalo = std::chrono::milliseconds(0);
    }
    ~Roteiro() override { trava_.sql("UNLOCK TABLES"); }

    void Trabalha(const std::function<void()>& trabalho) override {
        const bool precos = ponto_ == Ponto::NosPrecos;
        if ((ponto_ != Ponto::NaVenda && !precos) || fase_ != Fase::Processando) {
            trabalho();
            return;
        }
        // The period's read needs the movements; the supplier prices, the suppliers too.
        trava_.sql(precos ? "LOCK TABLES fornece WRITE" : "LOCK TABLES movment WRITE");
        std::thread pede([this, precos] {
            Outra espia(kDb);
            for (int i = 0; i < 1000 && !espia.retida(precos ? 0 : conexao_.threadId()); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            parar_ = true;
            parada_.Pede();
        });
        try {
            trabalho();
        } catch (...) {
            pede.join();
            throw;
        }
        pede.join();
    }
    void Inicio(Fase fase) override {
        fase_ = fase;
        fases.push_back(fase);
        chamadas_ = 0;
    }
    void Total(std::size_t linhas) override {
        total_ = linhas;
        progresso.push_back(0);
    }
    void Progresso(std::size_t feitas) override { progresso.back() = feitas; }
    bool Parar() override {
        const std::size_t k = chamadas_++;
        // RS: asked before each row. RC: after the statement, before each row, after the last.
        const bool agora =
            (ponto_ == Ponto::AntesDaPrimeiraRS && fase_ == Fase::GerandoRS && k == 0) ||
            (ponto_ == Ponto::AntesDaUltimaRS && fase_ == Fase::GerandoRS && k + 1 == total_) ||
            (ponto_ == Ponto::AntesDaPrimeiraRC && fase_ == Fase::GerandoRC && k == 1) ||
            (ponto_ == Ponto::DepoisDaUltimaRC && fase_ == Fase::GerandoRC && k == total_ + 1);
        if (agora) parar_ = true;
        return parar_;
    }

    std::vector<Fase> fases;
    std::vector<std::size_t> progresso;

  private:
    db::Connection& conexao_;
    Ponto ponto_;
    Outra trava_;
    exportacao::Parada parada_{conexao_};
    Fase fase_ = Fase::Processando;
    std::size_t chamadas_ = 0;
    std::size_t total_ = 0;
    std::atomic<bool> parar_ = false;
};

class ExecucaoTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { testdb::recreateFarmacia(kDb); }
    void SetUp() override {
        testdb::configure(conn, kDb);
        pasta = dir.path() + "/";
    }

    exportacao::Pedido pedido(std::int64_t filial = 1) {
        return {QDate(2013, 1, 1), QDate(2013, 2, 28), filial, pasta, "123"};
    }
    // The pair of an earlier run, which nothing but a success may change.
    void parAnterior() {
        exportacao::SalvaArquivos(pasta + "RS123.txt", {"rs anterior"}, pasta + "RC123.txt",
                                  {"rc anterior"});
    }
    void parAnteriorIntacto() {
        EXPECT_EQ(EntradasDe(pasta), (QStringList{"RC123.txt", "RS123.txt"}));
        EXPECT_EQ(LeArquivo(pasta + "RS123.txt"), "rs anterior\r\n");
        EXPECT_EQ(LeArquivo(pasta + "RC123.txt"), "rc anterior\r\n");
    }

    db::Connection conn;
    db::Query temp{conn, "Temp"};
    QTemporaryDir dir;
    QString pasta;
};

TEST_F(ExecucaoTest, StopAtEachPointWritesNothing) {
    const struct {
        const char* nome;
        Ponto ponto;
    } casos[] = {
        {"in the sales statements", Ponto::NaVenda},
        {"in the supplier prices", Ponto::NosPrecos},
        {"before the first RS line", Ponto::AntesDaPrimeiraRS},
        {"before the last RS line", Ponto::AntesDaUltimaRS},
        {"before the first RC line", Ponto::AntesDaPrimeiraRC},
        {"after the last RC line", Ponto::DepoisDaUltimaRC},
    };
    parAnterior();
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        const auto inicio = std::chrono::steady_clock::now();
        {
            Roteiro roteiro(conn, c.ponto);
            const auto r = exportacao::Executa(conn, temp, pedido(), roteiro);
            EXPECT_EQ(r.resultado, Resultado::Parado);
            EXPECT_EQ(r.linhasRS, 0u);
            EXPECT_TRUE(r.nomeRS.isEmpty());
        }
        EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(10));
        parAnteriorIntacto();
    }
    // The session (made again when a stop had to abandon it) serves the next run.
    Roteiro segue(conn, Ponto::Nenhum);
    EXPECT_EQ(exportacao::Executa(conn, temp, pedido(), segue).resultado, Resultado::Gravado);
    EXPECT_EQ(LeArquivo(pasta + "RS123.txt"), conteudo(esperado::linhasRS()));
}

TEST_F(ExecucaoTest, SuccessNoDataAndTheGauge) {
    Roteiro roteiro(conn, Ponto::Nenhum);
    const auto r = exportacao::Executa(conn, temp, pedido(), roteiro);
    EXPECT_EQ(r.resultado, Resultado::Gravado);
    EXPECT_EQ(conn.compressed(), testdb::compressed());
    EXPECT_EQ(r.nomeRS, pasta + "RS123.txt");
    EXPECT_EQ(r.nomeRC, pasta + "RC123.txt");
    EXPECT_EQ(r.linhasRS, esperado::linhasRS().size());
    EXPECT_EQ(r.linhasRC, esperado::linhasRC().size());
    EXPECT_EQ(LeArquivo(r.nomeRS), conteudo(esperado::linhasRS()));
    EXPECT_EQ(LeArquivo(r.nomeRC), conteudo(esperado::linhasRC()));
    EXPECT_EQ(roteiro.fases,
              (std::vector<Fase>{Fase::Processando, Fase::GerandoRS, Fase::GerandoRC}));
    // The gauge ends each phase full.
    EXPECT_EQ(roteiro.progresso,
              (std::vector<std::size_t>{esperado::linhasRS().size(), esperado::linhasRC().size()}));

    QTemporaryDir vazio;
    Roteiro semDados(conn, Ponto::Nenhum);
    const auto n = exportacao::Executa(
        conn, temp, {QDate(2013, 1, 1), QDate(2013, 1, 31), 2, vazio.path() + "/", "9"}, semDados);
    EXPECT_EQ(n.resultado, Resultado::SemDados);
    EXPECT_EQ(semDados.fases, std::vector<Fase>{Fase::Processando});
    EXPECT_TRUE(EntradasDe(vazio.path()).isEmpty());
}

// With the gauge turned every 15 ms, a small run still ends each phase full.
TEST_F(ExecucaoTest, ThrottledGaugeEndsFull) {
    struct Contador : exportacao::Observador {
        std::vector<std::size_t> ultimos;
        int chamadas = 0;
        void Total(std::size_t) override { ultimos.push_back(0); }
        void Progresso(std::size_t feitas) override {
            ++chamadas;
            ultimos.back() = feitas;
        }
    } contador;
    ASSERT_EQ(contador.intervalo, std::chrono::milliseconds(15));
    EXPECT_EQ(exportacao::Executa(conn, temp, pedido(), contador).resultado, Resultado::Gravado);
    EXPECT_EQ(contador.ultimos,
              (std::vector<std::size_t>{esperado::linhasRS().size(), esperado::linhasRC().size()}));
    EXPECT_LE(contador.chamadas, 4);
}

TEST_F(ExecucaoTest, ErrorsAreTypedAndLeaveTheEarlierPair) {
    parAnterior();
    {
        const std::string semProduto = testdb::own("quadrel_execucao_sem_produto");
        testdb::recreateFarmacia(semProduto);
        testdb::run(semProduto, "DROP TABLE produto");
        db::Connection outra;
        testdb::configure(outra, semProduto);
        db::Query q(outra);
        exportacao::Observador o;
        EXPECT_THROW(exportacao::Executa(outra, q, pedido(), o), db::Error);
        parAnteriorIntacto();
    }
    // RC's name taken by a folder: saving fails, RS stays the earlier one too.
    ASSERT_TRUE(QFile::remove(pasta + "RC123.txt"));
    ASSERT_TRUE(QDir(pasta).mkdir("RC123.txt"));
    exportacao::Observador o;
    EXPECT_THROW(exportacao::Executa(conn, temp, pedido(), o), exportacao::ErroArquivo);
    EXPECT_EQ(EntradasDe(pasta), (QStringList{"RC123.txt", "RS123.txt"}));
    EXPECT_EQ(LeArquivo(pasta + "RS123.txt"), "rs anterior\r\n");
}

// The run's connection gone since the last run (killed while idle, as a
// server restarted or one that drops idle sessions does): made again once,
// the same files.
TEST_F(ExecucaoTest, ConnectionGoneSinceTheLastRunIsMadeAgain) {
    exportacao::Observador o;
    ASSERT_EQ(exportacao::Executa(conn, temp, pedido(), o).resultado, Resultado::Gravado);
    const unsigned long antes = conn.threadId();
    testdb::run({}, "KILL CONNECTION " + std::to_string(antes));
    const auto r = exportacao::Executa(conn, temp, pedido(), o);
    EXPECT_EQ(r.resultado, Resultado::Gravado);
    EXPECT_NE(conn.threadId(), antes);
    EXPECT_EQ(LeArquivo(r.nomeRS), conteudo(esperado::linhasRS()));
    EXPECT_EQ(LeArquivo(r.nomeRC), conteudo(esperado::linhasRC()));
}

// An account the server allows one session only: the supplier prices are
// grouped on the run's own session, after the period, with the same files.
TEST_F(ExecucaoTest, OneSessionOnlyGivesTheSameFiles) {
    // The program's own account: its compressed run may be at it at once.
    const std::string conta = testdb::own("uma_sessao");
    testdb::run(kDb, "DROP USER IF EXISTS '" + conta + "'@'%';\nCREATE USER '" + conta +
                         "'@'%' IDENTIFIED BY 'uma#1' WITH MAX_USER_CONNECTIONS 1;\n"
                         "GRANT SELECT, CREATE TEMPORARY TABLES ON " +
                         kDb + ".* TO '" + conta + "'@'%'");
    db::Connection uma;
    testdb::configure(uma, kDb);
    uma.setUser(conta);
    uma.setPassword("uma#1");
    db::Query q(uma);
    exportacao::Observador o;
    const auto r = exportacao::Executa(uma, q, pedido(), o);
    EXPECT_EQ(r.resultado, Resultado::Gravado);
    EXPECT_EQ(LeArquivo(r.nomeRS), conteudo(esperado::linhasRS()));
    EXPECT_EQ(LeArquivo(r.nomeRC), conteudo(esperado::linhasRC()));
    // The second session was refused, not missed.
    db::Connection outra;
    testdb::configure(outra, kDb);
    outra.setUser(conta);
    outra.setPassword("uma#1");
    EXPECT_THROW(outra.connect(), db::Error);
    uma.disconnect();
    testdb::run({}, "DROP USER '" + conta + "'@'%'");
}

// Two products share a bar code and the higher-numbered one was recorded
// first: the lower product number still comes first in RS.
TEST_F(ExecucaoTest, SharedBarCodeOrderedByProduct) {
    const std::string db = testdb::own("quadrel_execucao_barras");
    testdb::recreate(db,
                     "CREATE TABLE produto (produto_id int NOT NULL PRIMARY KEY, barras "
                     "varchar(20));\n"
                     "INSERT INTO produto VALUES (21, '7890000000999'), (20, '7890000000999');\n"
                     "CREATE TABLE fornece (fornece_id int NOT NULL PRIMARY KEY, cgc "
                     "varchar(20));\n"
                     "CREATE TABLE movment (numlanc int NOT NULL AUTO_INCREMENT PRIMARY KEY, "
                     "produto_id int, data_hora datetime, quanti_uni decimal(10,3), preco_unit "
                     "decimal(10,2), preco_cad decimal(10,2), oper int, apagado char(1), "
                     "cancelado char(1), filial_id int, fornece_id int, valor_tot "
                     "decimal(10,2));\n"
                     "INSERT INTO movment (produto_id, data_hora, quanti_uni, preco_unit, "
                     "preco_cad, oper, apagado, cancelado, filial_id, fornece_id, valor_tot) "
                     "VALUES (21, '2013-01-05 10:00:00', 7, 1.00, 1.00, 2, 'N', 'N', 1, 0, 7), "
                     "(20, '2013-01-06 10:00:00', 3, 1.00, 1.00, 2, 'N', 'N', 1, 0, 3)");
    db::Connection c;
    testdb::configure(c, db);
    db::Query q(c);
    exportacao::Observador o;
    const auto r = exportacao::Executa(c, q, pedido(), o);
    ASSERT_EQ(r.resultado, Resultado::Gravado);
    const QList<QByteArray> linhas = LeArquivo(r.nomeRS).split('\n');
    ASSERT_EQ(linhas.size(), 3);
    EXPECT_EQ(linhas[0].mid(19, 10), "0000000003");
    EXPECT_EQ(linhas[1].mid(19, 10), "0000000007");
}

}  // namespace
