// Times one export of a large branch through the window (gauge, status line
// and a message-loop turn per row, offscreen) and through the export core
// alone, on the same database, alternating in one run; measures the longest time the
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
#include <functional>
#include <string>

#include "Servidor.h"
#include "app/UDM.h"
#include "export/Execucao.h"
#include "ui/Mensagens.h"
#include "ui/UQuadrel.h"

using namespace ui;  // NOLINT(google-build-using-namespace)

namespace {

class PaintCounter : public QObject {
  public:
    int paints = 0;
    bool eventFilter(QObject* /*watched*/, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// The longest time between two turns of the event loop, seen by a timer, and
// what the window showed when it ended.
class Sonda : public QObject {
  public:
    Sonda(int intervalo, std::function<QString()> onde, std::function<void()> aCada)
        : onde_(std::move(onde)), aCada_(std::move(aCada)) {
        timer_.setInterval(intervalo);
        connect(&timer_, &QTimer::timeout, this, [this] {
            aCada_();
            const qint64 lacuna = relogio_.restart();
            if (lacuna > maior_) {
                maior_ = lacuna;
                ondeMaior_ = onde_();
            }
        });
    }
    void inicia() {
        maior_ = 0;
        relogio_.start();
        timer_.start();
    }
    qint64 para() {
        if (!timer_.isActive()) {
            return maior_;
        }
        timer_.stop();
        if (relogio_.elapsed() > maior_) {
            maior_ = relogio_.elapsed();
            ondeMaior_ = QStringLiteral("(at the end)");
        }
        return maior_;
    }
    const QString& onde() const { return ondeMaior_; }

  private:
    QTimer timer_;
    QElapsedTimer relogio_;
    qint64 maior_ = 0;
    std::function<QString()> onde_;
    std::function<void()> aCada_;
    QString ondeMaior_;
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
        ini.write(QByteArray("[ip]\nlocal=") + servidor().c_str() + "\ndatabase=" + dbName + "\n");
        QFile cnf(config.path() + "/sistema_zul.cnf");
        cnf.open(QIODevice::WriteOnly);
        cnf.write(QByteArray("[client]\npassword=") + pw + "\nport=" + QByteArray::number(porta()) +
                  "\n");
        cnf.close();
        cnf.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }
    const QDate fim = QDate::currentDate();
    const QDate inicio = QDate(fim.year(), fim.month(), 1).addMonths(-11);
    TDM DM;
    Mensagens::SetResposta([](const Caixa& c) {
        if (c.tipo == Caixa::Pergunta) return QMessageBox::Yes;
        if (c.tipo != Caixa::Atencao) std::fprintf(stderr, "box: %s\n", qPrintable(c.texto));
        return QMessageBox::Ok;
    });

    TQuadrel w(DM, QStringList{config.path() + "/"});
    w.show();
    if (!QTest::qWaitForWindowExposed(&w)) {
        return 3;
    }

    // The export core alone: statements, lines, files.
    struct Tempo {
        qint64 consultas = 0;
        qint64 vendas = 0;
        qint64 total = 0;
        std::size_t rs = 0;
        std::size_t rc = 0;
    };
    // The shared run with an observer that only notes when the statements end.
    class Marcas : public exportacao::Observador {
      public:
        explicit Marcas(const QElapsedTimer& t) : t_(t) {}
        void Inicio(exportacao::Fase fase) override {
            if (fase == exportacao::Fase::GerandoRS) vendas = t_.elapsed();
        }
        qint64 vendas = -1;

      private:
        const QElapsedTimer& t_;
    };
    auto soNucleo = [&](const char* codigo) {
        Tempo tempo;
        QElapsedTimer t;
        t.start();
        Marcas marcas(t);
        db::Query Temp{DM.Conexao};
        const auto r = exportacao::Executa(DM.Conexao, Temp,
                                           {inicio, fim, 1, out.path() + "/", codigo}, marcas);
        tempo.total = t.elapsed();
        tempo.vendas = marcas.vendas;
        tempo.consultas = marcas.vendas;
        tempo.rs = r.linhasRS;
        tempo.rc = r.linhasRC;
        return tempo;
    };
    // Once unmeasured, so that the server's buffers are as warm for the first
    // measured run as for the others.
    soNucleo("0");

    w.txtCodigo->setText("2");
    w.cmbFilial->setCurrentIndex(w.cmbFilial->findData(QVariant::fromValue<qint64>(1)));
    w.dtInicio->SetDate(inicio);
    w.dtFim->SetDate(fim);
    PaintCounter paints;
    w.Gauge1->installEventFilter(&paints);
    constexpr int kIntervaloSonda = 10;
    QElapsedTimer t;
    // When the window's run left the sales statements (first RS line), seen
    // by the probe within its interval.
    qint64 fimConsultas = -1;
    Sonda sonda(
        kIntervaloSonda,
        [&w] {
            return w.lblDescricao->text() + QStringLiteral(", gauge ") +
                   QString::number(w.Gauge1->Progress()) + QLatin1Char('/') +
                   QString::number(w.Gauge1->MaxValue());
        },
        [&] {
            if (fimConsultas < 0 && w.lblDescricao->text().startsWith("Gerando")) {
                fimConsultas = t.elapsed();
            }
        });
    // Core and window runs alternate, so that a busy moment of the machine
    // does not fall on one side only; medians are compared.
    const char* rodadas = std::getenv("QUADREL_BENCH_ROUNDS");
    const int kRodadas = rodadas != nullptr && std::atoi(rodadas) > 0 ? std::atoi(rodadas) : 5;
    std::vector<Tempo> nucleo;
    std::vector<qint64> janela;
    std::vector<qint64> consultasJanela;
    qint64 lacuna = 0;
    QString ondeLacuna;
    for (int i = 0; i < kRodadas; ++i) {
        nucleo.push_back(soNucleo("1"));
        w.txtUsuario->setText("7");
        w.txtSenha->setText("demo123");
        QTest::keyClick(w.txtSenha, Qt::Key_Return);
        w.txtCaminho->setText(out.path() + "/");
        fimConsultas = -1;
        sonda.inicia();
        t.start();
        w.cmdExportarClick();
        janela.push_back(t.elapsed());
        consultasJanela.push_back(fimConsultas);
        if (sonda.para() > lacuna) {
            lacuna = sonda.para();
            ondeLacuna = sonda.onde();
        }
    }
    nucleo.push_back(soNucleo("1"));
    auto mediana = [](std::vector<qint64> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::vector<qint64> totais;
    std::vector<qint64> vendas;
    for (const Tempo& n : nucleo) {
        totais.push_back(n.total);
        vendas.push_back(n.vendas);
    }

    // Cancel, Yes, while the supplier prices are being built: how long until
    // the run has ended (no file written).
    QTemporaryDir parado;
    w.txtUsuario->setText("7");
    w.txtSenha->setText("demo123");
    QTest::keyClick(w.txtSenha, Qt::Key_Return);
    w.txtCaminho->setText(parado.path() + "/");
    db::Connection espia;
    espia.setHost(servidor());
    espia.setPort(porta());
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
                     std::to_string(DM.Conexao.threadId()) +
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
    const bool nadaGravado = QDir(parado.path()).isEmpty() &&
                             w.EstadoAtual() == TQuadrel::Estado::Ocioso &&
                             w.lblDescricao->text().isEmpty() && w.Gauge1->Progress() == 0;

    const bool iguais =
        QFile(out.path() + "/RS1.txt").size() == QFile(out.path() + "/RS2.txt").size() &&
        QFile(out.path() + "/RC1.txt").size() == QFile(out.path() + "/RC2.txt").size() &&
        QFile(out.path() + "/RS2.txt").size() > 0;
    auto lista_ = [](const std::vector<qint64>& v) {
        std::string out;
        for (qint64 x : v) out += (out.empty() ? "" : " ") + std::to_string(x);
        return out;
    };
    std::printf("rows: %zu RS + %zu RC\n", nucleo.front().rs, nucleo.front().rc);
    std::printf("export core alone, %zu runs:  median %lld ms (each: %s; sales statements %s)\n",
                nucleo.size(), static_cast<long long>(mediana(totais)), lista_(totais).c_str(),
                lista_(vendas).c_str());
    std::printf(
        "through the window, %zu runs: median %lld ms (each: %s; sales statements ~%s; "
        "%d gauge repaints in all)\n",
        janela.size(), static_cast<long long>(mediana(janela)), lista_(janela).c_str(),
        lista_(consultasJanela).c_str(), paints.paints);
    std::printf("window / core (medians): %.3f\n",
                static_cast<double>(mediana(janela)) / static_cast<double>(mediana(totais)));
    std::printf(
        "longest event-loop gap in the window runs: %lld ms (probe every %d ms; "
        "ended at \"%s\")\n",
        static_cast<long long>(lacuna), kIntervaloSonda, qPrintable(ondeLacuna));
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
    return iguais && parada >= 0 && nadaGravado ? 0 : 1;
}
