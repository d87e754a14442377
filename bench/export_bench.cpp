// Times one export of a large branch through the window (gauge, status line
// and a message-loop turn per row, offscreen) and through the export core
// alone, on the same database, in one run; measures the longest time the
// window's event loop went without a turn during the window run (a timer
// probe), and how long a run takes to end after Cancel, Yes, while the
// supplier-price statement runs. Reads QUADREL_DB_PASSWORD and QUADREL_BENCH_DB.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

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

// The longest time between two turns of the event loop, seen by a timer.
class Sonda : public QObject {
  public:
    explicit Sonda(int intervalo) {
        timer_.setInterval(intervalo);
        connect(&timer_, &QTimer::timeout, this,
                [this] { maior_ = std::max(maior_, relogio_.restart()); });
    }
    void inicia() {
        maior_ = 0;
        relogio_.start();
        timer_.start();
    }
    qint64 para() {
        timer_.stop();
        return std::max(maior_, relogio_.elapsed());
    }

  private:
    QTimer timer_;
    QElapsedTimer relogio_;
    qint64 maior_ = 0;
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
        if (c.tipo == Caixa::Pergunta) return QMessageBox::Yes;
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
    constexpr int kIntervaloSonda = 10;
    Sonda sonda(kIntervaloSonda);
    sonda.inicia();
    QElapsedTimer t;
    t.start();
    w.cmdExportarClick();
    const qint64 janela = t.elapsed();
    const qint64 lacuna = sonda.para();
    const Tempo depois = soNucleo("3");

    // Cancel, Yes, while the supplier prices are being built: how long until
    // the run has ended (no file written).
    QTemporaryDir parado;
    w.txtUsuario->setText("7");
    w.txtSenha->setText("demo123");
    QTest::keyClick(w.txtSenha, Qt::Key_Return);
    w.txtCaminho->setText(parado.path() + "/");
    db::Connection espia;
    espia.setHost("127.0.0.1");
    espia.setPassword(pw);
    espia.setDatabase(dbName);
    db::Query lista(espia);
    QElapsedTimer desdeCancelar;
    QElapsedTimer esperaComando;
    qint64 ateComando = -1;
    QTimer vigia;
    vigia.setInterval(20);
    QObject::connect(&vigia, &QTimer::timeout, [&] {
        if (desdeCancelar.isValid()) return;
        lista.setSql("select count(*) n from information_schema.processlist where id = " +
                     std::to_string(DM->Conexao.threadId()) +
                     " and info like 'create temporary table e%'");
        lista.open();
        if (lista.fieldText("n") != "0") {
            ateComando = esperaComando.elapsed();
            desdeCancelar.start();
            w.cmdCancelarClick();
        }
    });
    esperaComando.start();
    vigia.start();
    w.cmdExportarClick();
    const qint64 parada = desdeCancelar.isValid() ? desdeCancelar.elapsed() : -1;
    vigia.stop();
    const bool nadaGravado = QDir(parado.path()).isEmpty() && w.Parar == QStringLiteral("S") &&
                             w.lblDescricao->text().isEmpty() && w.Gauge1->Progress() == 0;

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
    const double nucleo = static_cast<double>(antes.total + depois.total) / 2.0;
    std::printf("window / core (mean of both core runs): %.3f\n",
                nucleo > 0 ? static_cast<double>(janela) / nucleo : 0.0);
    std::printf("longest event-loop gap in the window run: %lld ms (probe every %d ms)\n",
                static_cast<long long>(lacuna), kIntervaloSonda);
    if (parada >= 0) {
        std::printf(
            "Cancel, Yes during the supplier-price statement (%lld ms into the run) "
            "to the run's end: %lld ms; stopped, nothing written: %s\n",
            static_cast<long long>(ateComando), static_cast<long long>(parada),
            nadaGravado ? "yes" : "NO");
    } else {
        std::printf("Cancel during the supplier-price statement: statement not seen\n");
    }
    std::printf("same file sizes: %s\n", iguais ? "yes" : "NO");
    DM = nullptr;
    return iguais && parada >= 0 && nadaGravado ? 0 : 1;
}
