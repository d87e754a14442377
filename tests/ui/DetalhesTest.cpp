// Details of the window that earlier tests let through: the gauge's whole
// percentage, the picker after an impossible date, accented messages, and
// what the start-up message says about the settings file.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QtTest>

#include <unistd.h>

#include "Harness.h"
#include "ui/DatePickerEdit.h"

namespace {

// Created once by initTestCase and then shared by the cases; each case that needs settings or a
// password file builds an Ambiente of its own on it.
const std::string kDb = testdb::own("quadrel_detalhes_test");

// The test server's own socket, from the state file scripts/testdb keeps.
QString socketDoServidor() {
    // With the variable unset the name is empty, the open fails and the empty result makes the
    // caller skip its test instead of failing.
    QFile estado(qEnvironmentVariable("QUADREL_DB_STATE"));
    if (!estado.open(QIODevice::ReadOnly)) {
        return {};
    }
    for (const QByteArray& linha : estado.readAll().split('\n')) {
        // The first such line wins, and mid(4) drops "dir=": "dir=/tmp/t" gives
        // "/tmp/t/mysqld.sock".
        if (linha.startsWith("dir=")) {
            return QString::fromLocal8Bit(linha.mid(4)) + "/mysqld.sock";
        }
    }
    return {};
}

// The password file, also naming the socket that an empty host leads to.
void senhaComSocket(const Ambiente& amb, const QString& socket) {
    const QString nome = amb.pasta() + "sistema_zul.cnf";
    QFile f(nome);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The old content is replaced as a whole, so the password has to be written again beside the
    // socket.
    f.write("[client]\npassword=" + QByteArray::fromStdString(testdb::password()) +
            "\nsocket=" + QFile::encodeName(socket) + "\n");
    f.close();
    // Opening an existing file keeps its mode, so 0600 is set explicitly: a wider one brings up
    // the start-up message that passwordFileMessageUndamaged expects.
    QVERIFY(QFile::setPermissions(nome, QFile::ReadOwner | QFile::WriteOwner));
}

}  // namespace

// In the tests that open the main window, the Roteiro is made before the window, because the boxes
// checked here already appear while it is being opened.
class DetalhesTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { testdb::recreateFarmacia(kDb); }

    void pickerShowsTheOldDateAgain() {
        Roteiro roteiro;
        QWidget janela;
        auto* layout = new QVBoxLayout(&janela);
        auto* p = new TDatePickerEdit(&janela);
        auto* outro = new QLineEdit(&janela);
        layout->addWidget(p);
        layout->addWidget(outro);
        janela.show();
        janela.activateWindow();
        // Widgets get keyboard focus only in an active window, and the checks below depend on
        // focus moving between the two fields.
        QVERIFY(QTest::qWaitForWindowActive(&janela));
        p->SetDate(QDate(2013, 3, 15));
        const QString antes = p->text();
        // Fills the picker's own format, so the test doesn't depend on the order of its parts:
        // with dd/MM/yyyy the first case becomes 31/02/2013.
        auto texto = [&](const QString& d, const QString& m, const QString& y) {
            QString s = p->Formato();
            return s.replace("dd", d).replace("MM", m).replace("yyyy", y);
        };
        // One date is complete but doesn't exist, the other has a blank month. The second round
        // starts from the date and focus that the first one checked as restored.
        for (const QString& ruim : {texto("31", "02", "2013"), texto("12", "  ", "2013")}) {
            roteiro.vistas.clear();
            p->setFocus();
            QTRY_VERIFY(p->hasFocus());
            p->setText(ruim);
            // Read before the focus moves, since the old date has replaced this text by the time
            // the message is checked.
            const QString mostrado = p->displayText();
            // Leaving the field is what triggers the check of the date; the picker then takes the
            // focus back from this one.
            outro->setFocus();
            QTRY_COMPARE(roteiro.vistas.size(), 1);
            QCOMPARE(roteiro.vistas[0].texto, "'" + mostrado + "' is not a valid date.");
            QTRY_VERIFY(p->hasFocus());
            QCOMPARE(p->text(), antes);
            QCOMPARE(p->Date(), QDate(2013, 3, 15));
        }
    }

    void passwordFileMessageUndamaged() {
        Ambiente amb(kDb);
        // 0604 lets other users read the file, which is enough to bring up the message; the same
        // mode must appear in its text.
        amb.escreveSenha(QByteArray::fromStdString(testdb::password()), 0604);
        Roteiro roteiro;
        auto w = amb.janela();
        QVERIFY(!roteiro.vistas.isEmpty());
        QCOMPARE(roteiro.vistas[0].tipo, Caixa::Simples);
        QCOMPARE(roteiro.vistas[0].texto,
                 "O arquivo de senha " + amb.pasta() +
                     "sistema_zul.cnf dá acesso a outros usuários (modo 0604). "
                     "Restrinja-o ao dono (chmod 600)" +
                     (::geteuid() == 0 ? QStringLiteral(" ou, sendo do root, à leitura pelo grupo "
                                                        "dos operadores (chmod 640)")
                                       : QString()));
    }

    void settingsFileNamedWhenTheConnectFails_data() {
        // True puts a folder where the settings file was; false leaves nothing there.
        QTest::addColumn<bool>("pasta");
        QTest::addColumn<QString>("problema");  // "%1": the file, "%2": its folder
        QTest::newRow("missing") << false
                                 << QStringLiteral(
                                        "Nenhuma destas pastas tem o arquivo de configuração "
                                        "sistema_zul.ini:\n    %2\n");
        QTest::newRow("a folder in its place")
            << true << QStringLiteral("O arquivo de configuração %1 não é um arquivo comum.\n");
    }

    void settingsFileNamedWhenTheConnectFails() {
        QFETCH(bool, pasta);
        QFETCH(QString, problema);
        Ambiente amb(kDb);
        const QString ini = amb.pasta() + "sistema_zul.ini";
        QVERIFY(QFile::remove(ini));
        if (pasta) {
            QVERIFY(QDir().mkdir(ini));
        }
        // No socket has this name, so the connect is sure to fail; without the line the library's
        // default socket could lead to a running local server.
        senhaComSocket(amb, amb.pasta() + "nenhum.sock");
        Roteiro roteiro;
        auto w = amb.janela();
        QVERIFY(!roteiro.vistas.isEmpty());
        QCOMPARE(roteiro.vistas[0].tipo, Caixa::Simples);
        // replace() fills in the paths, and a row without "%1" is simply left as it is by the
        // first call.
        const QString texto = roteiro.vistas[0].texto;
        // The cause first, the library's text last.
        QVERIFY2(texto.startsWith(problema.replace("%1", ini).replace("%2", amb.pasta())),
                 qPrintable(texto));
        QVERIFY2(texto.split('\n').last().startsWith("Can't connect to"), qPrintable(texto));
    }

    void settingsWithByteOrderMark() {
        Ambiente amb(kDb);
        // The three bytes are the UTF-8 byte order mark. If they were taken as part of the first
        // line, "[ip]" would not be recognised as a section and the host below would not be found.
        amb.escreveIni("\xEF\xBB\xBF[ip]\r\nlocal=127.0.0.1\r\ndatabase=" +
                       QByteArray::fromStdString(kDb) + "\r\n");
        Roteiro roteiro;
        auto w = amb.janela();
        QCOMPARE(QString::fromStdString(amb.dm().Conexao.host()), QStringLiteral("127.0.0.1"));
        QVERIFY(roteiro.vistas.isEmpty());
        // The four branches of the test pharmacy show that the database name was read too, without
        // its line ending.
        QCOMPARE(w->cmbFilial->count(), 4);
    }

    // Connected through the password file's socket: no start-up message, but
    // the branch list's error (no database named) says that no settings were found.
    void missingSettingsWithAWorkingLocalServer() {
        const QString socket = socketDoServidor();
        // The state file may outlast the server, so the socket itself is checked as well.
        if (socket.isEmpty() || !QFile::exists(socket)) {
            QSKIP("the test server's socket is unknown (run through scripts/test)");
        }
        Ambiente amb(kDb);
        QVERIFY(QFile::remove(amb.pasta() + "sistema_zul.ini"));
        senhaComSocket(amb, socket);
        Roteiro roteiro;
        auto w = amb.janela();
        QVERIFY(amb.dm().Conexao.connected());
        // Looked at before the count, so that an unwanted start-up message fails with its own text
        // and not just with a wrong number.
        for (const Caixa& c : roteiro.vistas) {
            QVERIFY2(c.tipo != Caixa::Simples, qPrintable(c.texto));
        }
        QCOMPARE(roteiro.vistas.size(), 1);
        QCOMPARE(roteiro.vistas[0].tipo, Caixa::Erro);
        QVERIFY2(roteiro.vistas[0].texto.startsWith(
                     "Nenhuma destas pastas tem o arquivo de configuração sistema_zul.ini:\n    " +
                     amb.pasta() + "\n"),
                 qPrintable(roteiro.vistas[0].texto));
    }
};

QTEST_MAIN(DetalhesTest)
#include "DetalhesTest.moc"
