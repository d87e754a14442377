#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QTimer>
#include <QtTest>

#include "Harness.h"
#include "db/Conexao.h"
#include "db/Consulta.h"
#include "export/Comandos.h"
#include "export/Registro.h"
#include "support/Arquivos.h"
#include "support/Retransmissor.h"
#include "support/ServidorProprio.h"

namespace {

const std::string kDb = testdb::own("quadrel_conexao_test");
// Where the test's relay listens, beside the test server.
const char* const kRede = testdb::address(1);

// What happens while the window runs: each step waits for its condition,
// checked every few milliseconds by a timer of the window's event loop, and
// then acts once. Steps only advance while that loop turns.
class Passos : public QObject {
  public:
    struct Passo {
        std::function<bool()> quando;
        std::function<void()> faz;
    };
    explicit Passos(std::vector<Passo> passos, int intervalo = 5) : passos_(std::move(passos)) {
        timer_.setInterval(intervalo);
        connect(&timer_, &QTimer::timeout, this, [this] {
            if (i_ < passos_.size() && passos_[i_].quando()) {
                passos_[i_++].faz();
            }
        });
        timer_.start();
    }
    std::size_t feitos() const { return i_; }

  private:
    QTimer timer_;
    std::vector<Passo> passos_;
    std::size_t i_ = 0;
};

// A second session on the shared test server: holds tables and reads the
// process list.
class Sessao {
  public:
    explicit Sessao(const std::string& db, const std::string& host = testdb::host()) {
        testdb::configure(conexao_, db);
        conexao_.setHost(host);
        conexao_.connect();
    }
    void sql(const std::string& s) {
        q_.setSql(s);
        q_.execute();
    }
    long contagem(const std::string& s) {
        q_.setSql(s);
        q_.open();
        return std::stol(q_.fieldText("n"));
    }
    // The window's session waits for a table that this one holds.
    bool janelaRetida(const TDM& dm) {
        return contagem("select count(*) n from information_schema.processlist where id = " +
                        std::to_string(dm.Conexao.threadId()) +
                        " and state like 'Waiting for table%'") > 0;
    }

  private:
    db::Connection conexao_;
    db::Query q_{conexao_};
};

bool cursorDeEspera() {
    return QApplication::overrideCursor() != nullptr &&
           QApplication::overrideCursor()->shape() == Qt::WaitCursor;
}

}  // namespace

class ConexaoTest : public QObject, private Preparada {
    Q_OBJECT

    std::unique_ptr<ServidorProprio> proprio;

    // Logged in on host, folder, code, branch 1 and January-February 2013 chosen.
    void prepara(const QByteArray& host = QByteArray::fromStdString(testdb::host())) {
        Preparada::prepara(kDb, host);
    }

    void escolhe() { escolheSelecao(*w, pasta()); }

    void verificaOcioso(bool exportarHabilitado) {
        QCOMPARE(w->EstadoAtual(), TQuadrel::Estado::Ocioso);
        QCOMPARE(w->Gauge1->Progress(), 0);
        QCOMPARE(w->lblDescricao->text(), QString());
        QCOMPARE(w->cmdExportar->isEnabled(), exportarHabilitado);
        QVERIFY(!w->EmExecucao());
        QVERIFY(QApplication::overrideCursor() == nullptr);
    }

    void verificaArquivos() {
        QCOMPARE(ArquivosDe(pasta()), (QStringList{"RC123.txt", "RS123.txt"}));
        QFile rs(pasta() + "RS123.txt");
        QVERIFY(rs.open(QIODevice::ReadOnly));
        QCOMPARE(rs.readAll().count("\r\n"), 6);
    }

  private slots:
    void initTestCase() {
        testdb::recreateFarmacia(kDb);
        proprio = std::make_unique<ServidorProprio>();
        QVERIFY2(proprio->erro().isEmpty(), qPrintable(proprio->erro()));
        QVERIFY(proprio->farmacia(kDb));
    }
    void cleanupTestCase() { proprio.reset(); }
    void cleanup() {
        w.reset();
        roteiro.reset();
        amb.reset();
        QVERIFY2(proprio->inicia(), qPrintable(proprio->erro()));
    }

    void heldStatement_data() {
        QTest::addColumn<bool>("sim");
        QTest::addColumn<int>("vezes");
        QTest::newRow("building the summary, Cancel, Yes: stopped on the server") << true << 1;
        QTest::newRow("building the summary, Cancel, No: the run goes on") << false << 1;
        QTest::newRow("Cancel answered Yes twice: the second is ignored") << true << 2;
    }

    // A statement waits for a table that a second session holds: the window
    // keeps turning, and Cancel stops the statement or lets it go on.
    void heldStatement() {
        QFETCH(bool, sim);
        QFETCH(int, vezes);
        prepara();
        Sessao trava(kDb);
        Sessao espia(kDb);
        // The run reads the movements first: held from the start.
        trava.sql("LOCK TABLES movment WRITE");
        roteiro->resposta = [sim](const Caixa& c) {
            if (c.tipo == Caixa::Pergunta) return sim ? QMessageBox::Yes : QMessageBox::No;
            return QMessageBox::Ok;
        };
        int batidas = 0;
        QTimer relogio;
        relogio.setInterval(10);
        connect(&relogio, &QTimer::timeout, [&] { ++batidas; });
        relogio.start();
        int batidasRetido = 0;
        bool espera = false;
        QString status;
        bool aindaRetido = false;
        Passos passos({
            {[&] { return espia.janelaRetida(amb->dm()); }, [&] { batidasRetido = batidas; }},
            {[&] { return batidas >= batidasRetido + 5; },
             [&] {
                 espera = cursorDeEspera();
                 status = w->lblDescricao->text();
                 w->cmdExportar->click();  // ignored
                 for (int i = 0; i < vezes; ++i) w->cmdCancelar->click();
                 if (!sim) {
                     aindaRetido = espia.janelaRetida(amb->dm());
                     trava.sql("UNLOCK TABLES");
                 }
             }},
        });
        w->cmdExportar->click();
        QCOMPARE(passos.feitos(), std::size_t{2});
        QVERIFY(espera);
        QCOMPARE(status, QStringLiteral("Processando dados. Aguarde..."));
        if (sim) {
            // Ended as a stop ends a run: no server error shown, no file.
            QCOMPARE(roteiro->textos(),
                     QStringList(vezes, QStringLiteral("Deseja cancelar a exportação dos dados?")));
            verificaOcioso(true);
            QVERIFY(ArquivosDe(pasta()).isEmpty());
            // The server clears the killed statement from its list a moment
            // after the client has its error.
            QTRY_COMPARE_WITH_TIMEOUT(
                espia.contagem("select count(*) n from information_schema.processlist "
                               "where id = " +
                               std::to_string(amb->dm().Conexao.threadId()) +
                               " and info is not null"),
                0L, 5000);
            // The session is fine for the next run.
            trava.sql("UNLOCK TABLES");
            w->cmdExportar->click();
            QCOMPARE(roteiro->textos().last(), QStringLiteral("Arquivos gerados com sucesso!!!"));
        } else {
            QVERIFY(aindaRetido);
            QCOMPARE(roteiro->textos(), (QStringList{"Deseja cancelar a exportação dos dados?",
                                                     "Arquivos gerados com sucesso!!!"}));
            verificaOcioso(false);
        }
        verificaArquivos();
    }

    // The server goes silent in the middle of a statement (a relay of the
    // test's own stops forwarding, new connections included): Cancel, Yes
    // ends the run within a second, nothing written and no error shown; once
    // the server answers again, the same window logs in and exports.
    // Closing the window instead ends it within a few seconds.
    void silentServer_data() {
        QTest::addColumn<bool>("fecha");
        QTest::newRow("Cancel, Yes") << false;
        QTest::newRow("window closed") << true;
    }

    void silentServer() {
        QFETCH(bool, fecha);
        Retransmissor rede(kRede, testdb::port(), testdb::host(), testdb::port());
        rede.silenciaAoVer(exportacao::kMarcaMovimentos);
        prepara(kRede);
        QElapsedTimer desde;
        Passos passos({{[&] { return rede.silencioso(); },
                        [&] {
                            desde.start();
                            if (fecha) {
                                w->close();
                            } else {
                                w->cmdCancelar->click();
                            }
                        }}});
        w->cmdExportar->click();
        const qint64 ms = desde.elapsed();
        QCOMPARE(passos.feitos(), std::size_t{1});
        qInfo("silent server: the run ended %lld ms after the %s", static_cast<long long>(ms),
              fecha ? "close" : "Cancel");
        QVERIFY(ArquivosDe(pasta()).isEmpty());
        if (fecha) {
            QVERIFY(roteiro->vistas.isEmpty());
            QVERIFY2(ms < 8000, qPrintable(QString::number(ms)));
            QTRY_VERIFY(!w->isVisible());
            return;
        }
        QVERIFY2(ms < 1500, qPrintable(QString::number(ms)));
        QCOMPARE(roteiro->textos(), QStringList{"Deseja cancelar a exportação dos dados?"});
        verificaOcioso(true);

        rede.retoma();
        entra(*w, "12", "segredo");
        QVERIFY(w->cmdExportar->isEnabled());
        w->cmdExportar->click();
        QCOMPARE(roteiro->textos().last(), QStringLiteral("Arquivos gerados com sucesso!!!"));
        verificaArquivos();
    }

    // While a statement runs (held by the silent relay) the gauge moves as a
    // busy indicator, without a percentage, and Exportar is greyed; Cancel
    // then stops the run and its record says why.
    void busyWhileAStatementRuns() {
        Retransmissor rede(kRede, testdb::port(), testdb::host(), testdb::port());
        rede.silenciaAoVer(exportacao::kMarcaMovimentos);
        prepara(kRede);
        bool ocupado = false;
        bool exportar = true;
        int antes = -1;
        int depois = -1;
        QImage imagem;
        QElapsedTimer desde;
        Passos passos({{[&] { return rede.silencioso(); },
                        [&] {
                            desde.start();
                            ocupado = w->Gauge1->Ocupado();
                            exportar = w->cmdExportar->isEnabled();
                            antes = w->Gauge1->PosicaoDoBloco();
                            imagem = w->Gauge1->grab().toImage();
                        }},
                       {[&] { return desde.isValid() && desde.elapsed() > 300; },
                        [&] {
                            depois = w->Gauge1->PosicaoDoBloco();
                            QVERIFY(w->Gauge1->grab().toImage() != imagem);
                            w->cmdCancelar->click();
                        }}});
        w->cmdExportar->click();
        QCOMPARE(passos.feitos(), std::size_t{2});
        QVERIFY(ocupado);
        QVERIFY(!exportar);
        QVERIFY2(antes != depois, qPrintable(QString("%1 %2").arg(antes).arg(depois)));
        QVERIFY(!w->Gauge1->Ocupado());
        verificaOcioso(true);
        const auto lidos = exportacao::registro::Le(amb->registro());
        QCOMPARE(lidos.size(), std::size_t{1});
        QCOMPARE(lidos[0].desfecho, exportacao::registro::Desfecho::Parado);
        QVERIFY2(lidos[0].mensagem.contains("interrompida pelo operador"),
                 qPrintable(lidos[0].mensagem));
        rede.retoma();
    }

    void resultCut_data() {
        QTest::addColumn<QByteArray>("marca");
        QTest::addColumn<int>("bytes");
        QTest::newRow("inside the sales result") << QByteArray(exportacao::kMarcaMovimentos) << 150;
        QTest::newRow("inside the supplier prices") << QByteArray(exportacao::kMarcaPrecos) << 150;
        QTest::newRow("inside the suppliers") << QByteArray(exportacao::kMarcaFornecedores) << 90;
    }

    // The connection cut while a result is read (the relay resets both sides
    // there): the error box, never success nor "no data"; the earlier pair
    // stays as it was.
    void resultCut() {
        QFETCH(QByteArray, marca);
        QFETCH(int, bytes);
        Retransmissor rede(kRede, testdb::port(), testdb::host(), testdb::port());
        rede.cortaAoVer(marca.toStdString(), static_cast<std::size_t>(bytes));
        prepara(kRede);
        for (const char* nome : {"RS123.txt", "RC123.txt"}) {
            QFile f(pasta() + nome);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(nome) + " anterior\r\n");
        }
        w->cmdExportar->click();
        QVERIFY(rede.cortou());
        QCOMPARE(roteiro->vistas.size(), 1);
        QCOMPARE(roteiro->vistas[0].tipo, Caixa::Erro);
        QVERIFY2(roteiro->vistas[0].texto.contains(QStringLiteral("Lost connection")),
                 qPrintable(roteiro->vistas[0].texto));
        QCOMPARE(ArquivosDe(pasta()), (QStringList{"RC123.txt", "RS123.txt"}));
        for (const char* nome : {"RS123.txt", "RC123.txt"}) {
            QFile f(pasta() + nome);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), QByteArray(nome) + " anterior\r\n");
        }
    }

    // A login whose connect waits on a server that never greets, with
    // connect-timeout=0 (the library would wait for ever): Cancel, Yes ends
    // the program at once, with no box but the question.
    void cancelDuringSlowLogin() {
        Retransmissor rede(kRede, testdb::port(), testdb::host(), testdb::port());
        amb = std::make_unique<Ambiente>(kDb, kRede);
        {
            QFile cnf(amb->pasta() + "sistema_zul.cnf");
            QVERIFY(cnf.open(QIODevice::Append));
            cnf.write("connect-timeout=0\n");
        }
        roteiro = std::make_unique<Roteiro>();
        w = amb->janelaAberta();
        QVERIFY(amb->dm().Conexao.connected());
        amb->dm().Conexao.disconnect();
        rede.silencia();
        QElapsedTimer desde;
        Passos passos({{[&] { return cursorDeEspera(); },
                        [&] {
                            QTimer::singleShot(300, w.get(), [&] {
                                desde.start();
                                w->cmdCancelar->click();
                            });
                        }}});
        QTimer::singleShot(0, w.get(), [&] { entra(*w, "12", "segredo"); });
        QTimer::singleShot(10000, w.get(), [] { QCoreApplication::exit(7); });  // safety net
        QCOMPARE(QApplication::exec(), 0);
        QVERIFY(desde.isValid());
        QVERIFY2(desde.elapsed() < 2000, qPrintable(QString::number(desde.elapsed())));
        QCOMPARE(roteiro->textos(), QStringList{"Deseja cancelar a exportação dos dados?"});
        rede.retoma();
    }

    // Closing the window during a run: it stays until the run's final message
    // has been answered, then closes.
    void closeDuringStatement() {
        prepara();
        Sessao trava(kDb);
        Sessao espia(kDb);
        trava.sql("LOCK TABLES movment WRITE");
        bool visivelDepoisDeFechar = false;
        bool visivelNaMensagem = false;
        roteiro->resposta = [&](const Caixa&) {
            visivelNaMensagem = w->isVisible();
            return QMessageBox::Ok;
        };
        Passos passos({{[&] { return espia.janelaRetida(amb->dm()); },
                        [&] {
                            w->close();
                            visivelDepoisDeFechar = w->isVisible();
                            trava.sql("UNLOCK TABLES");
                        }}});
        w->cmdExportar->click();
        QCOMPARE(passos.feitos(), std::size_t{1});
        QVERIFY(visivelDepoisDeFechar);
        QCOMPARE(roteiro->textos(), QStringList{"Arquivos gerados com sucesso!!!"});
        QVERIFY(visivelNaMensagem);
        verificaArquivos();
        QTRY_VERIFY(!w->isVisible());
    }

    void lostBetweenExports_data() {
        QTest::addColumn<int>("como");
        QTest::newRow("server stopped and started again") << 0;
        QTest::newRow("KILL CONNECTION from another session") << 1;
        QTest::newRow("dropped when idle (wait_timeout)") << 2;
    }

    // The next login and export simply work: no message, the same window.
    void lostBetweenExports() {
        QFETCH(int, como);
        prepara(como == 0 ? QByteArray(ServidorProprio::enderecoPadrao())
                          : QByteArray::fromStdString(testdb::host()));
        w->cmdExportar->click();
        QCOMPARE(roteiro->textos(), QStringList{"Arquivos gerados com sucesso!!!"});
        const unsigned long antes = amb->dm().Conexao.threadId();
        switch (como) {
            case 0:
                proprio->para();
                QVERIFY(proprio->inicia());
                break;
            case 1:
                testdb::run({}, "KILL CONNECTION " + std::to_string(antes));
                break;
            default:
                db::Query Temp{amb->dm().Conexao};
                Temp.setSql("SET SESSION wait_timeout = 1");
                Temp.execute();
                QTest::qWait(2500);
                break;
        }
        entra(*w, "12", "segredo");
        QVERIFY(w->cmdExportar->isEnabled());
        w->cmdExportar->click();
        QCOMPARE(roteiro->textos(), (QStringList{"Arquivos gerados com sucesso!!!",
                                                 "Arquivos gerados com sucesso!!!"}));
        QVERIFY(amb->dm().Conexao.threadId() != antes);
        verificaOcioso(false);
        verificaArquivos();
    }

    // While the server cannot be reached, each attempt shows the connect
    // message once and changes nothing; once it is back, everything works.
    void serverStillDown() {
        prepara(ServidorProprio::enderecoPadrao());
        proprio->para();
        const QString conecta = QStringLiteral("Can't connect to server on '%1'")
                                    .arg(QLatin1String(ServidorProprio::enderecoPadrao()));
        entra(*w, "12", "segredo");
        QCOMPARE(roteiro->vistas.size(), 1);
        QCOMPARE(roteiro->vistas[0].tipo, Caixa::Erro);
        QVERIFY2(roteiro->vistas[0].texto.startsWith(conecta),
                 qPrintable(roteiro->vistas[0].texto));
        QVERIFY(w->cmdExportar->isEnabled());
        QVERIFY(w->sbCaminho->isEnabled());

        w->cmdExportar->click();
        QCOMPARE(roteiro->vistas.size(), 2);
        QVERIFY(roteiro->vistas[1].texto.startsWith(conecta));
        QVERIFY(w->cmdExportar->isEnabled());
        QVERIFY(ArquivosDe(pasta()).isEmpty());

        QVERIFY(proprio->inicia());
        entra(*w, "12", "segredo");
        w->cmdExportar->click();
        QCOMPARE(roteiro->vistas.size(), 3);
        QCOMPARE(roteiro->vistas[2].texto, QStringLiteral("Arquivos gerados com sucesso!!!"));
        verificaArquivos();
    }

    // A restart during a run's database work ends it like a database error,
    // without a partial file; the next export reconnects. (Once the lines
    // are being built, everything has been read.)
    void restartDuringRun() {
        prepara(ServidorProprio::enderecoPadrao());
        // The statements wait for a table a second session holds until the restart.
        db::Connection trava;
        testdb::configure(trava, kDb);
        trava.setHost(ServidorProprio::enderecoPadrao());
        db::Query q(trava);
        q.setSql("LOCK TABLES movment WRITE");
        q.execute();
        Sessao espia(kDb, ServidorProprio::enderecoPadrao());
        QElapsedTimer desde;
        desde.start();
        // The restart once a statement of the run waits for the table, however
        // slowly the run got there.
        Passos passos({{[&] {
                            return w->lblDescricao->text() ==
                                   QStringLiteral("Processando dados. Aguarde...");
                        },
                        [&] { desde.restart(); }},
                       {[&] {
                            if (desde.elapsed() < 20) return false;
                            desde.restart();
                            return espia.janelaRetida(amb->dm());
                        },
                        [&] {
                            proprio->para();
                            QVERIFY(proprio->inicia());
                        }}},
                      0);
        w->cmdExportar->click();
        QCOMPARE(passos.feitos(), std::size_t{2});
        QCOMPARE(roteiro->vistas.size(), 1);
        QCOMPARE(roteiro->vistas[0].tipo, Caixa::Erro);
        QVERIFY(ArquivosDe(pasta()).isEmpty());
        // Ended before the lines: the window is handed back idle.
        QCOMPARE(w->EstadoAtual(), TQuadrel::Estado::Ocioso);
        QVERIFY(w->cmdExportar->isEnabled());

        w->cmdExportar->click();
        QCOMPARE(roteiro->textos().last(), QStringLiteral("Arquivos gerados com sucesso!!!"));
        verificaArquivos();
    }

    // Started before the server: the failure shown once, the branch list
    // filled by the first login that reaches the server.
    void startedBeforeTheServer() {
        proprio->para();
        amb = std::make_unique<Ambiente>(kDb, ServidorProprio::enderecoPadrao());
        roteiro = std::make_unique<Roteiro>();
        w = amb->janelaAberta();
        QCOMPARE(roteiro->vistas.size(), 1);
        QCOMPARE(roteiro->vistas[0].tipo, Caixa::Simples);
        QCOMPARE(w->cmbFilial->count(), 0);

        QVERIFY(proprio->inicia());
        entra(*w, "12", "segredo");
        QCOMPARE(roteiro->vistas.size(), 1);
        QStringList filiais;
        for (int i = 0; i < w->cmbFilial->count(); ++i) filiais << w->cmbFilial->itemText(i);
        QCOMPARE(filiais, (QStringList{"1 - Loja Centro", "12 - Farmácia Sul", "123 - Filial 123",
                                       "1234 - Filial Quatro Digitos"}));
        QCOMPARE(w->cmbFilial->currentIndex(), -1);

        saida = std::make_unique<QTemporaryDir>();
        escolhe();
        w->cmdExportar->click();
        QCOMPARE(roteiro->textos().last(), QStringLiteral("Arquivos gerados com sucesso!!!"));
        verificaArquivos();
    }
};

QTEST_MAIN(ConexaoTest)
#include "ConexaoTest.moc"
