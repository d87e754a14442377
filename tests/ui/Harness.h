// What the window tests share: a settings folder pointing at the test server,
// a fresh data module, and a script that answers the message boxes.
#pragma once

#include <QFile>
#include <QList>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "app/UDM.h"
#include "support/TestDb.h"
#include "ui/Mensagens.h"
#include "ui/UQuadrel.h"

// A database of this run's own: ctest runs some window tests more than once
// at a time (other languages, other server modes), each naming its variant;
// the program's pid keeps apart runs of the same variant (testdb::own).
inline std::string BancoDoTeste(const std::string& nome) {
    const QByteArray variante = qgetenv("QUADREL_TEST_VARIANTE");
    return testdb::own(variante.isEmpty() ? nome : nome + "_" + variante.toStdString());
}

// The tests speak the window's own names.
using namespace ui;  // NOLINT(google-build-using-namespace)

// Records every box and answers OK, or Yes to questions, unless told otherwise.
class Roteiro {
  public:
    std::function<QMessageBox::StandardButton(const Caixa&)> resposta;
    QList<Caixa> vistas;

    Roteiro() {
        Mensagens::SetResposta([this](const Caixa& c) {
            vistas.push_back(c);
            if (resposta) {
                return resposta(c);
            }
            return c.tipo == Caixa::Pergunta ? QMessageBox::Yes : QMessageBox::Ok;
        });
    }
    ~Roteiro() { Mensagens::SetResposta(nullptr); }
    Roteiro(const Roteiro&) = delete;
    Roteiro& operator=(const Roteiro&) = delete;

    QStringList textos() const {
        QStringList out;
        for (const auto& c : vistas) {
            out << c.texto;
        }
        return out;
    }
};

class Ambiente {
  public:
    explicit Ambiente(const std::string& database,
                      const QByteArray& host = QByteArray::fromStdString(testdb::host())) {
        // Remembered values of this environment only, never the user's own.
        for (auto formato : {QSettings::NativeFormat, QSettings::IniFormat}) {
            QSettings::setPath(formato, QSettings::UserScope, lembrancas_.path());
        }
        // The record of this environment only, never the account's own.
        qputenv("QUADREL_REGISTRO", registro().toUtf8());
        escreveIni("[ip]\nlocal=" + host + "\ndatabase=" + QByteArray::fromStdString(database) +
                   "\n");
        escreveSenha(QByteArray::fromStdString(testdb::password()), 0600);
        dm_ = std::make_unique<TDM>();
    }
    Ambiente(const Ambiente&) = delete;
    Ambiente& operator=(const Ambiente&) = delete;

    QString pasta() const { return dir_.path() + "/"; }
    // The data module of this environment's windows.
    TDM& dm() const { return *dm_; }
    QString registro() const { return registro_.path() + "/exportacoes.csv"; }

    void escreveIni(const QByteArray& conteudo) {
        QFile f(pasta() + "sistema_zul.ini");
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(conteudo);
    }

    void escreveSenha(const QByteArray& senha, int modo) {
        const QString nome = pasta() + "sistema_zul.cnf";
        QFile f(nome);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("[client]\npassword=" + senha + "\n" +
                QByteArray::fromStdString(testdb::portLine()));
        // The server mode of the test table, as a pharmacy's server would have it.
        if (const char* modo = std::getenv("QUADREL_TEST_SQL_MODE")) {
            f.write(QByteArray("init-command=SET SESSION sql_mode='") + modo + "'\n");
        }
        f.close();
        QFile::Permissions p;
        if (modo & 0400) p |= QFile::ReadOwner;
        if (modo & 0200) p |= QFile::WriteOwner;
        if (modo & 0040) p |= QFile::ReadGroup;
        if (modo & 0020) p |= QFile::WriteGroup;
        if (modo & 0004) p |= QFile::ReadOther;
        if (modo & 0002) p |= QFile::WriteOther;
        QVERIFY(QFile::setPermissions(nome, p));
    }

    std::unique_ptr<TQuadrel> janela() {
        return std::make_unique<TQuadrel>(*dm_, QStringList{pasta()});
    }

    // Shown and active, as on the operator's screen.
    std::unique_ptr<TQuadrel> janelaAberta() {
        auto w = janela();
        w->show();
        w->activateWindow();
        if (!QTest::qWaitForWindowActive(w.get())) {
            qWarning("window not active");
        }
        return w;
    }

  private:
    QTemporaryDir registro_;
    QTemporaryDir lembrancas_;
    QTemporaryDir dir_;
    std::unique_ptr<TDM> dm_;
};

inline void entra(TQuadrel& w, const QString& usuario, const QString& senha) {
    w.txtUsuario->setText(usuario);
    w.txtSenha->setText(senha);
    w.txtSenha->setFocus();
    QTest::keyClick(w.txtSenha, Qt::Key_Return);
}

// The fixture's selection: branch 1, January and February 2013, code 123.
inline void escolheSelecao(TQuadrel& w, const QString& pasta) {
    w.txtCaminho->setText(pasta);
    w.txtCodigo->setText("123");
    w.cmbFilial->setCurrentIndex(w.cmbFilial->findData(QVariant::fromValue<qint64>(1)));
    w.dtInicio->SetDate(QDate(2013, 1, 1));
    w.dtFim->SetDate(QDate(2013, 2, 28));
}

// What the operator would do "during a turn": checked on every message-loop
// turn the run gives, acted on once.
class Pessoa : public QObject {
  public:
    Pessoa(std::function<bool()> quando, std::function<void()> faz)
        : quando_(std::move(quando)), faz_(std::move(faz)) {
        timer_.setInterval(0);
        connect(&timer_, &QTimer::timeout, this, [this] {
            if (!feito_ && quando_()) {
                feito_ = true;
                faz_();
            }
        });
        timer_.start();
    }
    bool feito() const { return feito_; }

  private:
    QTimer timer_;
    std::function<bool()> quando_;
    std::function<void()> faz_;
    bool feito_ = false;
};

// A window open on db at host, logged in as user 12, the fixture's selection
// chosen in a fresh output folder; a turn after every row, so that a test can
// act on any row. `antes` runs once the messages are scripted, before the
// window opens.
struct Preparada {
    std::unique_ptr<Ambiente> amb;
    std::unique_ptr<Roteiro> roteiro;
    std::unique_ptr<TQuadrel> w;
    std::unique_ptr<QTemporaryDir> saida;

    QString pasta() const { return saida->path() + "/"; }
    void prepara(const std::string& db,
                 const QByteArray& host = QByteArray::fromStdString(testdb::host()),
                 const std::function<void()>& antes = {}) {
        amb = std::make_unique<Ambiente>(db, host);
        roteiro = std::make_unique<Roteiro>();
        if (antes) antes();
        w = amb->janelaAberta();
        w->IntervaloTurnos = std::chrono::milliseconds(0);
        entra(*w, "12", "segredo");
        QVERIFY(w->cmdExportar->isEnabled());
        saida = std::make_unique<QTemporaryDir>();
        escolheSelecao(*w, pasta());
    }
};
