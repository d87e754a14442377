// The window's record of its runs and the "Exportações anteriores" dialog,
// offscreen.
#include <QAction>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QScreen>
#include <QTimer>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

#include "Harness.h"
#include "export/Conferencia.h"
#include "export/Registro.h"
#include "support/Arquivos.h"
#include "support/Hostis.h"
#include "ui/DatePickerEdit.h"
#include "ui/Historico.h"

namespace {

// testdb::own keeps these names apart from those of other runs. The second database is for the run
// that must fail: its produto table is dropped, so it can't be the one the other tests share.
const std::string kDb = testdb::own("quadrel_historico_test");
const std::string kSemProduto = testdb::own("quadrel_historico_sem_produto");

// Replaces what the file held; empty data leaves an empty file. The folder must exist already. A
// failed QVERIFY returns from this helper only, so the caller goes on with the test already marked
// as failed. The file is flushed and closed when f goes out of scope, before the caller reads it.
void grava(const QString& nome, const QByteArray& dados) {
    QFile f(nome);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(dados);
}

// Lower-case hexadecimal, 64 characters: the form in which the record keeps the hashes of the RS
// and RC files.
QString sha256(const QByteArray& dados) {
    return QString::fromLatin1(QCryptographicHash::hash(dados, QCryptographicHash::Sha256).toHex());
}

// Runs f on the history dialog once it is the modal one, then closes it.
void noDialogo(std::function<void(THistorico&)> f, bool* visto) {
    // A modal dialog holds its caller until it closes, so this must be called before the action
    // that opens the dialog. The timer polls from inside the dialog's own event loop; it is on the
    // heap because it outlives this call. Whatever f captures by reference, and visto, must last
    // until the dialog has been met. Another modal widget fails the cast and is left alone.
    auto* espera = new QTimer;
    espera->setInterval(5);
    QObject::connect(espera, &QTimer::timeout, [espera, f = std::move(f), visto] {
        auto* d = qobject_cast<THistorico*>(QApplication::activeModalWidget());
        if (d == nullptr) {
            return;
        }
        // Stopped before f runs, so that one call serves one dialog and not the next one opened.
        // Deletion is deferred because this code is still running inside the timer's own signal.
        espera->stop();
        espera->deleteLater();
        *visto = true;
        // A failed QCOMPARE inside f returns from f alone, so reject still runs and the modal loop
        // ends instead of hanging the test. Since visto is already true by then, it tells that the
        // dialog came up, not that the checks in f passed.
        f(*d);
        d->reject();
    });
    espera->start();
}

}  // namespace

// The tests work in two ways. Some call prepara, export through the real window and then look at
// the record, the boxes or the dialog. The others write a record by hand with Anota and open
// THistorico directly on that file, with no window or login. The members belong to the first kind
// and are rebuilt by each prepara.
class HistoricoTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Ambiente> amb;
    std::unique_ptr<Roteiro> roteiro;
    std::unique_ptr<TQuadrel> w;
    // Not released by cleanup: the folder lasts until the next prepara replaces it.
    std::unique_ptr<QTemporaryDir> saida;

    // Ends in a slash because file names are appended to it directly and the recorded folder is
    // compared in this same form.
    QString pasta() const { return saida->path() + "/"; }

    // The order matters. Ambiente sets the settings paths and the record's location, which the
    // window then uses. Roteiro comes before the window, so that a box shown while it opens is
    // answered by the script and doesn't wait for a person. The login must have enabled
    // cmdExportar before the selection is made. IntervaloTurnos keeps its default here; a test
    // that needs a turn after every row sets it itself.
    void prepara(const std::string& db = kDb) {
        amb = std::make_unique<Ambiente>(db);
        roteiro = std::make_unique<Roteiro>();
        w = amb->janelaAberta();
        entra(*w, "12", "segredo");
        QVERIFY(w->cmdExportar->isEnabled());
        saida = std::make_unique<QTemporaryDir>();
        escolheSelecao(*w, pasta());
    }

  private slots:
    // Created once for the whole class, so a test that has to damage its data needs another
    // database, as the "database error" row does.
    void initTestCase() { testdb::recreateFarmacia(kDb); }
    // Runs after every test function and every data row. The window goes first because it was
    // built on the data module that amb owns. Emptying roteiro here also matters to the next
    // prepara: assigning over a live one would build the new Roteiro first, and the old one's
    // destructor would then clear the answers just installed.
    void cleanup() {
        w.reset();
        roteiro.reset();
        amb.reset();
    }

    // Every outcome of a window's run is recorded, with the operator's login;
    // never the password.
    void windowRecordsEachOutcome_data() {
        // caso chooses the set-up in the test below. desfecho travels as an int, which needs no
        // metatype declaration for the enum. mensagem is only the start of the expected text, so
        // the rest of a server's or system's message isn't compared; an empty one means that the
        // record must hold no message.
        QTest::addColumn<int>("caso");
        QTest::addColumn<int>("desfecho");
        QTest::addColumn<QString>("mensagem");
        QTest::newRow("written") << 0 << int(exportacao::registro::Desfecho::Gravado) << "";
        QTest::newRow("no data") << 1 << int(exportacao::registro::Desfecho::SemDados) << "";
        QTest::newRow("stopped") << 2 << int(exportacao::registro::Desfecho::Parado)
                                 << "Exportação interrompida pelo operador";
        QTest::newRow("database error")
            << 3 << int(exportacao::registro::Desfecho::Erro)
            << QString::fromStdString("Temp: Table '" + kSemProduto + ".produto'");
        QTest::newRow("file error") << 4 << int(exportacao::registro::Desfecho::Erro)
                                    << "Não foi possível gravar o arquivo";
    }

    void windowRecordsEachOutcome() {
        QFETCH(int, caso);
        QFETCH(int, desfecho);
        QFETCH(QString, mensagem);
        const std::string& semProduto = kSemProduto;
        // Done before prepara, because the window connects there. The login must still work
        // without produto: prepara verifies it, and the failure is then met during the export.
        if (caso == 3) {
            testdb::recreateFarmacia(semProduto);
            testdb::run(semProduto, "DROP TABLE produto");
        }
        prepara(caso == 3 ? semProduto : kDb);
        QTimer cancela;
        if (caso == 1) {
            w->dtInicio->SetDate(QDate(2000, 1, 1));
            w->dtFim->SetDate(QDate(2000, 1, 1));
        } else if (caso == 2) {
            // With a zero interval the run gives a turn to the message loop after every row. The
            // zero timer can then see the label while the RS file is being generated and click
            // cancel in the middle of the run.
            w->IntervaloTurnos = std::chrono::milliseconds(0);
            cancela.setInterval(0);
            connect(&cancela, &QTimer::timeout, this, [&] {
                if (w->lblDescricao->text().startsWith("Gerando o arquivo RS")) {
                    // Stopped first, so that the label, still the same on the next turns, doesn't
                    // lead to a second click.
                    cancela.stop();
                    w->cmdCancelar->click();
                }
            });
            cancela.start();
        } else if (caso == 4) {
            // A folder already standing under the RC file's name keeps the file from being put
            // there.
            QVERIFY(QDir(saida->path()).mkdir("RC123.txt"));
        }
        w->cmdExportar->click();

        // The click returns when the run is over, so the record can be read at once. Each prepara
        // has a new record folder, hence exactly one entry.
        const auto lidos = exportacao::registro::Le(amb->registro());
        QCOMPARE(lidos.size(), std::size_t{1});
        const exportacao::registro::Registro& r = lidos[0];
        QCOMPARE(int(r.desfecho), desfecho);
        // Every text starts with the empty one, so startsWith alone would let an unexpected
        // message pass in the rows that expect none.
        QVERIFY2(mensagem.isEmpty() ? r.mensagem.isEmpty() : r.mensagem.startsWith(mensagem),
                 qPrintable(r.mensagem));
        QCOMPARE(r.operador, QStringLiteral("12"));
        QCOMPARE(r.origem, exportacao::registro::kJanela);
        QCOMPARE(r.filial, 1);
        QCOMPARE(r.codigo, QStringLiteral("123"));
        QCOMPARE(r.pasta, pasta());
        // The hashes are computed again from the files on disk, which ties the record to what was
        // really written. The word "registrar" belongs to the notice of a record that couldn't be
        // written, so it must be missing from this box.
        if (caso == 0) {
            QCOMPARE(r.sha256RS, sha256(LeArquivo(pasta() + "RS123.txt")));
            QCOMPARE(r.sha256RC, sha256(LeArquivo(pasta() + "RC123.txt")));
            QCOMPARE(r.linhasRS, 6);
            QVERIFY(!roteiro->vistas[0].detalhe.contains("registrar"));
        }
        // The raw bytes are searched, not the parsed fields, so a password would be found wherever
        // in the file it stood: the operator's as well as the database's.
        const QByteArray tudo = LeArquivo(amb->registro());
        QVERIFY(!tudo.contains("segredo"));
        QVERIFY(!tudo.contains(QByteArray::fromStdString(testdb::password())));
    }

    // A record that cannot be written is named in the success box.
    void unwritableRecordInTheSuccessBox() {
        prepara();
        QTemporaryDir outro;
        // A plain file stands where the path needs a folder, so the record can't be created under
        // it whatever the account's permissions. The variable is set after prepara because
        // Ambiente's constructor sets it too and would overwrite it.
        grava(outro.path() + "/arquivo", "não é pasta");
        qputenv("QUADREL_REGISTRO", (outro.path() + "/arquivo/exportacoes.csv").toUtf8());
        w->cmdExportar->click();
        QCOMPARE(roteiro->textos(), QStringList{"Arquivos gerados com sucesso!!!"});
        QVERIFY2(roteiro->vistas[0].detalhe.contains("Não foi possível registrar a exportação em " +
                                                     outro.path() + "/arquivo/exportacoes.csv: "),
                 qPrintable(roteiro->vistas[0].detalhe));
        // The export itself isn't undone by the failed record: all six lines of the RS file are
        // there, each ending in CR LF.
        QCOMPARE(LeArquivo(pasta() + "RS123.txt").count("\r\n"), 6);
    }

    // The dialog from the success box's button, from the context menu's
    // action and from Ctrl+H; Conferir there answers for the pair just written.
    void openedFromTheSuccessBoxAndTheMenu() {
        prepara();
        // Help stands for the success box's history button. The other boxes get OK, so the answer
        // to Conferir is closed at once and the dialog's turn can go on.
        roteiro->resposta = [](const Caixa& c) {
            return c.texto == "Arquivos gerados com sucesso!!!" ? QMessageBox::Help
                                                                : QMessageBox::Ok;
        };
        bool visto = false;
        const QString filial = w->cmbFilial->currentText();
        QVERIFY(filial.startsWith("1 - "));
        noDialogo(
            [&](THistorico& d) {
                QCOMPARE(d.lstRegistros->topLevelItemCount(), 1);
                // The filter names the branch as the window's list does.
                QCOMPARE(d.cmbFilial->itemText(1), filial);
                QVERIFY(d.lblRegistro->text().endsWith(amb->registro()));
                QVERIFY(d.cmdConferir->isEnabled());
                d.cmdConferir->click();
            },
            &visto);
        w->cmdExportar->click();
        // Retried, so that a dialog opened only after the click has returned is still met. Two
        // boxes are then expected: the success box and Conferir's answer.
        QTRY_VERIFY(visto);
        QCOMPARE(roteiro->textos().size(), 2);
        // The answer names the pair, the branch and the period.
        QCOMPARE(roteiro->textos()[1], QString("Os arquivos conferem com o banco\n\n"
                                               "%1RS123.txt e %1RC123.txt\n"
                                               "Filial 1, 01/01/2013 a 28/02/2013")
                                           .arg(pasta()));

        auto* acao = w->findChild<QAction*>("acaoHistorico");
        QVERIFY(acao != nullptr);
        QCOMPARE(w->contextMenuPolicy(), Qt::ActionsContextMenu);
        QVERIFY(w->actions().contains(acao));
        visto = false;
        noDialogo([](THistorico& d) { QCOMPARE(d.lstRegistros->topLevelItemCount(), 1); }, &visto);
        // The closed dialog had taken the activation, and a shortcut reaches its action only in
        // the active window.
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        w->txtUsuario->setFocus();
        QTest::keyClick(w->txtUsuario, Qt::Key_H, Qt::ControlModifier);
        QVERIFY(visto);
        // The unchanged login shows that Ctrl+H went to the action and edited nothing in the field
        // that had the focus.
        QCOMPARE(w->txtUsuario->text(), QStringLiteral("12"));
    }

    // A start picker left empty reads as the whole history, in the success
    // box and in the history.
    void emptyStartIsTheWholeHistory() {
        prepara();
        w->dtInicio->SetDate(TDatePickerEdit::DiaZero());
        w->cmdExportar->click();
        QCOMPARE(roteiro->textos(), QStringList{"Arquivos gerados com sucesso!!!"});
        QVERIFY2(
            roteiro->vistas[0].detalhe.startsWith("Filial 1, todo o histórico até 28/02/2013\n"),
            qPrintable(roteiro->vistas[0].detalhe));
        // Opened on the file the window has just written, so the label is the one built from a
        // period read back from the record. Column 2 holds the period.
        THistorico d(nullptr, {}, amb->registro());
        QCOMPARE(d.lstRegistros->topLevelItem(0)->text(2),
                 QString("todo o histórico até 28/02/2013"));
    }

    // The period's label always with its years; the chart holds whole months
    // only, so that a longer period neither squeezes nor dwarfs them.
    void periodLabelsAndChart_data() {
        QTest::addColumn<QDate>("inicio");
        QTest::addColumn<QDate>("fim");
        QTest::addColumn<QString>("rotulo");
        QTest::addColumn<bool>("noGrafico");
        // Only a period that is exactly one calendar month gets the short label and a bar. The
        // last row ends on 27 February 2026, one day before the month does, so it is written with
        // both dates and stays off the chart.
        QTest::newRow("a month") << QDate(2026, 11, 1) << QDate(2026, 11, 30) << "11/2026" << true;
        QTest::newRow("two months across a year end")
            << QDate(2025, 12, 1) << QDate(2026, 1, 31) << "01/12/2025 a 31/01/2026" << false;
        QTest::newRow("the whole history") << TDatePickerEdit::DiaZero() << QDate(2026, 12, 18)
                                           << "todo o histórico até 18/12/2026" << false;
        QTest::newRow("part of a month")
            << QDate(2026, 2, 1) << QDate(2026, 2, 27) << "01/02/2026 a 27/02/2026" << false;
    }

    void periodLabelsAndChart() {
        QFETCH(QDate, inicio);
        QFETCH(QDate, fim);
        QFETCH(QString, rotulo);
        QFETCH(bool, noGrafico);
        QTemporaryDir dir;
        const QString arquivo = dir.path() + "/exportacoes.csv";
        exportacao::registro::Registro r;
        r.quando = QDateTime(QDate(2026, 12, 18), QTime(6, 0));
        r.filial = 1;
        r.codigo = "7";
        r.pasta = dir.path() + "/";
        r.desfecho = exportacao::registro::Desfecho::Gravado;
        r.sha256RS = r.sha256RC = sha256("x");
        r.versao = "1.2";
        // A month beside it, with far fewer lines.
        r.inicio = QDate(2024, 3, 1);
        r.fim = QDate(2024, 3, 31);
        r.linhasRS = 10;
        // Anota returns an empty text on success and the reason otherwise, so this comparison
        // prints the reason when it fails.
        QCOMPARE(exportacao::registro::Anota(r, arquivo), QString());
        r.inicio = inicio;
        r.fim = fim;
        r.linhasRS = 1000000;
        // One minute later, so that this record is the newer one and stands in row 0.
        r.quando = r.quando.addSecs(60);
        QCOMPARE(exportacao::registro::Anota(r, arquivo), QString());

        THistorico d(nullptr, {}, arquivo);
        QVERIFY2(d.lstRegistros->topLevelItemCount() == 2, qPrintable(d.lblAviso->text()));
        QCOMPARE(d.lstRegistros->topLevelItem(0)->text(2), rotulo);
        d.cmbFilial->setCurrentIndex(d.cmbFilial->findData(QVariant::fromValue<qint64>(1)));
        QStringList barras;
        for (const auto& b : d.chtLinhas->Barras()) {
            barras << b.periodo + "=" + QString::number(b.linhas);
        }
        // Bars run from the oldest period to the newest. For "a month" they are 03/2024=10 and
        // 11/2026=1000000; for the other rows only the neighbour's bar remains.
        const QStringList esperadas =
            noGrafico ? QStringList{"03/2024=10", rotulo + "=1000000"} : QStringList{"03/2024=10"};
        QCOMPARE(barras, esperadas);
    }

    // At the size the dialog opens with, every column is on show: a long
    // message and a long folder are elided, whole in their tooltips.
    void columnsVisibleAtTheDialogsSize() {
        QTemporaryDir dir;
        const QString arquivo = dir.path() + "/exportacoes.csv";
        exportacao::registro::Registro r;
        r.quando = QDateTime(QDate(2026, 12, 18), QTime(6, 0));
        r.filial = 1;
        r.codigo = "7";
        r.inicio = QDate(2026, 11, 1);
        r.fim = QDate(2026, 11, 30);
        // The folder is never created: only the length of its text matters. The message likewise
        // ends in 300 letters without a space, which no line break can shorten.
        r.pasta = dir.path() + "/" + QString(120, 'p') + "/";
        r.conta = "operador";
        r.origem = exportacao::registro::kJanela;
        r.desfecho = exportacao::registro::Desfecho::Erro;
        const QString mensagem = "Temp: " + QString(40, 'x') + " " + QString(300, 'y');
        r.mensagem = mensagem;
        r.versao = "1.2";
        QCOMPARE(exportacao::registro::Anota(r, arquivo), QString());
        // quando isn't changed, so the two records tie. The one written last is listed first: the
        // success is row 0 and the error row 1.
        r.desfecho = exportacao::registro::Desfecho::Gravado;
        r.mensagem.clear();
        r.linhasRS = 123456;
        r.linhasRC = 654321;
        r.sha256RS = r.sha256RC = sha256("x");
        QCOMPARE(exportacao::registro::Anota(r, arquivo), QString());

        THistorico d(nullptr, {}, arquivo);
        QVERIFY2(d.lstRegistros->topLevelItemCount() == 2, qPrintable(d.lblAviso->text()));
        d.show();
        // The widths below are settled only once the dialog has been laid out and shown.
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        const QHeaderView* cabecalho = d.lstRegistros->header();
        const int vista = d.lstRegistros->viewport()->width();
        for (int c = 0; c < cabecalho->count(); ++c) {
            // The right edge of each column in viewport coordinates. If it lies within the
            // viewport's width, the column is seen whole without scrolling sideways.
            const int fim = cabecalho->sectionViewportPosition(c) + cabecalho->sectionSize(c);
            QVERIFY2(fim <= vista, qPrintable(QString("column %1 (%2) ends at %3 of %4")
                                                  .arg(c)
                                                  .arg(d.lstRegistros->headerItem()->text(c))
                                                  .arg(fim)
                                                  .arg(vista)));
        }
        QTreeWidgetItem* erro = d.lstRegistros->topLevelItem(1);
        QCOMPARE(erro->toolTip(3), "erro: " + mensagem);
        QCOMPARE(erro->toolTip(9), r.pasta);
        QCOMPARE(d.lstRegistros->topLevelItem(0)->text(11), QString("janela (operador)"));
        // Keeps the columns from fitting merely because the dialog has outgrown the screen.
        QVERIFY(d.width() <= d.screen()->availableGeometry().width());
    }

    // Conferir meets something other than a file where the recorded RS
    // stands: the list says it is no longer the file, and Conferir names it
    // at once, without reading it.
    void conferirRefusesWhatIsNoFile() {
        prepara();
        w->cmdExportar->click();
        QCOMPARE(roteiro->textos(), QStringList{"Arquivos gerados com sucesso!!!"});
        const QString rs = pasta() + "RS123.txt";
        // Indexed by the value of h.recusa, so the texts must stay in the order of Recusa's
        // enumerators.
        const QString mensagens[] = {
            "O arquivo %1 é uma ligação simbólica: só um arquivo comum é conferido.",
            "O arquivo %1 não é um arquivo comum (é uma pasta, um FIFO ou um dispositivo).",
            "O arquivo %1 passa de 64 MiB, mais do que um arquivo RS ou RC chega a ter.",
        };
        auto* acao = w->findChild<QAction*>("acaoHistorico");
        QVERIFY(acao != nullptr);
        for (const Hostil& h : Hostis(exportacao::conferencia::kMaiorArquivo)) {
            // Needs a file at rs on every pass: the first time it is the exported one, later the
            // empty one put back at the end of the loop.
            QVERIFY(QFile::remove(rs));
            QVERIFY2(h.faz(rs), h.caso);
            roteiro->vistas.clear();
            bool visto = false;
            // Opening a FIFO that has no writer would block, and a huge file would take long to
            // hash; the three-second limit shows that neither was read.
            QElapsedTimer relogio;
            relogio.start();
            noDialogo(
                [](THistorico& d) {
                    QCOMPARE(d.lstRegistros->topLevelItem(0)->text(4), QStringLiteral("alterados"));
                    d.cmdConferir->click();
                },
                &visto);
            acao->trigger();
            QTRY_VERIFY(visto);
            QVERIFY2(relogio.elapsed() < 3000, h.caso);
            QCOMPARE(roteiro->textos(), QStringList{mensagens[int(h.recusa)].arg(rs)});
            // removeRecursively clears a folder and remove clears a link, FIFO or file, so the
            // pair copes with every case. The empty file then gives the next pass something to
            // remove.
            QDir(rs).removeRecursively();
            QFile::remove(rs);
            grava(rs, "");
        }
    }

    // A record that is no file: the dialog says so and lists nothing; the
    // texts of a record reach the list in visible form.
    void recordThatIsNoFileAndVisibleTexts() {
        QTemporaryDir dir;
        const QString arquivo = dir.path() + "/exportacoes.csv";
        for (const Hostil& h : Hostis(exportacao::registro::kMaiorLido)) {
            QVERIFY2(h.faz(arquivo), h.caso);
            THistorico d(nullptr, {}, arquivo);
            QCOMPARE(d.lstRegistros->topLevelItemCount(), 0);
            // Too large a record is the exception: it lists nothing either, but the notice stays
            // empty. The other cases are named there with the path.
            if (h.recusa == Recusa::Grande) {
                QCOMPARE(d.lblAviso->text(), QString());
            } else {
                QVERIFY2(d.lblAviso->text().startsWith("O registro " + arquivo), h.caso);
            }
            QDir(arquivo).removeRecursively();
            QFile::remove(arquivo);
        }
        exportacao::registro::Registro r;
        r.quando = QDateTime(QDate(2026, 12, 1), QTime(6, 0));
        r.inicio = r.fim = QDate(2026, 11, 1);
        r.desfecho = exportacao::registro::Desfecho::Erro;
        // Control characters that would act on a terminal or break a row must come out as written
        // escapes: the byte 1b as \x1b, the tab as \t, the line break as \n. An ordinary backslash
        // isn't doubled, so the b\c in the folder reads the same in the list.
        r.mensagem = "\x1b]0;título\x07 falhou";
        r.pasta = "/srv/a\nb\\c";
        r.codigo = "1\t2";
        r.versao = "1.2";
        QCOMPARE(exportacao::registro::Anota(r, arquivo), QString());
        THistorico d(nullptr, {}, arquivo);
        QCOMPARE(d.lstRegistros->topLevelItemCount(), 1);
        const auto* item = d.lstRegistros->topLevelItem(0);
        QCOMPARE(item->text(3), QStringLiteral("erro: \\x1b]0;título\\x07 falhou"));
        QCOMPARE(item->toolTip(3), QStringLiteral("erro: \\x1b]0;título\\x07 falhou"));
        QCOMPARE(item->text(8), QStringLiteral("1\\t2"));
        QCOMPARE(item->text(9), QStringLiteral("/srv/a\\nb\\c"));
    }

    // Newest first, the state of each written file, the branch filter and the
    // chart's bars per period.
    void listStatesAndChart() {
        QTemporaryDir dir;
        const QString arquivo = dir.path() + "/exportacoes.csv";
        const QByteArray rs = "RS\r\n";
        const QByteArray rc = "RC\r\n";
        exportacao::registro::Registro base;
        base.quando = QDateTime(QDate(2026, 12, 1), QTime(6, 0));
        base.filial = 1;
        base.codigo = "7";
        base.desfecho = exportacao::registro::Desfecho::Gravado;
        base.sha256RS = sha256(rs);
        base.sha256RC = sha256(rc);
        base.versao = "1.2";
        // Each record is dated its month's number of days after 1 December, so months 9, 10, 10
        // and 11 fall on the 10th, 11th, 11th and 12th. The two of October tie, and branch 2,
        // written later, comes above branch 1.
        const struct {
            int mes;
            qint64 filial;
            qint64 linhas;
            const char* sub;  // the pair's folder: "iguais", "alterados" or "ausentes"
        } casos[] = {{9, 1, 300, "iguais"},
                     {10, 1, 40, "alterados"},
                     {10, 2, 5, "iguais"},
                     {11, 1, 310, "ausentes"}};
        for (const auto& c : casos) {
            exportacao::registro::Registro r = base;
            r.quando = base.quando.addDays(c.mes);
            r.filial = c.filial;
            r.inicio = QDate(2026, c.mes, 1);
            // The last day of the month: September has 30 days, and 1 September plus 29 gives the
            // 30th.
            r.fim = r.inicio.addDays(r.inicio.daysInMonth() - 1);
            r.linhasRS = c.linhas;
            r.pasta = dir.path() + "/" + QString::number(c.mes) + c.sub + "/";
            QDir().mkpath(r.pasta);
            if (QString(c.sub) != "ausentes") {
                // Only the RS file is changed, so that the two state columns of one record must
                // differ: RS "alterados", RC "iguais".
                grava(r.pasta + "RS7.txt", QString(c.sub) == "iguais" ? rs : "mudou\r\n");
                grava(r.pasta + "RC7.txt", rc);
            }
            QCOMPARE(exportacao::registro::Anota(r, arquivo), QString());
        }
        // The newest of all, on 21 December, so it takes row 0. It is copied from base with its
        // hashes, yet a stopped run must show no file state in column 4.
        exportacao::registro::Registro parado = base;
        parado.quando = base.quando.addDays(20);
        parado.desfecho = exportacao::registro::Desfecho::Parado;
        parado.inicio = parado.fim = QDate(2026, 12, 1);
        QCOMPARE(exportacao::registro::Anota(parado, arquivo), QString());

        THistorico d(nullptr, {}, arquivo);
        QCOMPARE(d.lstRegistros->topLevelItemCount(), 5);
        const auto coluna = [&](int linha, int c) {
            return d.lstRegistros->topLevelItem(linha)->text(c);
        };
        QCOMPARE(coluna(0, 3), QStringLiteral("parado"));
        QCOMPARE(coluna(0, 4), QString());
        QCOMPARE(coluna(1, 2), QStringLiteral("11/2026"));
        QCOMPARE((QStringList{coluna(1, 4), coluna(1, 5)}), (QStringList{"ausentes", "ausentes"}));
        QCOMPARE((QStringList{coluna(2, 1), coluna(2, 4)}), (QStringList{"2", "iguais"}));
        QCOMPARE((QStringList{coluna(3, 4), coluna(3, 5)}), (QStringList{"alterados", "iguais"}));
        QCOMPARE((QStringList{coluna(4, 2), coluna(4, 4)}), (QStringList{"09/2026", "iguais"}));
        QVERIFY(!d.cmdConferir->isEnabled());

        // Branch 2's record drops out and four remain, among them the stopped run, which base gave
        // to branch 1. That run has no bar, so there are three bars for four rows.
        d.cmbFilial->setCurrentIndex(d.cmbFilial->findData(QVariant::fromValue<qint64>(1)));
        QCOMPARE(d.lstRegistros->topLevelItemCount(), 4);
        QStringList barras;
        for (const auto& b : d.chtLinhas->Barras()) {
            barras << b.periodo + "=" + QString::number(b.linhas);
        }
        QCOMPARE(barras, (QStringList{"09/2026=300", "10/2026=40", "11/2026=310"}));
        d.cmbFilial->setCurrentIndex(d.cmbFilial->findData(QVariant::fromValue<qint64>(2)));
        QCOMPARE(d.lstRegistros->topLevelItemCount(), 1);
        QCOMPARE(d.chtLinhas->Barras().size(), std::size_t{1});
        d.show();
        // grab makes the chart paint itself into a pixmap, so the drawing code is run too and not
        // only the list of bars.
        QVERIFY(!d.chtLinhas->grab().isNull());
    }
};

// Supplies main with a QApplication, which the widgets need. The .moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(HistoricoTest)
#include "HistoricoTest.moc"
