/*
 * Drives the export window through whole runs against a test database and checks the files, the
 * message boxes, the status text, the gauge and the button states. A test usually calls prepara,
 * which leaves a logged-in window with a selection made, clicks cmdExportar, and checks right
 * after, since the click returns once the run has ended. What must happen in the middle of a run
 * is given to a Pessoa: a condition on the window and an action for when it holds. The boxes are
 * answered by the function in roteiro->resposta and kept in roteiro->vistas in the order they
 * appeared. The window, the script and the environment are new in each test, but the main database
 * is built once and shared.
 */
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QRegularExpression>
#include <QSettings>
#include <QTimer>
#include <QUrl>
#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "Harness.h"
#include "cli/LinhaDeComando.h"
#include "db/Consulta.h"
#include "sistema/Erros.h"
#include "sistema/interno/Marca.h"
#include "support/Arquivos.h"
#include "support/Esperado.h"

namespace {

// Built once in initTestCase and shared, so a test must leave it as it found it. The tests that
// drop or alter a table build a database of their own, and the one that marks a branch as deleted
// sets it back.
const std::string kDb = BancoDoTeste("quadrel_exportar_test");

// Lines of a CR LF file, sorted: compared as a set, whatever the order.
QList<QByteArray> linhasOrdenadas(const QByteArray& conteudo) {
    // Splitting at the line feed leaves an empty piece after the last one: "a\r\nb\r\n" gives
    // "a\r", "b\r" and "". Just that final piece is dropped, so a blank line inside the file still
    // counts as a line.
    QList<QByteArray> linhas = conteudo.split('\n');
    if (!linhas.isEmpty() && linhas.last().isEmpty()) linhas.removeLast();
    for (auto& l : linhas) {
        // A line that ends in a bare line feed comes out the same as one ending in CR LF, so the
        // caller has to check the line ends separately.
        if (l.endsWith('\r')) l.chop(1);
    }
    // Byte order. The expected list is not sorted by the caller, so it has to be in this order
    // already.
    std::sort(linhas.begin(), linhas.end());
    return linhas;
}

}  // namespace

// The window w, the script roteiro, the environment amb and the output folder saida are not
// declared here; they come with the private base, which most tests fill through prepara.
class ExportarTest : public QObject, private Preparada {
    Q_OBJECT

    QStringList statusNasCaixas;

    // Logged in, folder, code, branch 1 and January-February 2013 chosen.
    void prepara(const std::string& db = kDb) {
        // Qt Test runs the tests and their data rows on one object, so texts from the previous run
        // would otherwise still be in the list.
        statusNasCaixas.clear();
        // cleanup leaves roteiro null, so the answers are set in a callback that the base runs
        // once a new script exists. A test that wants other answers replaces resposta after
        // prepara; statusNasCaixas then stays empty.
        Preparada::prepara(db, QByteArray::fromStdString(testdb::host()), [this] {
            roteiro->resposta = [this](const Caixa& c) {
                // Read while the box is up: the label still shows the phase the run had reached,
                // and it is blank again once the window is idle.
                statusNasCaixas << w->lblDescricao->text();
                return c.tipo == Caixa::Pergunta ? QMessageBox::Yes : QMessageBox::Ok;
            };
        });
    }

    // The argument tells how the run ended: false after a success, which needs a new login before
    // the next export, and true after a refusal or a cancelled run, which leave the login valid.
    // It does not fit a run that ended in an error, where the status text stays on the window.
    void verificaOcioso(bool exportarHabilitado) {
        QCOMPARE(w->EstadoAtual(), TQuadrel::Estado::Ocioso);
        QCOMPARE(w->Gauge1->Progress(), 0);
        QCOMPARE(w->lblDescricao->text(), QString());
        QCOMPARE(w->cmdExportar->isEnabled(), exportarHabilitado);
        QVERIFY(!w->EmExecucao());
    }

    // Not emptied between tests. This works while a single test installs the handler that fills
    // it; a second one would have to clear it first.
    QList<QUrl> urlsAbertas;

    // The phase is told by the start of the status label. The rest varies with the code, which is
    // padded to six digits there: 123 shows as RS000123.
    bool faseRS() const { return w->lblDescricao->text().startsWith("Gerando o arquivo RS"); }
    bool faseRC() const { return w->lblDescricao->text().startsWith("Gerando o arquivo RC"); }

  public slots:
    // QDesktopServices calls this by name through the meta-object, so it must be a slot. It is
    // kept out of the private slots, which are where Qt Test looks for test functions.
    void abreUrl(const QUrl& url) { urlsAbertas << url; }

  private slots:
    void initTestCase() { testdb::recreateFarmacia(kDb); }
    // Runs after each test, a failed one included. The window goes first, because it works on the
    // connection held by amb and has its boxes answered by roteiro.
    void cleanup() {
        w.reset();
        roteiro.reset();
        amb.reset();
    }

    void success() {
        prepara();
        w->cmdExportar->click();
        QCOMPARE(roteiro->textos(), QStringList{"Arquivos gerados com sucesso!!!"});
        // One entry, as the success box was the only one. The label pads the code to 000123 while
        // the file on disk is RC123.txt.
        QCOMPARE(statusNasCaixas, QStringList{"Gerando o arquivo RC000123.txt . Aguarde..."});
        verificaOcioso(false);
        QCOMPARE(ArquivosDe(pasta()), (QStringList{"RC123.txt", "RS123.txt"}));

        const QByteArray rs = LeArquivo(pasta() + "RS123.txt");
        QVERIFY(rs.endsWith("\r\n"));
        // Equal counts of CR LF and of plain line feeds mean that no line ends in a bare line
        // feed, which linhasOrdenadas would hide.
        QCOMPARE(rs.count("\r\n"), 6);
        QCOMPARE(rs.count('\n'), 6);
        QVERIFY(!rs.startsWith("\xEF\xBB\xBF"));
        // The RS lines are compared as a set, since their order is not fixed here. The RC file
        // below is compared byte for byte, order included.
        QList<QByteArray> rsEsperado;
        for (const auto& l : esperado::linhasRS()) rsEsperado << QByteArray::fromStdString(l);
        QCOMPARE(linhasOrdenadas(rs), rsEsperado);
        QByteArray rc;
        for (const auto& l : esperado::linhasRC()) rc += QByteArray::fromStdString(l) + "\r\n";
        QCOMPARE(LeArquivo(pasta() + "RC123.txt"), rc);

        // Export stays disabled until the next login.
        entra(*w, "12", "segredo");
        QVERIFY(w->cmdExportar->isEnabled());

        // The window's session runs in the server mode of the test table.
        if (const char* modo = std::getenv("QUADREL_TEST_SQL_MODE")) {
            // The query runs on the window's own connection, because the mode belongs to a session
            // and another connection could have a different one.
            db::Query Temp{amb->dm().Conexao};
            Temp.setSql("select @@session.sql_mode m");
            Temp.open();
            const QStringList sessao = QString::fromStdString(Temp.fieldText("m")).split(',');
            // Each mode named in the variable must be in the session; the session may have others
            // besides.
            for (const QString& nome : QString::fromLatin1(modo).split(',', Qt::SkipEmptyParts)) {
                QVERIFY2(sessao.contains(nome), qPrintable(sessao.join(',')));
            }
        }
    }

    // Dates changed during a run: the purchases cover the period that passed
    // the checks, as the sales do.
    void periodChangedDuringTheRun() {
        prepara();
        // One RS line on the gauge means the checks have passed and the purchases are still to
        // come. If the RC phase read the pickers again, it would take December 2012 to January
        // 2013 instead of January to February 2013.
        Pessoa pessoa([&] { return faseRS() && w->Gauge1->Progress() == 1; },
                      [&] {
                          w->dtInicio->SetDate(QDate(2012, 12, 1));
                          w->dtFim->SetDate(QDate(2013, 1, 31));
                      });
        w->cmdExportar->click();
        // Without this check the test would also pass when the condition never came true and the
        // dates were never changed.
        QVERIFY(pessoa.feito());
        QCOMPARE(roteiro->textos(), QStringList{"Arquivos gerados com sucesso!!!"});
        QByteArray rc;
        for (const auto& l : esperado::linhasRC()) rc += QByteArray::fromStdString(l) + "\r\n";
        QCOMPARE(LeArquivo(pasta() + "RC123.txt"), rc);
        // And the success box names that period, not the dates typed since.
        QVERIFY2(roteiro->vistas[0].detalhe.startsWith("Filial 1, 01/01/2013 a 28/02/2013\n"),
                 qPrintable(roteiro->vistas[0].detalhe));
    }

    // A save that fails while the folder is still there: the next window
    // remembers nothing of that run.
    void failedSaveIsNotRemembered() {
        prepara();
        // A directory that already has the file's name keeps RC123.txt from being put in place,
        // while the folder around it stays valid. The failure is then one of saving, and a missing
        // folder cannot be the reason why nothing is remembered.
        QVERIFY(QDir(pasta()).mkdir("RC123.txt"));
        w->cmdExportar->click();
        QCOMPARE(roteiro->vistas.size(), 1);
        QCOMPARE(roteiro->vistas[0].tipo, Caixa::Erro);
        QVERIFY(QFileInfo(pasta()).isDir());
        // RS123.txt must not be left behind without its partner.
        QCOMPARE(ArquivosDe(pasta()), QStringList{});
        w.reset();
        // The same environment is used again, so this window would see whatever the failed run had
        // stored.
        w = amb->janelaAberta();
        QCOMPARE(w->txtCaminho->text(), QString());
        QCOMPARE(w->txtCodigo->text(), QString());
        QCOMPARE(w->cmbFilial->currentIndex(), -1);
    }

    // The unattended export of the same selection writes the same bytes.
    void headlessWritesTheSameBytes() {
        prepara();
        w->cmdExportar->click();
        QCOMPARE(roteiro->textos(), QStringList{"Arquivos gerados com sucesso!!!"});
        // A folder of its own, so that the window's pair stays in place for the comparison.
        QTemporaryDir outra;
        QString out, err;
        QTextStream saida(&out), erro(&err);
        // Branch, code and period repeat what prepara chooses in the window. If that selection
        // changes, these arguments have to change with it.
        const int codigo = cli::linhadecomando::Executa(
            {"quadrel", "--exportar", "--filial", "1", "--codigo", "123", "--pasta", outra.path(),
             "--de", "01/01/2013", "--ate", "28/02/2013"},
            QDate(2013, 3, 10), {amb->pasta()}, saida, erro);
        erro.flush();
        QVERIFY2(codigo == 0, qPrintable(err));
        for (const char* nome : {"RS123.txt", "RC123.txt"}) {
            QCOMPARE(LeArquivo(outra.path() + "/" + nome), LeArquivo(pasta() + nome));
        }
    }

    // From start-up to success with key presses only (the boxes are answered
    // by the script, as everywhere).
    void keyboardOnly() {
        // The pieces are made one by one here because prepara would hand over a window already
        // logged in and filled.
        amb = std::make_unique<Ambiente>(kDb);
        roteiro = std::make_unique<Roteiro>();
        w = amb->janelaAberta();
        saida = std::make_unique<QTemporaryDir>();
        // Where the keys go while the window is active (the offscreen
        // platform does not give it back its activation after the dialog).
        auto foco = [&] { return w->focusWidget(); };
        // Presses Tab until the wanted control has the focus. The limit of 20 ends the loop when
        // the control cannot be reached, and the comparison then reports where the focus stopped.
        auto tabAte = [&](QWidget* alvo) {
            for (int i = 0; i < 20 && foco() != alvo; ++i) QTest::keyClick(foco(), Qt::Key_Tab);
            QCOMPARE(foco(), alvo);
        };
        QCOMPARE(foco(), w->txtUsuario);
        QTest::keyClicks(foco(), "12");
        // Return moves from the user to the password. The second Return, in the password, logs in
        // and leaves the focus in the code box.
        QTest::keyClick(foco(), Qt::Key_Return);
        QTest::keyClicks(foco(), "segredo");
        QTest::keyClick(foco(), Qt::Key_Return);
        QCOMPARE(foco(), w->txtCodigo);
        QTest::keyClicks(foco(), "123");

        tabAte(w->txtCaminho);
        QFileDialog* d = w->SaveDialog1;
        bool respondido = false;
        // Queued before F4 is pressed: that key press does not return until the dialog has closed,
        // so the typing has to run from the dialog's own event loop.
        QTimer::singleShot(0, d, [&] {
            QTRY_VERIFY(d->isVisible());
            // Keys go where the dialog puts its focus (the name box), typed at
            // a person's pace so that the dialog's completion keeps up.
            QTest::keyClicks(d->focusWidget(), saida->path(), Qt::NoModifier, 20);
            QTest::keyClick(d->focusWidget(), Qt::Key_Return);
            // A dialog still open after Return did not accept the path. It is then rejected so
            // that the F4 key press can return and the test fails on respondido instead of
            // hanging.
            respondido = !d->isVisible();
            if (!respondido) d->reject();
        });
        QTest::keyClick(foco(), Qt::Key_F4);
        QVERIFY(respondido);
        QVERIFY(!d->isVisible());
        // The path was typed without a final separator and the window shows it with one, as
        // pasta() has it.
        QCOMPARE(w->txtCaminho->text(), pasta());
        QCOMPARE(foco(), w->txtCaminho);

        tabAte(w->dtInicio);
        const QString formato = w->dtInicio->Formato();
        // Gives the digits in the order of the picker's own format, without separators. For 28 and
        // 02, dd/MM/yyyy gives 28022013 and MM/dd/yyyy gives 02282013, so the test does not depend
        // on the locale.
        auto digitos = [&](const char* d, const char* m) {
            QString t = formato;
            return t.replace("dd", d)
                .replace("MM", m)
                .replace("yyyy", "2013")
                .remove(QRegularExpression("\\D"));
        };
        // Goes to the start of the field, so that the digits fill the date from its first part on.
        QTest::keyClick(foco(), Qt::Key_Home);
        QTest::keyClicks(foco(), digitos("01", "01"));
        QTest::keyClick(foco(), Qt::Key_Return);
        tabAte(w->dtFim);
        QTest::keyClick(foco(), Qt::Key_Home);
        QTest::keyClicks(foco(), digitos("28", "02"));
        QTest::keyClick(foco(), Qt::Key_Return);
        tabAte(w->cmbFilial);
        QCOMPARE(w->dtInicio->Date(), QDate(2013, 1, 1));
        QCOMPARE(w->dtFim->Date(), QDate(2013, 2, 28));
        QTest::keyClick(foco(), Qt::Key_Down);
        QCOMPARE(w->cmbFilial->currentText(), "1 - Loja Centro");

        tabAte(w->cmdExportar);
        QTest::keyClick(foco(), Qt::Key_Return);
        QCOMPARE(roteiro->textos(), QStringList{"Arquivos gerados com sucesso!!!"});
        QCOMPARE(ArquivosDe(pasta()), (QStringList{"RC123.txt", "RS123.txt"}));
    }

    // The success box names the branch, the period and both files with their
    // line counts, and its second button opens the folder.
    void successBoxDetailAndFolder() {
        prepara();
        // Open stands for the box's second button. The success box is of the type Atencao, so
        // choosing by type is enough while it is the one box expected.
        roteiro->resposta = [](const Caixa& c) {
            return c.tipo == Caixa::Atencao ? QMessageBox::Open : QMessageBox::Ok;
        };
        // Catches the request to open a file URL, so no real file manager starts. The handler
        // belongs to the whole process and has to be removed after the click, or it would also
        // answer for folderThatCannotBeOpened.
        QDesktopServices::setUrlHandler("file", this, "abreUrl");
        w->cmdExportar->click();
        QDesktopServices::unsetUrlHandler("file");
        QCOMPARE(roteiro->vistas.size(), 1);
        const Caixa caixa = roteiro->vistas[0];
        QCOMPARE(caixa.texto, "Arquivos gerados com sucesso!!!");
        // %1 stands twice in the text and the first arg fills both places with the folder; the
        // second arg then fills %2 with the number of RC lines.
        QCOMPARE(caixa.detalhe, QString("Filial 1, 01/01/2013 a 28/02/2013\n"
                                        "%1RS123.txt: 6 linhas\n%1RC123.txt: %2 linhas")
                                    .arg(pasta())
                                    .arg(esperado::linhasRC().size()));
        QCOMPARE(urlsAbertas, QList<QUrl>{QUrl::fromLocalFile(saida->path())});
    }

    // Nothing on the machine opens folders: a box says so and gives the
    // folder's path, to be copied.
    void folderThatCannotBeOpened() {
        prepara();
        roteiro->resposta = [](const Caixa& c) {
            // Chosen by text and not by type, because the box that reports the failure is of the
            // type Atencao too and must just be closed.
            return c.texto == "Arquivos gerados com sucesso!!!" ? QMessageBox::Open
                                                                : QMessageBox::Ok;
        };
        const QByteArray path = qgetenv("PATH");
        QTemporaryDir vazia;
        // With PATH pointing to an empty folder, no program that opens folders can be found
        // through it.
        qputenv("PATH", vazia.path().toLocal8Bit());
        w->cmdExportar->click();
        // Put back before the first check: a failed check leaves the function at once, and the
        // later tests would run with the empty PATH.
        qputenv("PATH", path);
        QCOMPARE(roteiro->vistas.size(), 2);
        const Caixa caixa = roteiro->vistas[1];
        QCOMPARE(caixa.tipo, Caixa::Atencao);
        QVERIFY2(caixa.texto.startsWith("Não foi possível abrir a pasta"), qPrintable(caixa.texto));
        QCOMPARE(caixa.detalhe, QDir::toNativeSeparators(saida->path()));
        verificaOcioso(false);
    }

    // A second window starts with the folder, branch and code of the last
    // successful run; a folder or branch that is gone is not restored.
    void rememberedInTheNextWindow() {
        prepara();
        w->cmdExportar->click();
        QCOMPARE(roteiro->textos(), QStringList{"Arquivos gerados com sucesso!!!"});
        w.reset();

        w = amb->janelaAberta();
        QCOMPARE(w->txtCaminho->text(), pasta());
        QCOMPARE(w->cmbFilial->currentText(), "1 - Loja Centro");
        QCOMPARE(w->txtCodigo->text(), "123");
        QCOMPARE(w->txtUsuario->text(), "");
        QCOMPARE(w->txtSenha->text(), "");
        // The dates are not remembered: the period exported was January to February 2013, and the
        // new window starts on today's date.
        QCOMPARE(w->dtInicio->Date(), QDate::currentDate());
        QCOMPARE(w->dtFim->Date(), QDate::currentDate());
        w.reset();

        // Nothing of the login is kept.
        QSettings lembrancas(QSettings::NativeFormat, QSettings::UserScope, "Tavimor", "quadrel");
        // The exact list of stored keys. A value newly remembered by the window has to be added
        // here, and this is where one from the login would show up.
        QCOMPARE(lembrancas.allKeys(), (QStringList{"codigo", "filial", "pasta"}));
        QVERIFY(!LeArquivo(lembrancas.fileName()).contains("segredo"));

        // Destroying the temporary folder removes it from the disk, so the remembered path now
        // leads nowhere.
        saida.reset();
        testdb::run(kDb, "UPDATE filial SET apagado = 'S' WHERE filial_id = 1");
        w = amb->janelaAberta();
        // The branch needs to be gone just while the window is being built. It is put back before
        // the checks, since a failed one would leave the shared database changed for the tests
        // that follow.
        testdb::run(kDb, "UPDATE filial SET apagado = 'N' WHERE filial_id = 1");
        QCOMPARE(w->txtCaminho->text(), "");
        QCOMPARE(w->cmbFilial->currentIndex(), -1);
        // The code is restored by itself, even when the folder and the branch are dropped.
        QCOMPARE(w->txtCodigo->text(), "123");
    }

    void refusals_data() {
        // caso selects the branch of the switch in refusals, so the two have to be kept in step. A
        // blank foco means that the focus is not checked for that row.
        QTest::addColumn<int>("caso");
        QTest::addColumn<QString>("mensagem");
        QTest::addColumn<QString>("foco");
        QTest::newRow("folder does not exist") << 0 << "Caminho inválido"
                                               << "";
        QTest::newRow("blank folder") << 1 << "Caminho inválido"
                                      << "";
        QTest::newRow("end before start")
            << 2 << "A data inicial não pode ser maior que a data final."
            << "dtInicio";
        QTest::newRow("end picker emptied")
            << 3 << "A data inicial não pode ser maior que a data final."
            << "dtInicio";
        QTest::newRow("no branch") << 4 << "Defina uma filial."
                                   << "cmbFilial";
        QTest::newRow("branch without sales") << 5 << "Não existem dados para essa seleção"
                                              << "";
        QTest::newRow("both pickers emptied") << 6 << "Não existem dados para essa seleção"
                                              << "";
    }

    void refusals() {
        QFETCH(int, caso);
        QFETCH(QString, mensagem);
        QFETCH(QString, foco);
        prepara();
        switch (caso) {
            case 0:
                w->txtCaminho->setText(pasta() + "nao_existe/");
                break;
            case 1:
                w->txtCaminho->setText("  ");
                break;
            case 2:
                // prepara left the end at 28 February 2013, so a start on 1 March is one day too
                // late.
                w->dtInicio->SetDate(QDate(2013, 3, 1));
                break;
            case 3:
                // An emptied picker counts as 30 December 1899, which puts the end before the
                // start of 1 January 2013.
                w->dtFim->SetDate(TDatePickerEdit::DiaZero());
                break;
            case 4:
                w->cmbFilial->setCurrentIndex(-1);
                break;
            case 5:
                // Branch 12 has to be in the list. If findData did not find it, it would give -1,
                // and the refusal would be the one for no branch, as in case 4.
                w->cmbFilial->setCurrentIndex(
                    w->cmbFilial->findData(QVariant::fromValue<qint64>(12)));
                break;
            case 6:
                // Both dates are now the same day, so the order check lets them pass and the
                // refusal comes later, for want of data.
                w->dtInicio->SetDate(TDatePickerEdit::DiaZero());
                w->dtFim->SetDate(TDatePickerEdit::DiaZero());
                break;
        }
        w->cmdExportar->click();
        QCOMPARE(roteiro->textos(), QStringList{mensagem});
        QCOMPARE(roteiro->vistas[0].titulo, QStringLiteral("Atenção"));
        if (!foco.isEmpty()) {
            // Retried, because the focus may reach the control a little after the box has closed.
            QTRY_COMPARE(QApplication::focusWidget()->objectName(), foco);
        }
        verificaOcioso(true);
        QVERIFY(ArquivosDe(pasta()).isEmpty());
    }

    void equalDatesAndEmptiedStartPass() {
        prepara();
        w->dtInicio->SetDate(QDate(2013, 1, 1));
        w->dtFim->SetDate(QDate(2013, 1, 1));
        // Without a code the status shows six zeros, while the files are called just RS.txt and
        // RC.txt.
        w->txtCodigo->clear();
        w->cmdExportar->click();
        QCOMPARE(roteiro->textos(), QStringList{"Arquivos gerados com sucesso!!!"});
        QCOMPARE(statusNasCaixas, QStringList{"Gerando o arquivo RC000000.txt . Aguarde..."});
        // A day without supplier entries: an empty RC file beside the RS file.
        QCOMPARE(ArquivosDe(pasta()), (QStringList{"RC.txt", "RS.txt"}));
        QCOMPARE(LeArquivo(pasta() + "RS.txt").count("\r\n"), 1);
        QCOMPARE(LeArquivo(pasta() + "RC.txt"), QByteArray());

        // An emptied start picker counts as 30 December 1899: the period starts there.
        entra(*w, "12", "segredo");
        w->dtInicio->SetDate(TDatePickerEdit::DiaZero());
        w->txtCodigo->setText("9");
        w->cmdExportar->click();
        // The last text is taken because the box of the first export is still in the list.
        QCOMPARE(roteiro->textos().last(), QStringLiteral("Arquivos gerados com sucesso!!!"));
        QVERIFY(LeArquivo(pasta() + "RS9.txt")
                    .contains("122012"
                              "7891234567895"));
    }

    void stops_data() {
        QTest::addColumn<int>("quando");
        QTest::newRow("during the RS phase") << 0;
        QTest::newRow("during the RC phase, all RS lines built") << 1;
        QTest::newRow("at the turn after the last RC row") << 2;
        QTest::newRow("at the turn before the purchases summary") << 3;
    }

    void stops() {
        QFETCH(int, quando);
        prepara();
        qint64 maximo = -1;
        QString status;
        // The condition picks the moment of the cancel. In the last row it is the first time the
        // RC status is seen, before the gauge has been given its RC maximum.
        Pessoa pessoa(
            [&] {
                switch (quando) {
                    case 0:
                        return faseRS() && w->Gauge1->Progress() == 2;
                    case 1:
                        return faseRC() && w->Gauge1->Progress() == 1;
                    case 2:
                        // The maximum is checked as well as the progress: the RC phase begins with
                        // the 6 of the RS lines still in place and changes to 2 once the purchases
                        // are known.
                        return faseRC() && w->Gauge1->MaxValue() == 2 && w->Gauge1->Progress() == 2;
                    default:
                        return faseRC();
                }
            },
            [&] {
                // Noted before the click, because the cancelled run clears the label and sets the
                // gauge back.
                maximo = w->Gauge1->MaxValue();
                status = w->lblDescricao->text();
                w->cmdCancelar->click();
            });
        w->cmdExportar->click();
        QVERIFY(pessoa.feito());
        QCOMPARE(roteiro->textos(), QStringList{"Deseja cancelar a exportação dos dados?"});
        // 6 is the number of RS lines and 2 that of RC rows. The row that stops before the
        // purchases summary still sees 6, although the status already names the RC file.
        QCOMPARE(maximo, quando == 0 ? 6 : (quando == 3 ? 6 : 2));
        QCOMPARE(status, quando == 0
                             ? QStringLiteral("Gerando o arquivo RS000123. txt. Aguarde...")
                             : QStringLiteral("Gerando o arquivo RC000123.txt . Aguarde..."));
        verificaOcioso(true);
        // Holds for the stop after the last RC row too: with every line built, nothing has been
        // written to the folder yet.
        QVERIFY(ArquivosDe(pasta()).isEmpty());
    }

    // During a run the real box answers Enter with Yes, as before: the run stops.
    void runningQuestionKeepsYes() {
        prepara();
        // Takes the script away, so that a real QMessageBox appears and its default button is what
        // gets tested.
        Mensagens::SetResposta(nullptr);
        QString texto;
        QTimer caixa;
        // The box holds up the code that opened it, but its event loop still runs timers. Polling
        // every 5 ms finds it without knowing when it will open.
        caixa.setInterval(5);
        connect(&caixa, &QTimer::timeout, w.get(), [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr) return;
            if (texto.isEmpty()) {
                // The text is read first, because Return closes the box.
                texto = box->text();
                QTest::keyClick(box, Qt::Key_Return);
            } else {
                // Any later box (a run that was not stopped) is closed, and fails below.
                texto += "\n" + box->text();
                box->reject();
            }
        });
        caixa.start();
        Pessoa pessoa([&] { return faseRS() && w->Gauge1->Progress() == 2; },
                      [&] { w->cmdCancelar->click(); });
        w->cmdExportar->click();
        QVERIFY(pessoa.feito());
        QCOMPARE(texto, QString("Deseja cancelar a exportação dos dados?"));
        verificaOcioso(true);
        QVERIFY(ArquivosDe(pasta()).isEmpty());
    }

    void cancelWhileSaving_data() {
        QTest::addColumn<bool>("sim");
        QTest::newRow("Yes") << true;
        QTest::newRow("No") << false;
    }

    // Cancel while the pair is being saved, the save held back by another
    // run's lock on the folder: the run ends as it ends, with its success box
    // and Export disabled; Yes closes the program once it has ended.
    void cancelWhileSaving() {
        QFETCH(bool, sim);
        prepara();
        roteiro->resposta = [sim](const Caixa& c) {
            // Just the question gets the answer under test; the success box that follows is closed
            // with Ok.
            if (c.tipo != Caixa::Pergunta) return QMessageBox::Ok;
            return sim ? QMessageBox::Yes : QMessageBox::No;
        };
        // Stays -1 until the lock is taken. The second Pessoa waits for that, so the cancel cannot
        // come before the save is held back.
        int trava = -1;
        // Taken once the run is under way, as another run would.
        Pessoa segura([&] { return faseRC(); },
                      [&] {
                          const QByteArray nome =
                              QFile::encodeName(pasta() + sistema::marca::kTrava);
                          // This is the lock file the program itself uses. flock belongs to the
                          // open file and not to the process, so this separate open holds up the
                          // save even though both run in the same process. LOCK_NB makes the test
                          // fail at once if the lock is already held, where it would otherwise
                          // wait.
                          trava = ::open(nome.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
                          QVERIFY(trava >= 0);
                          QCOMPARE(::flock(trava, LOCK_EX | LOCK_NB), 0);
                      });
        // Every RC line built, and the wait cursor of the work off the window's thread.
        Pessoa cancela(
            [&] {
                // The full gauge alone also fits the moment after the last RC row, where a cancel
                // still stops the run, as in stops. The override cursor tells the save apart from
                // it.
                return trava >= 0 && faseRC() && w->Gauge1->MaxValue() == 2 &&
                       w->Gauge1->Progress() == 2 && QApplication::overrideCursor() != nullptr;
            },
            [&] {
                // The click returns once the question has been answered, and closing the file then
                // releases the lock. The other way round, the save could finish before the
                // question was asked.
                w->cmdCancelar->click();
                ::close(trava);
            });
        w->cmdExportar->click();
        QVERIFY(cancela.feito());
        QCOMPARE(
            roteiro->textos(),
            (QStringList{"Os arquivos já estão sendo gravados e a exportação não pode mais "
                         "ser cancelada.\nDeseja fechar o programa quando a gravação terminar?",
                         "Arquivos gerados com sucesso!!!"}));
        verificaOcioso(false);
        QCOMPARE(ArquivosDe(pasta()), (QStringList{"RC123.txt", "RS123.txt"}));
        QCOMPARE(LeArquivo(pasta() + "RS123.txt").count("\r\n"), 6);
        // The window closes some time after the run has ended, so the check is retried. With No it
        // has to stay open.
        QTRY_COMPARE(w->isVisible(), !sim);
    }

    // The gauge shows 100 % only for lines complete: the RC phase starts at
    // 0 %, and while the pair is saved (held back by another run's lock on the
    // folder) the busy block moves instead.
    void gaugeOnlyFullWhenTheLinesAreComplete() {
        prepara();
        int trava = -1;
        int inicioRC = -1;
        bool salvandoOcupado = false;
        Pessoa segura([&] { return faseRC(); },
                      [&] {
                          // Read at the first sight of the RC status, when a gauge left full by
                          // the RS lines would still show. The starting value of -1 makes the test
                          // fail if this action never runs.
                          inicioRC = w->Gauge1->PercentDone();
                          const QByteArray nome =
                              QFile::encodeName(pasta() + sistema::marca::kTrava);
                          trava = ::open(nome.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
                          QVERIFY(trava >= 0);
                          QCOMPARE(::flock(trava, LOCK_EX | LOCK_NB), 0);
                      });
        Pessoa solta([&] { return w->EstadoAtual() == TQuadrel::Estado::Gravando; },
                     [&] {
                         // The lock is still held, so the save cannot end during this wait, and
                         // the window gets time to switch to the busy block. Ocupado is read
                         // before the lock is released for the same reason.
                         QTest::qWait(100);
                         salvandoOcupado = w->Gauge1->Ocupado();
                         ::close(trava);
                     });
        w->cmdExportar->click();
        QVERIFY(solta.feito());
        QCOMPARE(inicioRC, 0);
        QVERIFY(salvandoOcupado);
        QCOMPARE(roteiro->textos(), QStringList{"Arquivos gerados com sucesso!!!"});
        QVERIFY(!w->Gauge1->Ocupado());
    }

    void secondExportClickIgnored() {
        prepara();
        int cliques = 0;
        // Greyed from the first click, so a second one does nothing; and a
        // click already queued starts no second run either.
        Pessoa pessoa([&] { return w->lblDescricao->text() == "Processando dados. Aguarde..."; },
                      [&] {
                          QVERIFY(!w->cmdExportar->isEnabled());
                          QTest::mouseClick(w->cmdExportar, Qt::LeftButton);
                          // Calls the handler directly, as a queued click would reach it: the
                          // mouse click above is stopped by the disabled button and does not test
                          // the handler's own guard.
                          w->cmdExportarClick();
                          QVERIFY(!w->cmdExportar->isEnabled());
                          ++cliques;
                      });
        w->cmdExportar->click();
        QCOMPARE(cliques, 1);
        QCOMPARE(roteiro->textos(), QStringList{"Arquivos gerados com sucesso!!!"});
        // Six lines, as after a single run.
        QCOMPARE(LeArquivo(pasta() + "RS123.txt").count("\r\n"), 6);
    }

    void loginDuringRunDoesNothing() {
        prepara();
        Pessoa pessoa([&] { return faseRS() && w->Gauge1->Progress() == 1; },
                      [&] {
                          // A wrong password, so a login that did go through would show: the
                          // checks below expect the success box alone and both files whole, with 6
                          // and 2 lines.
                          w->txtSenha->setText("errada");
                          QTest::keyClick(w->txtSenha, Qt::Key_Return);
                      });
        w->cmdExportar->click();
        QVERIFY(pessoa.feito());
        QCOMPARE(roteiro->textos(), QStringList{"Arquivos gerados com sucesso!!!"});
        QCOMPARE(LeArquivo(pasta() + "RS123.txt").count("\r\n"), 6);
        QCOMPARE(LeArquivo(pasta() + "RC123.txt").count("\r\n"), 2);
    }

    void closeDuringRunFinishesFirst() {
        prepara();
        // The window is asked to close with 3 of the 6 RS lines done. No question is asked, the
        // run writes both files and shows its box, and after that the window goes away.
        Pessoa pessoa([&] { return faseRS() && w->Gauge1->Progress() == 3; }, [&] { w->close(); });
        w->cmdExportar->click();
        QVERIFY(pessoa.feito());
        QCOMPARE(roteiro->textos(), QStringList{"Arquivos gerados com sucesso!!!"});
        QCOMPARE(ArquivosDe(pasta()), (QStringList{"RC123.txt", "RS123.txt"}));
        QTRY_VERIFY(!w->isVisible());
    }

    void databaseErrorWhileBuilding() {
        const std::string db = BancoDoTeste("quadrel_exportar_sem_produto");
        testdb::recreateFarmacia(db);
        // The login and the choices in prepara do without this table, so the error first comes up
        // when the export reads its data.
        testdb::run(db, "DROP TABLE produto");
        prepara(db);
        w->cmdExportar->click();
        QCOMPARE(roteiro->vistas.size(), 1);
        QCOMPARE(roteiro->vistas[0].tipo, Caixa::Erro);
        QCOMPARE(
            roteiro->vistas[0].texto,
            QString("Temp: Table '%1.produto' doesn't exist.").arg(QString::fromStdString(db)));
        QCOMPARE(w->EstadoAtual(), TQuadrel::Estado::Ocioso);
        // The error came before the first RS line, so the first status text is still there.
        // verificaOcioso cannot be used here, because it expects an empty label.
        QCOMPARE(w->lblDescricao->text(), QStringLiteral("Processando dados. Aguarde..."));
        QVERIFY(w->cmdExportar->isEnabled());
        QVERIFY(ArquivosDe(pasta()).isEmpty());
    }

    void errorsWhileWriting_data() {
        QTest::addColumn<bool>("banco");
        QTest::newRow("connection lost during the RS phase") << true;
        QTest::newRow("folder removed during the run") << false;
    }

    void errorsWhileWriting() {
        QFETCH(bool, banco);
        const std::string db = BancoDoTeste("quadrel_exportar_erro");
        testdb::recreateFarmacia(db);
        if (banco) {
            // A price column the program cannot add up exactly: the server's
            // statements, whose purchases are read after the RS lines.
            testdb::run(db, "ALTER TABLE movment MODIFY preco_unit double");
        }
        prepara(db);
        // A folder inside the temporary one, so that a row can remove it during the run while
        // pasta() still exists for the last check.
        const QString sub = pasta() + "sub/";
        QVERIFY(QDir().mkpath(sub));
        w->txtCaminho->setText(sub);
        Pessoa pessoa([&] { return faseRS() && w->Gauge1->Progress() == 1; },
                      [&] {
                          if (banco) {
                              // The purchases are read after the RS lines.
                              testdb::run(db,
                                          "KILL " + std::to_string(amb->dm().Conexao.threadId()));
                          } else {
                              QVERIFY(QDir(sub).removeRecursively());
                          }
                      });
        w->cmdExportar->click();
        QVERIFY(pessoa.feito());
        QCOMPARE(roteiro->vistas.size(), 1);
        QCOMPARE(roteiro->vistas[0].tipo, Caixa::Erro);
        if (banco) {
            // The client library's own text (error 2013).
            QCOMPARE(roteiro->vistas[0].texto,
                     QStringLiteral("Lost connection to server during query."));
        } else {
            // Our own accented text and the system's reason, undamaged.
            QCOMPARE(roteiro->vistas[0].texto,
                     QStringLiteral("Não foi possível gravar o arquivo %1RS123.txt: %2.")
                         .arg(sub, QString::fromStdString(sistema::erros::Descricao(ENOENT))));
        }
        // Unlike an error while the data is being read at the start, this one leaves a state of
        // its own, with Export off until Cancel resets the window.
        QCOMPARE(w->EstadoAtual(), TQuadrel::Estado::ErroAoEscrever);
        QVERIFY(!w->cmdExportar->isEnabled());
        // Both rows end in the RC phase, although the action came during the RS lines: the
        // purchases are read, and the files written, after those lines are built.
        QCOMPARE(w->lblDescricao->text(),
                 QStringLiteral("Gerando o arquivo RC000123.txt . Aguarde..."));
        QVERIFY(!w->EmExecucao());
        QVERIFY(ArquivosDe(pasta()).isEmpty());

        // Cancel answered Yes resets the window through its stop branch.
        w->cmdCancelar->click();
        // The Yes comes from the answers prepara set. Export is enabled again without a new login.
        verificaOcioso(true);
    }
};

QTEST_MAIN(ExportarTest)
#include "ExportarTest.moc"
