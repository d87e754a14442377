// The window's run state: each operator action in each state, through the
// real window. The state is reached as an operator would meet it (a login
// held by a locked table, a run at one of its turns, a save held by another
// run's lock on the folder, a run ended by an error); the action is taken
// there; what it did is checked at once and again when everything has ended.
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "Harness.h"
#include "db/Consulta.h"
#include "sistema/interno/Marca.h"

namespace {

const std::string kDb = testdb::own("quadrel_estado_test");
// A price column the program cannot add up exactly: the server's statements,
// whose purchases are still read while the RS lines are built.
const std::string kDbServidor = testdb::own("quadrel_estado_servidor");

using Estado = TQuadrel::Estado;

// The values index nomes in tabela_data, so both must keep the same order. CancelarNao presses the
// same button as Cancelar and answers No to the question.
enum class Acao { Cancelar, CancelarNao, Fechar, Entrar, Exportar };

// Compared in full, to tell the question about the export from another box that Cancel may bring
// up.
const QString kPergunta = QStringLiteral("Deseja cancelar a exportação dos dados?");

// Notes the program's request to end and holds it back, so that one case
// does not end the test.
class Saida : public QObject {
  public:
    Saida() { qApp->installEventFilter(this); }
    ~Saida() override { qApp->removeEventFilter(this); }
    bool pedida = false;

  protected:
    // Returning true swallows the Quit event, so the loop keeps running and the row can go on to
    // its later checks. noLaco ends its loop with exit(), which sends no such event and is
    // therefore not held back.
    bool eventFilter(QObject* alvo, QEvent* evento) override {
        if (alvo == qApp && evento->type() == QEvent::Quit) {
            pedida = true;
            return true;
        }
        return QObject::eventFilter(alvo, evento);
    }
};

// A second session that holds a table the window's statement needs.
class Trava {
  public:
    // A WRITE table lock makes other sessions wait even to read the table. It belongs to this
    // object's session, so it must be released through the same connection, as solta does.
    explicit Trava(const std::string& tabela) {
        testdb::configure(conexao_, kDb);
        conexao_.connect();
        sql("LOCK TABLES " + tabela + " WRITE");
    }
    void solta() { sql("UNLOCK TABLES"); }

  private:
    void sql(const std::string& s) {
        q_.setSql(s);
        q_.execute();
    }
    // Declared before q_, which is built from it and must be destroyed first.
    db::Connection conexao_;
    db::Query q_{conexao_};
};

QStringList arquivos(const QString& pasta) {
    return QDir(pasta).entryList(QDir::Files, QDir::Name);
}

}  // namespace

class EstadoTest : public QObject, private Preparada {
    Q_OBJECT

    bool faseRS() const { return w->lblDescricao->text().startsWith("Gerando o arquivo RS"); }
    // The phase is read from the text the operator sees, so a change to the window's wording must
    // be made here and in faseRS too.
    bool faseRC() const { return w->lblDescricao->text().startsWith("Gerando o arquivo RC"); }

    // Runs cena inside the application's own loop, as the program does, so
    // that a request to end is made as it would be.
    static void noLaco(const std::function<void()>& cena) {
        // The timer of 0 ms cannot fire until exec() below is running, which puts the scene inside
        // the loop.
        QTimer inicio;
        inicio.setSingleShot(true);
        connect(&inicio, &QTimer::timeout, [&] {
            cena();
            QCoreApplication::exit(0);
        });
        inicio.start(0);
        QTimer seguranca;
        seguranca.setSingleShot(true);
        // If the scene is stuck for 60 s, the loop ends with 7 instead of 0 and the comparison
        // below fails, rather than the whole test program hanging.
        connect(&seguranca, &QTimer::timeout, [] { QCoreApplication::exit(7); });
        seguranca.start(60000);
        QCOMPARE(QApplication::exec(), 0);
    }

  private slots:
    void initTestCase() {
        testdb::recreateFarmacia(kDb);
        testdb::recreateFarmacia(kDbServidor);
        testdb::run(kDbServidor, "ALTER TABLE movment MODIFY preco_unit double");
    }
    void cleanup() {
        // Called after each row, a failed one too. The window goes first, while the message
        // recorder, the data module and the folder it works with still exist.
        w.reset();
        roteiro.reset();
        amb.reset();
        saida.reset();
    }

    void tabela_data() {
        QTest::addColumn<Estado>("estado");
        QTest::addColumn<Acao>("acao");
        QTest::addColumn<bool>("permitida");  // Cancel: its question; close: at once; else: it runs
        QTest::addColumn<Estado>("proximo");
        QTest::addColumn<bool>("termina");  // the program is asked to end at once
        QTest::addColumn<bool>("gravou");   // once everything ended: the pair written
        QTest::addColumn<bool>("fechada");  // once everything ended: the window closed

        using A = Acao;
        using E = Estado;
        // The fields stand in the order of the columns above, and the loop below passes them on in
        // that order.
        struct Linha {
            Estado estado;
            Acao acao;
            bool permitida;
            Estado proximo;
            bool termina, gravou, fechada;
        };
        // Take Preparando with Fechar: close() is refused at once, the state becomes Fechando and
        // no end is asked for yet; the run then finishes, so the pair is written and the window
        // closes. With Gravando, Cancel does bring up a box, but not the question about the
        // export, so permitida is false there.
        const Linha linhas[] = {
            {E::Ocioso, A::Cancelar, true, E::Ocioso, true, false, false},
            {E::Ocioso, A::Fechar, true, E::Ocioso, true, false, true},
            {E::Ocioso, A::Entrar, true, E::Ocioso, false, false, false},
            {E::Ocioso, A::Exportar, true, E::Ocioso, false, true, false},

            {E::Consultando, A::Cancelar, true, E::Consultando, true, false, false},
            {E::Consultando, A::Fechar, true, E::Consultando, true, false, true},
            {E::Consultando, A::Entrar, false, E::Consultando, false, false, false},
            {E::Consultando, A::Exportar, false, E::Consultando, false, false, false},

            {E::Preparando, A::Cancelar, true, E::Parando, false, false, false},
            {E::Preparando, A::Fechar, false, E::Fechando, false, true, true},
            {E::Preparando, A::Entrar, false, E::Preparando, false, true, false},
            {E::Preparando, A::Exportar, false, E::Preparando, false, true, false},

            {E::Escrevendo, A::Cancelar, true, E::Parando, false, false, false},
            {E::Escrevendo, A::CancelarNao, true, E::Escrevendo, false, true, false},
            {E::Escrevendo, A::Fechar, false, E::Fechando, false, true, true},
            {E::Escrevendo, A::Entrar, false, E::Escrevendo, false, true, false},
            {E::Escrevendo, A::Exportar, false, E::Escrevendo, false, true, false},

            {E::Parando, A::Cancelar, true, E::Parando, false, false, false},
            {E::Parando, A::Fechar, false, E::ParandoParaFechar, false, false, true},
            {E::Parando, A::Entrar, false, E::Parando, false, false, false},
            {E::Parando, A::Exportar, false, E::Parando, false, false, false},

            {E::Gravando, A::Cancelar, false, E::GravandoParaFechar, false, true, true},
            {E::Gravando, A::CancelarNao, false, E::Gravando, false, true, false},
            {E::Gravando, A::Fechar, false, E::GravandoParaFechar, false, true, true},
            {E::Gravando, A::Entrar, false, E::Gravando, false, true, false},
            {E::Gravando, A::Exportar, false, E::Gravando, false, true, false},

            {E::ErroAoEscrever, A::Cancelar, true, E::Ocioso, false, false, false},
            {E::ErroAoEscrever, A::Fechar, true, E::ErroAoEscrever, true, false, true},
            {E::ErroAoEscrever, A::Entrar, true, E::ErroAoEscrever, false, false, false},
            {E::ErroAoEscrever, A::Exportar, true, E::Ocioso, false, true, false},

            {E::Fechando, A::Cancelar, true, E::ParandoParaFechar, false, false, true},
            {E::Fechando, A::Fechar, false, E::Fechando, false, true, true},
            {E::Fechando, A::Entrar, false, E::Fechando, false, true, true},
            {E::Fechando, A::Exportar, false, E::Fechando, false, true, true},

            {E::ParandoParaFechar, A::Cancelar, true, E::ParandoParaFechar, false, false, true},
            {E::ParandoParaFechar, A::Fechar, false, E::ParandoParaFechar, false, false, true},
            {E::ParandoParaFechar, A::Entrar, false, E::ParandoParaFechar, false, false, true},
            {E::ParandoParaFechar, A::Exportar, false, E::ParandoParaFechar, false, false, true},

            {E::GravandoParaFechar, A::Cancelar, false, E::GravandoParaFechar, false, true, true},
            {E::GravandoParaFechar, A::Fechar, false, E::GravandoParaFechar, false, true, true},
            {E::GravandoParaFechar, A::Entrar, false, E::GravandoParaFechar, false, true, true},
            {E::GravandoParaFechar, A::Exportar, false, E::GravandoParaFechar, false, true, true},
        };
        const char* const nomes[] = {"Cancel Yes", "Cancel No", "close", "login", "Export"};
        for (const Linha& l : linhas) {
            const QByteArray nome =
                QByteArray(QMetaEnum::fromType<Estado>().valueToKey(static_cast<int>(l.estado))) +
                ", " + nomes[static_cast<int>(l.acao)];
            QTest::newRow(nome.constData()) << l.estado << l.acao << l.permitida << l.proximo
                                            << l.termina << l.gravou << l.fechada;
        }
    }

    void tabela() {
        QFETCH(Estado, estado);
        QFETCH(Acao, acao);
        QFETCH(bool, permitida);
        QFETCH(Estado, proximo);
        QFETCH(bool, termina);
        QFETCH(bool, gravou);
        QFETCH(bool, fechada);

        const std::string& db = estado == Estado::ErroAoEscrever ? kDbServidor : kDb;
        Preparada::prepara(db);
        // This state is what a failed run leaves behind, so it is brought about here, before the
        // scene, and is still there when the action is taken.
        if (estado == Estado::ErroAoEscrever) {
            // The connection killed while the RS lines are built: the
            // purchases statement fails.
            Pessoa mata(
                [&] { return faseRS() && w->Gauge1->Progress() == 1; },
                [&] { testdb::run(db, "KILL " + std::to_string(amb->dm().Conexao.threadId())); });
            // Pessoa must already be watching: the click returns only when the run has ended, and
            // the kill has to come in the middle of it.
            w->cmdExportar->click();
            QVERIFY(mata.feito());
            QCOMPARE(roteiro->vistas.size(), 1);
            QCOMPARE(roteiro->vistas[0].tipo, Caixa::Erro);
        }
        // The error's own box is dropped, so that only boxes from the scene are counted.
        roteiro->vistas.clear();
        // Only a question gets the row's Yes or No; other boxes get OK.
        roteiro->resposta = [acao](const Caixa& c) {
            if (c.tipo != Caixa::Pergunta) return QMessageBox::Ok;
            return acao == Acao::CancelarNao ? QMessageBox::No : QMessageBox::Yes;
        };

        Saida saidaPedida;
        // Shows that the state was really met. Without it, a condition that never came true would
        // leave the action untaken and the results below meaningless.
        bool agiu = false;
        bool viuPermitida = false;
        bool viuTermina = false;
        Estado viuProximo = estado;
        // The action, taken in the state; what it did at once.
        const auto age = [&] {
            agiu = true;
            QCOMPARE(w->EstadoAtual(), estado);
            // Boxes shown on the way to the state are left out. For Parando, reaching it has
            // already asked one question, so caixas is 1 and mid(1) gives only what this action
            // brought up.
            const qsizetype caixas = roteiro->vistas.size();
            bool fechou = false;
            switch (acao) {
                case Acao::Cancelar:
                case Acao::CancelarNao:
                    w->cmdCancelar->click();
                    break;
                case Acao::Fechar:
                    fechou = w->close();
                    break;
                case Acao::Entrar:
                    // The password is wrong on purpose: a login that really runs then ends in a
                    // message, which is how it is told from one that was ignored.
                    entra(*w, "12", "errada");
                    break;
                case Acao::Exportar:
                    // The handler itself: a click queued before Export was disabled.
                    w->cmdExportarClick();
                    break;
            }
            // Taken before the queued events are delivered, since those could already move the
            // state on.
            viuProximo = w->EstadoAtual();
            // Delivers what the action queued, so that a request to end shows in saidaPedida now
            // and counts as made at once.
            QCoreApplication::sendPostedEvents();
            viuTermina = saidaPedida.pedida;
            const QStringList novas = roteiro->textos().mid(caixas);
            switch (acao) {
                case Acao::Cancelar:
                case Acao::CancelarNao:
                    QCOMPARE(novas.size(), 1);
                    viuPermitida = novas[0] == kPergunta;
                    break;
                case Acao::Fechar:
                    viuPermitida = fechou;
                    break;
                case Acao::Entrar:
                case Acao::Exportar:
                    viuPermitida = !novas.isEmpty();
                    break;
            }
        };

        int trava = -1;
        const auto seguraPasta = [&] {
            const QByteArray nome = QFile::encodeName(pasta() + sistema::marca::kTrava);
            // A lock from flock belongs to the opened file, not to the process, so this descriptor
            // can stand for another run although the window lives in the same program. LOCK_NB
            // makes a lock already held fail the check instead of blocking the test.
            trava = ::open(nome.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            QVERIFY(trava >= 0);
            QCOMPARE(::flock(trava, LOCK_EX | LOCK_NB), 0);
        };
        // Closing the only descriptor releases the lock; the -1 tells the clean-up after the scene
        // that nothing is held any more.
        const auto soltaPasta = [&] {
            ::close(trava);
            trava = -1;
        };
        // A progress of 1 in the RS phase is a run under way with lines already counted and the
        // save still ahead.
        const auto noRS = [&] { return faseRS() && w->Gauge1->Progress() == 1; };
        // A step towards the state, not the action under test, so it has to succeed even when the
        // row answers No. The row's own answer is put back before age runs.
        const auto cancela = [&] {
            const auto resposta = roteiro->resposta;
            roteiro->resposta = [](const Caixa&) { return QMessageBox::Yes; };
            w->cmdCancelar->click();
            roteiro->resposta = resposta;
        };
        // The save waits for the lock taken during the RC phase.
        const auto gravando = [&] {
            // The state alone is not enough: the lock must be held here and the wait cursor
            // showing, so that age acts while the save is waiting and not just before or after.
            return trava >= 0 && QApplication::overrideCursor() != nullptr &&
                   (w->EstadoAtual() == Estado::Gravando ||
                    w->EstadoAtual() == Estado::GravandoParaFechar);
        };

        noLaco([&] {
            switch (estado) {
                case Estado::Ocioso:
                case Estado::ErroAoEscrever:
                    age();
                    break;
                case Estado::Consultando: {
                    Trava usuarios("usuario");
                    // A login given up ends while the table is still held;
                    // one that is not is let through after a while.
                    const bool desiste = termina;
                    // Only cancelling and closing ask for the end at once in this state, and these
                    // are the actions that must make the waiting login give up.
                    QElapsedTimer desde;
                    // Owns the timer below: when the scene's block ends, the pending call goes
                    // with it and cannot reach usuarios after it is gone.
                    QObject rede;
                    Pessoa q([&] { return w->EstadoAtual() == Estado::Consultando; },
                             [&] {
                                 age();
                                 desde.start();
                                 if (desiste) {
                                     // A way out for a login that does not give up: it is let
                                     // through at 4 s, and the check for under 3 s then fails
                                     // instead of the row hanging.
                                     QTimer::singleShot(4000, &rede, [&] { usuarios.solta(); });
                                 } else {
                                     usuarios.solta();
                                 }
                             });
                    // Returns only when the login has ended, so the action has to come from q,
                    // inside the login's own waiting.
                    entra(*w, "12", "segredo");
                    if (desiste) {
                        QVERIFY2(desde.elapsed() < 3000, "the login was not given up");
                        usuarios.solta();
                    }
                    break;
                }
                case Estado::Preparando: {
                    Pessoa q(
                        [&] { return w->lblDescricao->text() == "Processando dados. Aguarde..."; },
                        age);
                    w->cmdExportar->click();
                    break;
                }
                case Estado::Escrevendo: {
                    Pessoa q(noRS, age);
                    w->cmdExportar->click();
                    break;
                }
                case Estado::Parando: {
                    // Both steps are taken in one turn, so the run cannot move on between the
                    // cancel and the action.
                    Pessoa q(noRS, [&] {
                        cancela();
                        age();
                    });
                    w->cmdExportar->click();
                    break;
                }
                case Estado::Fechando: {
                    Pessoa q(noRS, [&] {
                        w->close();
                        age();
                    });
                    w->cmdExportar->click();
                    break;
                }
                case Estado::ParandoParaFechar: {
                    // The close comes first: it makes the state Fechando, from which the confirmed
                    // cancel leads to ParandoParaFechar.
                    Pessoa q(noRS, [&] {
                        w->close();
                        cancela();
                        age();
                    });
                    w->cmdExportar->click();
                    break;
                }
                case Estado::Gravando:
                case Estado::GravandoParaFechar: {
                    // The folder is locked during the RC phase, before the save needs it; q then
                    // waits until the save is held by that lock. The release after age lets the
                    // save finish, and with it the click below.
                    Pessoa segura([&] { return faseRC(); }, seguraPasta);
                    Pessoa q(gravando, [&] {
                        if (estado == Estado::GravandoParaFechar) w->close();
                        age();
                        soltaPasta();
                    });
                    w->cmdExportar->click();
                    break;
                }
            }
            // Reached with the lock still held when q never got to act; it must not outlive the
            // row.
            if (trava >= 0) soltaPasta();
            // The close queued by a run's end.
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        });

        // A failure inside the scene has been reported already.
        if (QTest::currentTestFailed()) return;
        // First of the final checks, because the values compared below are only set by age.
        QVERIFY(agiu);
        QCOMPARE(viuPermitida, permitida);
        QCOMPARE(viuProximo, proximo);
        QCOMPARE(viuTermina, termina);
        // The pair is the RS and the RC file; a folder without exactly two files counts as not
        // written.
        QCOMPARE(arquivos(pasta()).size() == 2, gravou);
        QCOMPARE(!w->isVisible(), fechada);
        // Whatever happened, no piece of work is left under way.
        QVERIFY(!w->EmExecucao());
        QVERIFY(QApplication::overrideCursor() == nullptr);
    }
};

QTEST_MAIN(EstadoTest)
#include "EstadoTest.moc"
