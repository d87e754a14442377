// The connection dialog's "Exportação mensal" (listing, Agendar, Remover) and
// the window's notice at start of a scheduled month that did not go out,
// offscreen.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "Harness.h"
#include "app/Agenda.h"
#include "app/AvisoMensal.h"
#include "export/Registro.h"
#include "ui/DialogoConexao.h"
#include "ui/ExportacaoMensal.h"

namespace {

const std::string kDb = "quadrel_exportacaomensal_test";

QDate mesAnterior() {
    const QDate hoje = QDate::currentDate();
    return QDate(hoje.year(), hoje.month(), 1).addMonths(-1);
}

}  // namespace

class ExportacaoMensalTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> agenda;
    std::unique_ptr<QTemporaryDir> saida;

    app::agenda::Pastas pastas() const {
        return {agenda->path() + "/usuario/", agenda->path() + "/maquina/"};
    }
    // Branch 1, code 123, due on the 1st at 00:00: always due by now.
    void agendaFilial1() {
        app::agenda::Entrada e;
        e.filial = 1;
        e.codigo = "123";
        e.pasta = saida->path();
        e.dia = 1;
        e.hora = QTime(0, 0);
        QCOMPARE(app::agenda::Grava(pastas().maquina, {e}, true), QString());
    }
    void anota(const QString& arquivo, const QString& origem,
               exportacao::registro::Desfecho desfecho, const QString& mensagem = {}) {
        exportacao::registro::Registro r;
        r.quando = QDateTime::currentDateTime().addSecs(-60);
        r.origem = origem;
        r.filial = 1;
        r.inicio = mesAnterior();
        r.fim = mesAnterior().addMonths(1).addDays(-1);
        r.codigo = "123";
        r.desfecho = desfecho;
        r.mensagem = mensagem;
        r.versao = "1.2";
        r.sha256RS = r.sha256RC = QString(64, QLatin1Char('0'));
        QCOMPARE(exportacao::registro::Anota(r, arquivo), QString());
        QCOMPARE(exportacao::registro::Le(arquivo).back().desfecho, desfecho);
    }

  private slots:
    void initTestCase() { testdb::recreateFarmacia(kDb); }
    void init() {
        agenda = std::make_unique<QTemporaryDir>();
        saida = std::make_unique<QTemporaryDir>();
        qputenv("QUADREL_AGENDA", agenda->path().toUtf8());
    }

    void dialogListsSchedulesAndRemoves() {
        Roteiro roteiro;
        QTemporaryDir u;
        TDialogoConexao d({u.path() + "/"}, nullptr, pastas().usuario, pastas().maquina);
        TExportacaoMensal& m = *d.grpMensal;
        QCOMPARE(m.title(), QStringLiteral("Exportação mensal"));
        QCOMPARE(m.cmdAgendar->text(), QStringLiteral("Agendar"));
        QCOMPARE(m.cmdRemover->text(), QStringLiteral("Remover"));
        QCOMPARE(m.lstAgenda->rowCount(), 0);
        // Folded without entries; opened by its title.
        QVERIFY(!m.isChecked());
        QVERIFY(!m.lstAgenda->isVisibleTo(&d));
        m.setChecked(true);
        QVERIFY(m.lstAgenda->isVisibleTo(&d));

        // A folder that does not exist: said, nothing kept.
        m.txtFilial->setText("1");
        m.txtCodigo->setText("123");
        m.txtPasta->setText(saida->path() + "/nao-existe");
        m.spnDia->setValue(5);
        m.dtHora->setTime(QTime(7, 30));
        QTest::mouseClick(m.cmdAgendar, Qt::LeftButton);
        QCOMPARE(roteiro.vistas.size(), 1);
        QVERIFY(roteiro.vistas[0].texto.contains("não existe"));
        QCOMPARE(m.lstAgenda->rowCount(), 0);

        m.txtPasta->setText(QDir::toNativeSeparators(saida->path()));
        QTest::mouseClick(m.cmdAgendar, Qt::LeftButton);
        QCOMPARE(roteiro.vistas.size(), 1);
        QCOMPARE(m.lstAgenda->rowCount(), 1);
        QCOMPARE(m.lstAgenda->item(0, 0)->text(), "1");
        QCOMPARE(m.lstAgenda->item(0, 1)->text(), "123");
        QCOMPARE(m.lstAgenda->item(0, 3)->text(), "5");
        QCOMPARE(m.lstAgenda->item(0, 4)->text(), "07:30");
        // No systemd for the tests' entries: the commands, ready to copy.
        QVERIFY(m.memAgendador->isVisibleTo(&d));
        QVERIFY2(m.memAgendador->toPlainText().contains(
                     "systemctl enable --now quadrel-exportar@filial1.timer"),
                 qPrintable(m.memAgendador->toPlainText()));
        QCOMPARE(app::agenda::Le(pastas().maquina, true).size(), 1u);

        // The same file names for another branch: refused in a box.
        m.txtFilial->setText("2");
        QTest::mouseClick(m.cmdAgendar, Qt::LeftButton);
        QCOMPARE(roteiro.vistas.size(), 2);
        QVERIFY(roteiro.vistas[1].texto.contains("RS123.txt"));
        QCOMPARE(m.lstAgenda->rowCount(), 1);

        // A second dialog reads what the first kept; Remover takes it out.
        TDialogoConexao outro({u.path() + "/"}, nullptr, pastas().usuario, pastas().maquina);
        QCOMPARE(outro.grpMensal->lstAgenda->rowCount(), 1);
        QVERIFY(outro.grpMensal->isChecked());
        outro.grpMensal->lstAgenda->setCurrentCell(0, 0);
        QCOMPARE(outro.grpMensal->txtFilial->text(), "1");
        QTest::mouseClick(outro.grpMensal->cmdRemover, Qt::LeftButton);
        QCOMPARE(outro.grpMensal->lstAgenda->rowCount(), 0);
        QVERIFY(app::agenda::Le(pastas().maquina, true).empty());
    }

    // A failed scheduled run: one box before the login, and Yes fills the
    // selection with the branch and the month.
    void failedMonthToldAtStartAndSelectionFilled() {
        Ambiente amb(kDb);
        Roteiro roteiro;
        agendaFilial1();
        anota(amb.registro(), app::avisomensal::kAgendada, exportacao::registro::Desfecho::Erro,
              "Lost connection to server during query");
        auto w = amb.janelaAberta();
        QCOMPARE(roteiro.vistas.size(), 1);
        const Caixa& c = roteiro.vistas[0];
        QCOMPARE(c.tipo, Caixa::Pergunta);
        QVERIFY2(c.texto.contains(mesAnterior().toString("MM/yyyy")), qPrintable(c.texto));
        QVERIFY(c.texto.contains("filial 1"));
        QVERIFY2(c.texto.contains("Lost connection to server during query"), qPrintable(c.texto));
        QCOMPARE(w->cmbFilial->currentData().toLongLong(), 1);
        QCOMPARE(w->txtCodigo->text(), "123");
        QCOMPARE(w->txtCaminho->text(), QDir::toNativeSeparators(saida->path()));
        QCOMPARE(w->dtInicio->Date(), mesAnterior());
        QCOMPARE(w->dtFim->Date(), mesAnterior().addMonths(1).addDays(-1));
        // Still to log in.
        QVERIFY(!w->cmdExportar->isEnabled());
        QVERIFY(w->txtUsuario->hasFocus());
    }

    // No says it and changes nothing; a month exported says nothing.
    void noFillsNothingAndAnExportedMonthSaysNothing() {
        Ambiente amb(kDb);
        Roteiro roteiro;
        roteiro.resposta = [](const Caixa&) { return QMessageBox::No; };
        agendaFilial1();
        auto w = amb.janelaAberta();
        QCOMPARE(roteiro.vistas.size(), 1);  // the month is missing
        QCOMPARE(w->dtInicio->Date(), QDate::currentDate());
        w.reset();

        anota(amb.registro(), exportacao::registro::kJanela,
              exportacao::registro::Desfecho::Gravado);
        w = amb.janelaAberta();
        QCOMPARE(roteiro.vistas.size(), 1);
    }

    // A record that cannot be read says nothing, rather than every month missing.
    void unreadableRecordSaysNothing() {
        Ambiente amb(kDb);
        Roteiro roteiro;
        agendaFilial1();
        QVERIFY(QDir().mkpath(amb.registro()));
        auto w = amb.janelaAberta();
        QCOMPARE(roteiro.vistas.size(), 0);
    }
};

QTEST_MAIN(ExportacaoMensalTest)
#include "ExportacaoMensalTest.moc"
