// The movements read as the server sends them, the supplier prices grouped
// beside them: a connection lost at any byte of those answers is an error, a
// stop while they are read ends the run; neither writes a file nor touches
// the earlier pair, and the next run works.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string_view>
#include <thread>

#include "db/Conexao.h"
#include "db/Consulta.h"
#include "db/Erro.h"
#include "export/Comandos.h"
#include "export/Execucao.h"
#include "export/Parada.h"
#include "export/Salvamento.h"
#include "support/Esperado.h"
#include "support/Retransmissor.h"
#include "support/TestDb.h"

namespace {

using exportacao::Resultado;

// The larger database of the stop test takes its name from this one.
const std::string kDb = testdb::own("quadrel_leitura_continua_test");

QByteArray ler(const QString& nome) {
    QFile f(nome);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The exact bytes a saved file must hold: CR LF after each line, the last included, and nothing at
// all for an empty list. Bytes above 127 are copied without conversion.
QByteArray conteudo(const std::vector<std::string>& linhas) {
    QByteArray out;
    for (const auto& l : linhas) out += QByteArray::fromStdString(l) + "\r\n";
    return out;
}

class LeituraContinua : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { testdb::recreateFarmacia(kDb); }
    // The slash is needed because folder and file name are simply joined. Each test has its own
    // folder, since dir is a member of the fixture.
    void SetUp() override { pasta = dir.path() + "/"; }

    // Period and branch are those behind the expected lines in esperado, and the code "123" gives
    // the names RS123.txt and RC123.txt used below.
    exportacao::Pedido pedido() const {
        return {QDate(2013, 1, 1), QDate(2013, 2, 28), 1, pasta, "123"};
    }
    void parAnterior() {
        // Texts that no export produces, so even a partial overwrite would be noticed. A
        // successful run replaces this pair, so each case has to write it again.
        exportacao::SalvaArquivos(pasta + "RS123.txt", {"rs anterior"}, pasta + "RC123.txt",
                                  {"rc anterior"});
    }
    void parAnteriorIntacto() {
        // The exact list, hidden files included, also rules out a temporary file left behind by
        // the interrupted run.
        EXPECT_EQ(QDir(pasta).entryList(QDir::Files | QDir::Hidden, QDir::Name),
                  (QStringList{"RC123.txt", "RS123.txt"}));
        EXPECT_EQ(ler(pasta + "RS123.txt"), "rs anterior\r\n");
        EXPECT_EQ(ler(pasta + "RC123.txt"), "rc anterior\r\n");
    }
    // Takes the connection of the run that has just failed or stopped, so it also checks that the
    // connection can be used again. It overwrites the earlier pair and must come after
    // parAnteriorIntacto.
    void proximaFunciona(db::Connection& conn) {
        db::Query temp(conn, "Temp");
        exportacao::Observador o;
        EXPECT_EQ(exportacao::Executa(conn, temp, pedido(), o).resultado, Resultado::Gravado);
        EXPECT_EQ(ler(pasta + "RS123.txt"), conteudo(esperado::linhasRS()));
        EXPECT_EQ(ler(pasta + "RC123.txt"), conteudo(esperado::linhasRC()));
    }
    // A connection through the relay.
    static void pelaRede(db::Connection& conn, const Retransmissor& rede) {
        testdb::configure(conn, kDb);
        // Set after configure, so that the relay's address is the one that stands.
        conn.setHost("127.0.0.1");
        conn.setPort(rede.porta());
    }

    QTemporaryDir dir;
    QString pasta;
};

// Stops when asked to, as the window's Cancel and the time limit do.
class Pedido : public exportacao::Observador {
  public:
    // This is the observer handed to Executa, not exportacao::Pedido, the request that pedido()
    // builds.
    explicit Pedido(db::Connection& conn) : parada_(conn) {}
    void Pede() {
        // The flag goes up before the wait is interrupted, so a run woken by parada_ already finds
        // Parar() true and can end as stopped rather than as a lost connection.
        parar_ = true;
        parada_.Pede();
    }
    bool Parar() override { return parar_; }

  private:
    // Atomic because Pede is called from a second thread while the run reads the flag on its own.
    std::atomic<bool> parar_ = false;
    exportacao::Parada parada_;
};

TEST_F(LeituraContinua, ConnectionLostAtAnyByteIsAnError) {
    std::size_t total = 0;
    {
        // Port 0 leaves the choice of a free port to the system; pelaRede then asks the relay
        // which one it got.
        Retransmissor rede("127.0.0.1", 0, testdb::host(), testdb::port());
        rede.gravaAoVer(exportacao::kMarcaMovimentos);
        db::Connection conn;
        pelaRede(conn, rede);
        proximaFunciona(conn);
        // The length of a complete answer, measured on a run that works, from which the cut
        // positions below are derived.
        total = rede.gravado().size();
        // Above 100 bytes, the cuts at 20, total / 2 and total - 3 are distinct and in rising
        // order; for 200 they would be 20, 100 and 197.
        ASSERT_GT(total, 100U);
    }
    // In the streamed movements, and in the answer to the supplier prices'
    // own session.
    const struct {
        const char* marca;
        std::size_t bytes;
    } cortes[] = {{exportacao::kMarcaMovimentos, 20},
                  {exportacao::kMarcaMovimentos, total / 2},
                  {exportacao::kMarcaMovimentos, total - 3},
                  {exportacao::kMarcaPrecosFornecedores, 3}};
    for (const auto& c : cortes) {
        SCOPED_TRACE(std::string(c.marca) + " " + std::to_string(c.bytes));
        parAnterior();
        Retransmissor rede("127.0.0.1", 0, testdb::host(), testdb::port());
        rede.cortaAoVer(c.marca, c.bytes);
        db::Connection conn;
        pelaRede(conn, rede);
        db::Query temp(conn, "Temp");
        exportacao::Observador o;
        try {
            exportacao::Executa(conn, temp, pedido(), o);
            ADD_FAILURE() << "no error";
        } catch (const db::Error& e) {
            EXPECT_EQ(db::kindOf(e), db::ErrorKind::Unreachable) << e.what();
        }
        // Shows that the relay really made the cut, so the error above is not due to something
        // else.
        EXPECT_TRUE(rede.cortou());
        parAnteriorIntacto();
        // Uses the same relay and connection: after its one cut, the relay has to let the same
        // statement through.
        proximaFunciona(conn);
    }
}

// Where a result's column definitions end in a recorded answer: after the
// column count's packet, one packet a column, and the end-of-columns packet
// when the server sends one.
std::size_t fimDasColunas(const std::string& resposta) {
    std::size_t pos = 0;
    // Reads one packet of the MySQL protocol: three length bytes, lowest first, one sequence byte,
    // then the content. From 01 00 00 01 02 it returns the single byte 02 and moves pos by 5. With
    // less than a header left it returns an empty view and pos stays.
    const auto pacote = [&]() -> std::string_view {
        if (pos + 4 > resposta.size()) {
            return {};
        }
        // Through unsigned char, since a length byte above 127 would otherwise become negative
        // where char is signed.
        const auto b = [&](std::size_t i) { return static_cast<unsigned char>(resposta[pos + i]); };
        const std::size_t n = b(0) | (b(1) << 8U) | (b(2) << 16U);
        // The content is limited to what was recorded, but pos still advances by the full length,
        // so the next call finds nothing left.
        const std::string_view out(resposta.data() + pos + 4,
                                   std::min(n, resposta.size() - pos - 4));
        pos += 4 + n;
        return out;
    };
    const std::string_view contagem = pacote();
    // From 0xfb on, the first byte is no longer a plain one-byte column count; 0xff, for one,
    // marks an error. The 0 returned here makes the caller's assertion fail.
    if (contagem.empty() || static_cast<unsigned char>(contagem[0]) >= 0xfb) {
        return 0;
    }
    for (unsigned i = 0; i < static_cast<unsigned char>(contagem[0]); ++i) {
        pacote();
    }
    const std::size_t antes = pos;
    const std::string_view fim = pacote();
    // An end-of-columns packet starts with 0xfe and is shorter than 9 bytes. Anything else already
    // belongs to the rows, so pos goes back to before it.
    if (fim.empty() || static_cast<unsigned char>(fim[0]) != 0xfe || fim.size() >= 9) {
        pos = antes;
    }
    return pos;
}

// A result read whole before its rows are used (not streamed): lost after its
// column definitions, or in its first row, it is an error, never an empty
// result.
TEST_F(LeituraContinua, StoredResultCutAfterItsColumnsIsAnError) {
    // The marker is part of the statement itself, which is how the relay recognises the answer to
    // record or cut.
    const std::string sql = "select 'corte_guardado' marca, 2 dois";
    std::string resposta;
    {
        Retransmissor rede("127.0.0.1", 0, testdb::host(), testdb::port());
        rede.gravaAoVer("corte_guardado");
        db::Connection conn;
        pelaRede(conn, rede);
        db::Query q(conn);
        q.setSql(sql);
        q.open();
        ASSERT_EQ(q.fieldText("dois"), "2");
        resposta = rede.gravado();
    }
    const std::size_t colunas = fimDasColunas(resposta);
    ASSERT_GT(colunas, 0U);
    // Makes sure that both cuts fall inside the recorded answer.
    ASSERT_LT(colunas + 4, resposta.size());
    // The first cut leaves the columns complete and not one byte of a row, the case most easily
    // taken for an empty result. Four bytes later, the first row's header has arrived without its
    // content.
    for (const std::size_t bytes : {colunas, colunas + 4}) {
        SCOPED_TRACE(bytes);
        Retransmissor rede("127.0.0.1", 0, testdb::host(), testdb::port());
        rede.cortaAoVer("corte_guardado", bytes);
        db::Connection conn;
        pelaRede(conn, rede);
        db::Query q(conn);
        q.setSql(sql);
        try {
            q.open();
            ADD_FAILURE() << "no error; rows: " << (q.eof() ? "none" : q.fieldText("dois"));
        } catch (const db::Error& e) {
            EXPECT_EQ(db::kindOf(e), db::ErrorKind::Unreachable) << e.what();
        }
        EXPECT_TRUE(rede.cortou());
    }
}

// The stop while the program waits for the movements (or for the supplier
// prices, on their own session) from a server gone silent, and while they
// arrive from one that answers.
TEST_F(LeituraContinua, StopDuringTheReadEndsTheRun) {
    for (const char* marca : {exportacao::kMarcaMovimentos, exportacao::kMarcaPrecosFornecedores}) {
        SCOPED_TRACE(marca);
        parAnterior();
        Retransmissor rede("127.0.0.1", 0, testdb::host(), testdb::port());
        rede.silenciaAoVer(marca);
        db::Connection conn;
        pelaRede(conn, rede);
        db::Query temp(conn, "Temp");
        Pedido o(conn);
        // Waits until the relay withholds the answer, then 100 ms more so that the run is blocked
        // in its read when the stop comes.
        std::thread pede([&] {
            while (!rede.silencioso()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            o.Pede();
        });
        const auto inicio = std::chrono::steady_clock::now();
        const auto r = exportacao::Executa(conn, temp, pedido(), o);
        pede.join();
        EXPECT_EQ(r.resultado, Resultado::Parado);
        // No answer is coming, so the run has to end through the stop and not by finishing its
        // read.
        EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(5));
        parAnteriorIntacto();
        // The relay must pass data again before the next run, which sends the same statement.
        rede.retoma();
        proximaFunciona(conn);
    }

    // Enough movements that the read is seen under way.
    const std::string grande = kDb + "_grande";
    testdb::recreateFarmacia(grande);
    // Six digits with g.d below 4 give n from 0 to 399999, so 400,000 sales. They spread over
    // products 1 to 9 and, with n % 50 days, from 1 January to 19 February, all inside the
    // requested period.
    testdb::run(grande,
                "CREATE TABLE dig (d int);\n"
                "INSERT INTO dig VALUES (0),(1),(2),(3),(4),(5),(6),(7),(8),(9);\n"
                "INSERT INTO movment (produto_id, data_hora, quanti_uni, preco_unit, preco_cad, "
                "oper, apagado, cancelado, filial_id, fornece_id, valor_tot) SELECT 1 + n % 9, "
                "'2013-01-01' + INTERVAL n % 50 DAY, 1, n % 100, 1, 2, 'N', 'N', 1, 0, 1 FROM "
                "(SELECT a.d + 10 * b.d + 100 * c.d + 1000 * e.d + 10000 * f.d + 100000 * g.d n "
                "FROM dig a, dig b, dig c, dig e, dig f, dig g WHERE g.d < 4) s");
    parAnterior();
    db::Connection conn;
    testdb::configure(conn, grande);
    db::Query temp(conn, "Temp");
    Pedido o(conn);
    std::atomic<bool> visto = false;
    std::thread pede([&] {
        db::Connection espia;
        testdb::configure(espia, grande);
        db::Query q(espia);
        // The number of tries is limited and the stop is requested even if the statement was never
        // seen, so the run still ends and the check on visto reports it.
        for (int i = 0; i < 2000 && !visto; ++i) {
            // Filtered by the run's own connection id, because this query contains the marker too
            // and would otherwise find itself.
            q.setSql("select count(*) n from information_schema.processlist where id = " +
                     std::to_string(conn.threadId()) + " and info like '%" +
                     exportacao::kMarcaMovimentos + "%'");
            q.open();
            visto = q.fieldText("n") != "0";
        }
        o.Pede();
    });
    const auto inicio = std::chrono::steady_clock::now();
    const auto r = exportacao::Executa(conn, temp, pedido(), o);
    pede.join();
    EXPECT_TRUE(visto);
    EXPECT_EQ(r.resultado, Resultado::Parado);
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(20));
    parAnteriorIntacto();
    testdb::run({}, "DROP DATABASE `" + grande + "`");
}

}  // namespace
