// Times one export of a large branch twice: through the window (gauge, status
// line and a message-loop turn per row, offscreen) and through the export core
// alone, on the same database. Reads QUADREL_DB_PASSWORD and QUADREL_BENCH_DB.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstdlib>

#include "app/UDM.h"
#include "export/Exportacao.h"
#include "ui/Mensagens.h"
#include "ui/UQuadrel.h"

namespace {

class PaintCounter : public QObject {
  public:
    int paints = 0;
    bool eventFilter(QObject* /*watched*/, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

}  // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const char* pw = std::getenv("QUADREL_DB_PASSWORD");
    const char* dbName = std::getenv("QUADREL_BENCH_DB");
    if (pw == nullptr || dbName == nullptr) {
        std::fprintf(stderr, "set QUADREL_DB_PASSWORD and QUADREL_BENCH_DB\n");
        return 2;
    }
    QTemporaryDir config;
    QTemporaryDir out;
    {
        QFile ini(config.path() + "/sistema_zul.ini");
        ini.open(QIODevice::WriteOnly);
        ini.write(QByteArray("[ip]\nlocal=127.0.0.1\ndatabase=") + dbName + "\n");
        QFile cnf(config.path() + "/sistema_zul.cnf");
        cnf.open(QIODevice::WriteOnly);
        cnf.write(QByteArray("[client]\npassword=") + pw + "\n");
        cnf.close();
        cnf.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }
    const QDate fim = QDate::currentDate();
    const QDate inicio = QDate(fim.year(), fim.month(), 1).addMonths(-11);
    TDM dm;
    DM = &dm;
    Mensagens::SetResposta([](const Caixa& c) {
        if (c.tipo != Caixa::Atencao) std::fprintf(stderr, "box: %s\n", qPrintable(c.texto));
        return QMessageBox::Ok;
    });

    TQuadrel w(config.path() + "/");
    w.show();
    if (!QTest::qWaitForWindowExposed(&w)) {
        return 3;
    }

    // The export core alone: statements, lines, files.
    struct Tempo {
        qint64 consultas = 0;
        qint64 total = 0;
        std::size_t rs = 0;
        std::size_t rc = 0;
    };
    auto soNucleo = [&](const char* codigo) {
        Tempo tempo;
        QElapsedTimer t;
        t.start();
        std::vector<std::string> rs;
        std::vector<std::string> rc;
        exportacao::AbreVendas(DM->Temp, inicio, fim, 1);
        tempo.consultas = t.elapsed();
        for (DM->Temp.first(); !DM->Temp.eof(); DM->Temp.next()) {
            rs.push_back(exportacao::LinhaRS(DM->Temp));
        }
        QElapsedTimer t6;
        t6.start();
        exportacao::AbreCompras(DM->Temp, inicio, fim);
        tempo.consultas += t6.elapsed();
        for (DM->Temp.first(); !DM->Temp.eof(); DM->Temp.next()) {
            rc.push_back(exportacao::LinhaRC(DM->Temp));
        }
        exportacao::SalvaArquivos(out.path() + "/RS" + codigo + ".txt", rs,
                                  out.path() + "/RC" + codigo + ".txt", rc);
        tempo.total = t.elapsed();
        tempo.rs = rs.size();
        tempo.rc = rc.size();
        return tempo;
    };
    const Tempo antes = soNucleo("1");

    // The same run through the window.
    w.txtUsuario->setText("7");
    w.txtSenha->setText("demo123");
    QTest::keyClick(w.txtSenha, Qt::Key_Return);
    w.txtCaminho->setText(out.path() + "/");
    w.txtCodigo->setText("2");
    w.cmbFilial->setCurrentIndex(w.cmbFilial->findData(QVariant::fromValue<qint64>(1)));
    w.dtInicio->SetDate(inicio);
    w.dtFim->SetDate(fim);
    PaintCounter paints;
    w.Gauge1->installEventFilter(&paints);
    QElapsedTimer t;
    t.start();
    w.cmdExportarClick();
    const qint64 janela = t.elapsed();
    const Tempo depois = soNucleo("3");

    const bool iguais =
        QFile(out.path() + "/RS1.txt").size() == QFile(out.path() + "/RS2.txt").size() &&
        QFile(out.path() + "/RC1.txt").size() == QFile(out.path() + "/RC2.txt").size();
    std::printf("rows: %zu RS + %zu RC\n", antes.rs, antes.rc);
    std::printf("export core alone, before: %lld ms (statements %lld ms)\n",
                static_cast<long long>(antes.total), static_cast<long long>(antes.consultas));
    std::printf("through the window:        %lld ms (%d gauge repaints)\n",
                static_cast<long long>(janela), paints.paints);
    std::printf("export core alone, after:  %lld ms (statements %lld ms)\n",
                static_cast<long long>(depois.total), static_cast<long long>(depois.consultas));
    std::printf("same file sizes: %s\n", iguais ? "yes" : "NO");
    DM = nullptr;
    return iguais ? 0 : 1;
}
