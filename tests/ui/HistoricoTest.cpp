// The window's record of its runs and the "Exportações anteriores" dialog,
// offscreen.
#include <QAction>
#include <QCryptographicHash>
#include <QDir>
#include <QTimer>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

#include "Harness.h"
#include "export/Registro.h"
#include "support/Arquivos.h"
#include "ui/Historico.h"

namespace {

const std::string kDb = testdb::own("quadrel_historico_test");
const std::string kSemProduto = testdb::own("quadrel_historico_sem_produto");

void grava(const QString& nome, const QByteArray& dados) {
    QFile f(nome);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(dados);
}

QString sha256(const QByteArray& dados) {
    return QString::fromLatin1(QCryptographicHash::hash(dados, QCryptographicHash::Sha256).toHex());
}

// Runs f on the history dialog once it is the modal one, then closes it.
void noDialogo(std::function<void(THistorico&)> f, bool* visto) {
    auto* espera = new QTimer;
    espera->setInterval(5);
    QObject::connect(espera, &QTimer::timeout, [espera, f = std::move(f), visto] {
        auto* d = qobject_cast<THistorico*>(QApplication::activeModalWidget());
        if (d == nullptr) {
            return;
        }
        espera->stop();
        espera->deleteLater();
        *visto = true;
        f(*d);
        d->reject();
    });
    espera->start();
}

}  // namespace

class HistoricoTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Ambiente> amb;
    std::unique_ptr<Roteiro> roteiro;
    std::unique_ptr<TQuadrel> w;
    std::unique_ptr<QTemporaryDir> saida;

    QString pasta() const { return saida->path() + "/"; }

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
    void initTestCase() { testdb::recreateFarmacia(kDb); }
    void cleanup() {
        w.reset();
        roteiro.reset();
        amb.reset();
    }

    // Every outcome of a window's run is recorded, with the operator's login;
    // never the password.
    void windowRecordsEachOutcome_data() {
        QTest::addColumn<int>("caso");
        QTest::addColumn<int>("desfecho");
        QTest::addColumn<QString>("mensagem");
        QTest::newRow("written") << 0 << int(exportacao::registro::Desfecho::Gravado) << "";
        QTest::newRow("no data") << 1 << int(exportacao::registro::Desfecho::SemDados) << "";
        QTest::newRow("stopped") << 2 << int(exportacao::registro::Desfecho::Parado) << "";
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
            w->IntervaloTurnos = std::chrono::milliseconds(0);
            cancela.setInterval(0);
            connect(&cancela, &QTimer::timeout, this, [&] {
                if (w->lblDescricao->text().startsWith("Gerando o arquivo RS")) {
                    cancela.stop();
                    w->cmdCancelar->click();
                }
            });
            cancela.start();
        } else if (caso == 4) {
            QVERIFY(QDir(saida->path()).mkdir("RC123.txt"));
        }
        w->cmdExportar->click();

        const auto lidos = exportacao::registro::Le(amb->registro());
        QCOMPARE(lidos.size(), std::size_t{1});
        const exportacao::registro::Registro& r = lidos[0];
        QCOMPARE(int(r.desfecho), desfecho);
        QVERIFY2(mensagem.isEmpty() ? r.mensagem.isEmpty() : r.mensagem.startsWith(mensagem),
                 qPrintable(r.mensagem));
        QCOMPARE(r.operador, QStringLiteral("12"));
        QCOMPARE(r.origem, exportacao::registro::kJanela);
        QCOMPARE(r.filial, 1);
        QCOMPARE(r.codigo, QStringLiteral("123"));
        QCOMPARE(r.pasta, pasta());
        if (caso == 0) {
            QCOMPARE(r.sha256RS, sha256(LeArquivo(pasta() + "RS123.txt")));
            QCOMPARE(r.sha256RC, sha256(LeArquivo(pasta() + "RC123.txt")));
            QCOMPARE(r.linhasRS, 6);
            QVERIFY(!roteiro->vistas[0].detalhe.contains("registrar"));
        }
        const QByteArray tudo = LeArquivo(amb->registro());
        QVERIFY(!tudo.contains("segredo"));
        QVERIFY(!tudo.contains(QByteArray::fromStdString(testdb::password())));
    }

    // A record that cannot be written is named in the success box.
    void unwritableRecordInTheSuccessBox() {
        prepara();
        QTemporaryDir outro;
        grava(outro.path() + "/arquivo", "não é pasta");
        qputenv("QUADREL_REGISTRO", (outro.path() + "/arquivo/exportacoes.csv").toUtf8());
        w->cmdExportar->click();
        QCOMPARE(roteiro->textos(), QStringList{"Arquivos gerados com sucesso!!!"});
        QVERIFY2(roteiro->vistas[0].detalhe.contains("Não foi possível registrar a exportação em " +
                                                     outro.path() + "/arquivo/exportacoes.csv: "),
                 qPrintable(roteiro->vistas[0].detalhe));
        QCOMPARE(LeArquivo(pasta() + "RS123.txt").count("\r\n"), 6);
    }

    // The dialog from the success box's button, from the context menu's
    // action and from Ctrl+H; Conferir there answers for the pair just written.
    void openedFromTheSuccessBoxAndTheMenu() {
        prepara();
        roteiro->resposta = [](const Caixa& c) {
            return c.texto == "Arquivos gerados com sucesso!!!" ? QMessageBox::Help
                                                                : QMessageBox::Ok;
        };
        bool visto = false;
        noDialogo(
            [](THistorico& d) {
                QCOMPARE(d.lista->topLevelItemCount(), 1);
                QVERIFY(d.cmdConferir->isEnabled());
                d.cmdConferir->click();
            },
            &visto);
        w->cmdExportar->click();
        QTRY_VERIFY(visto);
        QCOMPARE(roteiro->textos(), (QStringList{"Arquivos gerados com sucesso!!!",
                                                 "Os arquivos conferem com o banco"}));

        auto* acao = w->findChild<QAction*>("acaoHistorico");
        QVERIFY(acao != nullptr);
        QCOMPARE(w->contextMenuPolicy(), Qt::ActionsContextMenu);
        QVERIFY(w->actions().contains(acao));
        visto = false;
        noDialogo([](THistorico& d) { QCOMPARE(d.lista->topLevelItemCount(), 1); }, &visto);
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        w->txtUsuario->setFocus();
        QTest::keyClick(w->txtUsuario, Qt::Key_H, Qt::ControlModifier);
        QVERIFY(visto);
        QCOMPARE(w->txtUsuario->text(), QStringLiteral("12"));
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
            r.fim = r.inicio.addDays(r.inicio.daysInMonth() - 1);
            r.linhasRS = c.linhas;
            r.pasta = dir.path() + "/" + QString::number(c.mes) + c.sub + "/";
            QDir().mkpath(r.pasta);
            if (QString(c.sub) != "ausentes") {
                grava(r.pasta + "RS7.txt", QString(c.sub) == "iguais" ? rs : "mudou\r\n");
                grava(r.pasta + "RC7.txt", rc);
            }
            QCOMPARE(exportacao::registro::Anota(r, arquivo), QString());
        }
        exportacao::registro::Registro parado = base;
        parado.quando = base.quando.addDays(20);
        parado.desfecho = exportacao::registro::Desfecho::Parado;
        parado.inicio = parado.fim = QDate(2026, 12, 1);
        QCOMPARE(exportacao::registro::Anota(parado, arquivo), QString());

        THistorico d(nullptr, {}, arquivo);
        QCOMPARE(d.lista->topLevelItemCount(), 5);
        const auto coluna = [&](int linha, int c) { return d.lista->topLevelItem(linha)->text(c); };
        QCOMPARE(coluna(0, 3), QStringLiteral("parado"));
        QCOMPARE(coluna(0, 4), QString());
        QCOMPARE(coluna(1, 2), QStringLiteral("11/2026"));
        QCOMPARE((QStringList{coluna(1, 4), coluna(1, 5)}), (QStringList{"ausentes", "ausentes"}));
        QCOMPARE((QStringList{coluna(2, 1), coluna(2, 4)}), (QStringList{"2", "iguais"}));
        QCOMPARE((QStringList{coluna(3, 4), coluna(3, 5)}), (QStringList{"alterados", "iguais"}));
        QCOMPARE((QStringList{coluna(4, 2), coluna(4, 4)}), (QStringList{"09/2026", "iguais"}));
        QVERIFY(!d.cmdConferir->isEnabled());

        d.cmbFilial->setCurrentIndex(d.cmbFilial->findData(QVariant::fromValue<qint64>(1)));
        QCOMPARE(d.lista->topLevelItemCount(), 4);
        QStringList barras;
        for (const auto& b : d.grafico->Barras()) {
            barras << b.periodo + "=" + QString::number(b.linhas);
        }
        QCOMPARE(barras, (QStringList{"09/2026=300", "10/2026=40", "11/2026=310"}));
        d.cmbFilial->setCurrentIndex(d.cmbFilial->findData(QVariant::fromValue<qint64>(2)));
        QCOMPARE(d.lista->topLevelItemCount(), 1);
        QCOMPARE(d.grafico->Barras().size(), std::size_t{1});
        d.show();
        QVERIFY(!d.grafico->grab().isNull());
    }
};

QTEST_MAIN(HistoricoTest)
#include "HistoricoTest.moc"
