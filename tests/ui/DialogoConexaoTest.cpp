// The connection dialog driven offscreen against the test server (and a TLS
// server of the test's own): the report of "Testar", the files of "Gravar",
// nothing written when the test fails, and the start-up message's
// "Configurar…" leading to a working export without a restart.
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "Harness.h"
#include "app/LocalizaConfiguracao.h"
#include "db/ArquivoSenha.h"
#include "export/Cadastro.h"
#include "support/Arquivos.h"
#include "support/Retransmissor.h"
#include "support/ServidorProprio.h"
#include "ui/DialogoConexao.h"

namespace {

// One name serves the recreated database, the GRANT in initTestCase, the dialog's box and the
// expected report texts, so they must all go on reading this constant.
const std::string kDb = testdb::own("quadrel_dialogo_test");
// A read-only account of this program's own on the shared test server.
const std::string kLeitor = testdb::own("leitor");

// A CA, another CA, and the server's certificate for its address (the second
// argument) from the first.
const char* const kCertificados = R"(set -e
cd "$1"
for ca in ca ca2; do
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout $ca.key \
    -out $ca.pem -days 2 -subj "/CN=Quadrel teste $ca" 2>/dev/null
done
openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout srv.key -out srv.csr \
  -subj "/CN=$2" 2>/dev/null
openssl x509 -req -in srv.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out srv.pem -days 2 \
  -extfile <(printf 'subjectAltName=IP:%s' "$2") 2>/dev/null
)";

// Takes connections and never greets.
class Mudo {
  public:
    // sin_port stays 0 from the value initialisation, so the kernel picks a free port. Nothing
    // here calls accept: the kernel completes the handshakes in the backlog by itself, so a
    // client's connect succeeds and then waits for a greeting that never comes.
    Mudo() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
        // getsockname reads this as the room it has and writes back the size it used, so it must
        // hold the structure's size before the call.
        socklen_t n = sizeof a;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), n);
        ::listen(fd_, 16);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
        // The port comes back in network byte order; the dialog's port box needs it in the host's.
        porta_ = ntohs(a.sin_port);
    }
    ~Mudo() { ::close(fd_); }
    unsigned porta() const { return porta_; }

  private:
    int fd_ = -1;
    unsigned porta_ = 0;
};

}  // namespace

// Qt Test calls initTestCase first and then the other private slots, feeding gravar and
// saysWhichSettingsAreInUse one row at a time from the _data slot of the same name. The database,
// the certificates and the two servers are shared; the folders that settings are saved in are new
// for each call, so no test sees files another one left.
class DialogoConexaoTest : public QObject {
    Q_OBJECT

  private:
    // Declared before tls_ so that it is destroyed after it: the server was started with a
    // certificate and a key that lie in this folder.
    QTemporaryDir certificados_;
    std::unique_ptr<ServidorProprio> tls_;
    // True only when the certificate script ended with 0, the server reported no error and
    // farmacia() succeeded for kDb. Otherwise gravar skips the rows that use this server's
    // address.
    bool temTls_ = false;
    // A member because gravar_data only writes its port into a row; the socket must still be
    // listening when gravar runs that row later, and in cancelDuringTheTest.
    Mudo mudo_;

    // Only builds the path and does not look for the file, so the rows can be listed even when the
    // script failed. It serves the server's own certificate too: "srv" gives srv.pem.
    QString ca(const char* nome) const { return certificados_.path() + "/" + nome + ".pem"; }

    // Fills the dialog, presses the button and waits for the test to end.
    static void preenche(TDialogoConexao& d, const QString& servidor, unsigned porta,
                         const QString& banco, const QString& usuario, const QString& senha,
                         const QString& ca, bool verifica) {
        // Each box is set, with empty values too, because the dialog may have filled some of them
        // from an ini it found.
        d.txtServidor->setText(servidor);
        d.spnPorta->setValue(static_cast<int>(porta));
        d.txtBanco->setText(banco);
        d.txtConta->setText(usuario);
        d.txtSenha->setText(senha);
        d.txtCa->setText(ca);
        d.chkVerifica->setChecked(verifica);
    }
    // The click must start the test before it returns, and the wait then runs the event loop until
    // it ends. A failed check here returns from this helper only, so the caller goes on to its own
    // checks. The 40 s are deliberately wider than the 13 s gravar allows: an overrun between the
    // two fails there, by its own message.
    static void aperta(TDialogoConexao& d, QPushButton* botao) {
        QTest::mouseClick(botao, Qt::LeftButton);
        QVERIFY(d.Testando());
        QTRY_VERIFY_WITH_TIMEOUT(!d.Testando(), 40000);
    }

  private slots:
    void initTestCase() {
        testdb::recreateFarmacia(kDb);
        // The account is dropped first because one left by an earlier run would make CREATE USER
        // fail. It may create temporary tables and must still be reported as "só leitura.", so
        // that privilege must not count as being able to change the database.
        testdb::run(kDb, "DROP USER IF EXISTS '" + kLeitor +
                             "'@'%';\n"
                             "CREATE USER '" +
                             kLeitor +
                             "'@'%' IDENTIFIED BY 'leitura';\n"
                             "GRANT SELECT, CREATE TEMPORARY TABLES ON " +
                             kDb + ".* TO '" + kLeitor + "'@'%'");
        const std::string d = certificados_.path().toStdString();
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the script before bash reads it.
        std::ofstream(d + "/faz.sh") << kCertificados;
        // bash is named because the script uses <( ), which a plain sh need not know. With "set
        // -e" a failing openssl command gives a result other than 0, and tls_ then stays null and
        // temTls_ false.
        if (std::system(
                ("bash " + d + "/faz.sh " + d + " " + ServidorProprio::enderecoPadrao()).c_str()) ==
            0) {
            // The key is named in full because ca() appends .pem, and this file ends in .key.
            tls_ = std::make_unique<ServidorProprio>(QStringList{
                "--ssl-cert=" + ca("srv"), "--ssl-key=" + certificados_.path() + "/srv.key"});
            temTls_ = tls_->erro().isEmpty() && tls_->farmacia(kDb);
        }
    }

    void gravar_data() {
        QTest::addColumn<QString>("servidor");
        QTest::addColumn<int>("porta");  // 0: the test server's
        QTest::addColumn<QString>("banco");
        QTest::addColumn<QString>("usuario");
        QTest::addColumn<QString>("senha");  // "=": the test server's
        QTest::addColumn<QString>("ca");
        QTest::addColumn<bool>("verifica");
        // Whether the dialog must end accepted with both files written; false means that no file
        // at all may be there.
        QTest::addColumn<bool>("grava");
        // Pieces of text that must each appear somewhere in the report, in whatever order.
        QTest::addColumn<QStringList>("diz");
        const QString h = QString::fromStdString(testdb::host());
        const QString db = QString::fromStdString(kDb);
        // With no CA given the connection is reported as unencrypted. The root account can write,
        // so the report must also offer the GRANT for a read-only account, with this run's
        // database name filled in.
        QTest::newRow("root, no TLS")
            << h << 0 << db << "root"
            << "="
            << "" << false << true
            << QStringList{"Conexão: sem cifra.", "pode alterar o banco de gestão",
                           "GRANT SELECT ON `" + db + "`.* TO 'quadrel'@'%';",
                           "as cinco tabelas da exportação estão lá"};
        QTest::newRow("read-only account")
            << h << 0 << db << QString::fromStdString(kLeitor) << "leitura"
            << "" << false << true << QStringList{"só leitura."};
        QTest::newRow("wrong password")
            << h << 0 << db << "root"
            << "errada"
            << "" << false << false
            << QStringList{"O servidor recusou a conta root ou a senha.", "nada foi gravado"};
        QTest::newRow("unknown database")
            << h << 0 << "nao_ha"
            << "root"
            << "="
            << "" << false << false
            << QStringList{"O banco de dados nao_ha não existe no servidor."};
        // The connect succeeds at the socket and then hears nothing, so this row depends on the
        // dialog's own time limit; the report must call it a server not reached rather than a
        // refused login.
        QTest::newRow("silent server")
            << h << static_cast<int>(mudo_.porta()) << db << "root"
            << "="
            << "" << false << false << QStringList{"não foi alcançado na porta"};
        // The next three rows use one server, whose certificate was signed by "ca" for its
        // address. With that CA and the check on it is verified, with the check off it is only
        // encrypted, and with "ca2" and the check on it is refused. They keep the test server's
        // port number, so the address alone marks them for the skip in gravar.
        QTest::newRow("TLS verified")
            << ServidorProprio::enderecoPadrao() << static_cast<int>(testdb::port()) << db << "root"
            << "=" << ca("ca") << true << true
            << QStringList{"Conexão: cifrada, certificado verificado."};
        QTest::newRow("TLS not verified")
            << ServidorProprio::enderecoPadrao() << static_cast<int>(testdb::port()) << db << "root"
            << "=" << ca("ca") << false << true
            << QStringList{"Conexão: cifrada, certificado não verificado."};
        QTest::newRow("TLS from another authority")
            << ServidorProprio::enderecoPadrao() << static_cast<int>(testdb::port()) << db << "root"
            << "=" << ca("ca2") << true << false
            << QStringList{"O certificado do servidor foi recusado"};
    }

    // A server name the client library would read as its own options is
    // refused at once, before the test: the ini's line named, nothing sent,
    // nothing written. The valid forms of an IPv6 address are tested.
    void hostileServerNames() {
        // The port box gets this relay's port, and two of the names carry it in their text as
        // well, so a connection made to it in spite of the refusal would be counted by aceitas().
        Retransmissor v4("127.0.0.1", 0, testdb::host(), testdb::port());
        Retransmissor v6("::1", 0, testdb::host(), testdb::port());
        const QString p = QString::number(v4.porta());
        const QString db = QString::fromStdString(kDb);
        const QString senha = QString::fromStdString(testdb::password());
        QTemporaryDir usuarioDir, maquinaDir;
        const QString pasta = usuarioDir.path() + "/";
        for (const QString& servidor :
             {QString("a;b"), "host=127.0.0.1;port=" + p + ";init_command=create database x",
              "127.0.0.1;port=" + p + ";plugin_dir=/tmp;default_auth=marca",
              QString("127.0.0.1 ; servidor da loja"), QString("127.0.0.1 loja"),
              QString("127.0.0.1\x1b[2J")}) {
            // The user's folder is both the only one searched and the one saved to; the machine's
            // is a separate empty one, so nothing found there can fill the boxes.
            TDialogoConexao d({pasta}, nullptr, pasta, maquinaDir.path() + "/");
            d.show();
            preenche(d, servidor, v4.porta(), db, "root", senha, "", false);
            QTest::mouseClick(d.cmdGravar, Qt::LeftButton);
            // The refusal happens inside the click handler, so no test may be running when the
            // click returns. That is why aperta, which demands a running test, is not used here.
            QVERIFY(!d.Testando());
            const QString relatorio = d.memRelatorio->toPlainText();
            QVERIFY2(relatorio.contains("sistema_zul.ini, na seção [ip], tem local='"),
                     qPrintable(relatorio));
            // The last name carries an escape character. The report quotes the refused name, but
            // must not pass that character on.
            QVERIFY2(!relatorio.contains(QChar(0x1b)), qPrintable(relatorio));
            QCOMPARE(ArquivosDe(pasta), QStringList{});
        }
        // Compared after the whole loop, so a single connection from one of the six names fails
        // the test.
        QCOMPARE(v4.aceitas(), 0);
        for (const QString servidor : {"::1", "[::1]"}) {
            TDialogoConexao d({pasta}, nullptr, pasta, maquinaDir.path() + "/");
            d.show();
            preenche(d, servidor, v6.porta(), db, "root", senha, "", false);
            aperta(d, d.cmdTestar);
            const QString relatorio = d.memRelatorio->toPlainText();
            QVERIFY2(relatorio.contains("as cinco tabelas da exportação estão lá"),
                     qPrintable(relatorio));
        }
        // One connection for each of the two spellings is the least that shows both reached the
        // relay; a test may open more than one, hence no exact count.
        QVERIFY(v6.aceitas() >= 2);
    }

    void gravar() {
        QFETCH(QString, servidor);
        QFETCH(int, porta);
        QFETCH(QString, banco);
        QFETCH(QString, usuario);
        QFETCH(QString, senha);
        QFETCH(QString, ca);
        QFETCH(bool, verifica);
        QFETCH(bool, grava);
        QFETCH(QStringList, diz);
        if (servidor == ServidorProprio::enderecoPadrao() && !temTls_) {
            QSKIP("no TLS test server");
        }
        // Must exist before the button is pressed: a successful save shows a message box, and this
        // object records it for the checks at the end.
        Roteiro roteiro;
        QTemporaryDir usuarioDir, maquinaDir;
        const QString pasta = usuarioDir.path() + "/";
        TDialogoConexao d({pasta}, nullptr, pasta, maquinaDir.path() + "/");
        d.show();
        preenche(d, servidor, porta == 0 ? testdb::port() : static_cast<unsigned>(porta), banco,
                 usuario, senha == "=" ? QString::fromStdString(testdb::password()) : senha, ca,
                 verifica);
        QElapsedTimer relogio;
        relogio.start();
        aperta(d, d.cmdGravar);
        QVERIFY2(relogio.elapsed() < 13000, "within the connect's bound");
        const QString relatorio = d.memRelatorio->toPlainText();
        for (const QString& parte : diz) {
            QVERIFY2(relatorio.contains(parte), qPrintable(relatorio));
        }
        // Holds for failed and successful rows alike: the report is shown on screen, so the
        // password must not be in it.
        QVERIFY(!relatorio.contains(QString::fromStdString(testdb::password())));
        QCOMPARE(d.result() == QDialog::Accepted, grava);
        // A failed test leaves the folder empty, and the rest of this method is about the saved
        // files, so the row ends here.
        if (!grava) {
            QCOMPARE(ArquivosDe(pasta), QStringList{});
            return;
        }
        // The brackets around the list keep the comma inside the braces from being read as a
        // further argument of the macro.
        QCOMPARE(ArquivosDe(pasta), (QStringList{"sistema_zul.cnf", "sistema_zul.ini"}));
        struct stat info {};
        QCOMPARE(::stat((pasta + "sistema_zul.cnf").toUtf8().constData(), &info), 0);
        // st_mode also holds the file type, which the mask removes: 0100600 becomes 0600. The
        // comparison is exact because the file holds the password and only its owner may read it.
        QCOMPARE(info.st_mode & 07777, 0600u);
        // What was saved is what the program's own start reads and connects with.
        TDM dm;
        const app::localizaconfiguracao::Origem o =
            app::localizaconfiguracao::Configura(dm.Conexao, QStringList{pasta});
        QVERIFY(o.achouIni && o.faltaIni.empty());
        dm.Conexao.connect();
        db::Query Temp{dm.Conexao};
        // Reading the branches shows that the saved login not only connects but can read the
        // program's tables.
        QVERIFY(!exportacao::Filiais(Temp).empty());
        QCOMPARE(roteiro.vistas.size(), 1);
        QVERIFY(roteiro.vistas[0].texto.startsWith("Configuração gravada em " + pasta));
    }

    // Everything else of the ini stays; a kept password stays unless retyped.
    void existingFilesKept() {
        Roteiro roteiro;
        QTemporaryDir dir;
        const QString pasta = dir.path() + "/";
        // The \xE7 is a single byte that is not valid UTF-8 in this place, and the lines end in CR
        // LF. A save that decoded and re-encoded the text, or normalised its line ends, would fail
        // the comparison below.
        const QByteArray outras = "; Sistema Zul\r\n[geral]\r\nLoja=Centro \xE7\r\n\r\n";
        {
            // This inner block closes both files, and so flushes them, before the dialog is built
            // and reads them.
            QFile f(pasta + "sistema_zul.ini");
            QVERIFY(f.open(QIODevice::WriteOnly));
            // [ip] has two keys the dialog replaces and one, tempo, that it must leave alone;
            // [fim] after it shows that the save does not run past the section's end.
            f.write(outras + "[ip]\r\nlocal=velho\r\ndatabase=antigo\r\ntempo=5\r\n[fim]\r\n");
            QFile s(pasta + "sistema_zul.cnf");
            QVERIFY(s.open(QIODevice::WriteOnly));
            s.write("[client]\npassword=" + QByteArray::fromStdString(testdb::password()) + "\n" +
                    QByteArray::fromStdString(testdb::portLine()));
            s.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        }
        TDialogoConexao d({pasta}, nullptr, pasta, pasta + "maquina/");
        QCOMPARE(d.txtServidor->text(), QString("velho"));
        QCOMPARE(d.txtBanco->text(), QString("antigo"));
        // The kept password is never put in the box; only the placeholder tells that there is one.
        QVERIFY(d.txtSenha->text().isEmpty());
        QVERIFY(d.txtSenha->placeholderText().contains("senha guardada"));
        d.txtServidor->setText(QString::fromStdString(testdb::host()));
        d.spnPorta->setValue(static_cast<int>(testdb::port()));
        d.txtBanco->setText(QString::fromStdString(kDb));
        // The password box is still empty here, so the test can only log in with the password read
        // from the .cnf.
        aperta(d, d.cmdGravar);
        QCOMPARE(d.result(), int(QDialog::Accepted));
        // Compared byte for byte: both values are replaced on their own lines, and no line is
        // added, moved or lost.
        QCOMPARE(LeArquivo(pasta + "sistema_zul.ini"),
                 outras + "[ip]\r\nlocal=" + QByteArray::fromStdString(testdb::host()) +
                     "\r\ndatabase=" + QByteArray::fromStdString(kDb) + "\r\ntempo=5\r\n[fim]\r\n");
        QVERIFY(
            LeArquivo(pasta + "sistema_zul.cnf")
                .contains("\npassword=" + QByteArray::fromStdString(testdb::password()) + "\n"));
    }

    // Before anything is saved: which folder's settings the program uses,
    // those in the boxes, and whether saving where chosen changes that.
    void saysWhichSettingsAreInUse_data() {
        QTest::addColumn<QStringList>("com");      // the folders with their own ini
        QTest::addColumn<bool>("paraMaquina");     // Gravar: the machine's folder
        QTest::addColumn<QString>("emUso");        // "": none
        QTest::addColumn<QString>("gravada");      // "": Gravar changes nothing; "-": no note
        QTest::addColumn<bool>("marcadaMaquina");  // the choice the dialog opens with
        QTest::newRow("nenhuma") << QStringList{} << false << ""
                                 << "-" << false;
        QTest::newRow("só a da máquina") << QStringList{"maquina"} << true << "maquina"
                                         << "-" << true;
        QTest::newRow("usuário e máquina")
            << QStringList{"usuario", "maquina"} << false << "usuario"
            << "-" << false;
        // The folders are searched in the order executable, user, machine. With an ini in the
        // user's and the machine's, saving to the machine's changes nothing, as the user's is
        // still found first.
        QTest::newRow("a do usuário encobre a da máquina")
            << QStringList{"usuario", "maquina"} << true << "usuario"
            << "" << false;
        QTest::newRow("a do executável encobre a do usuário")
            << QStringList{"executavel", "usuario"} << false << "executavel"
            << "" << false;
        // The reverse case: only the machine's folder has an ini, so the dialog opens with that
        // choice. Saving to the user's creates one that is found earlier, and the note must say
        // that the program will switch to it.
        QTest::newRow("gravar no usuário passa à frente da máquina")
            << QStringList{"maquina"} << false << "maquina"
            << "usuario" << true;
    }
    void saysWhichSettingsAreInUse() {
        QFETCH(QStringList, com);
        QFETCH(bool, paraMaquina);
        QFETCH(QString, emUso);
        QFETCH(QString, gravada);
        QFETCH(bool, marcadaMaquina);
        Roteiro roteiro;
        QTemporaryDir dir;
        auto pasta = [&dir](const QString& nome) { return dir.path() + "/" + nome + "/"; };
        // All three folders exist in each row, so it is the presence of the ini that decides, not
        // that of the folder.
        for (const char* nome : {"executavel", "usuario", "maquina"}) {
            QVERIFY(QDir().mkpath(pasta(nome)));
        }
        for (const QString& nome : com) {
            QFile f(pasta(nome) + "sistema_zul.ini");
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Each ini names its own folder in its values, so the boxes show which file was read.
            f.write(("[ip]\nlocal=servidor-" + nome + "\ndatabase=banco-" + nome + "\n").toUtf8());
        }
        TDialogoConexao d({pasta("executavel"), pasta("usuario"), pasta("maquina")}, nullptr,
                          pasta("usuario"), pasta("maquina"));
        // Checked before the next line makes the row's own choice, which would hide what the
        // dialog opened with.
        QCOMPARE(d.rbMaquina->isChecked(), marcadaMaquina);
        (paraMaquina ? d.rbMaquina : d.rbUsuario)->setChecked(true);
        // Read after the choice is made, because the note depends on the folder that is marked.
        const QString texto = d.lblEmUso->text();
        if (emUso.isEmpty()) {
            QVERIFY2(texto.startsWith("Nenhuma pasta tem ainda o arquivo sistema_zul.ini"),
                     qPrintable(texto));
            QVERIFY(d.txtServidor->text().isEmpty());
            return;
        }
        QCOMPARE(d.txtServidor->text(), "servidor-" + emUso);
        QCOMPARE(d.txtBanco->text(), "banco-" + emUso);
        QVERIFY2(texto.startsWith("O programa usa agora as configurações de " + pasta(emUso) +
                                  "sistema_zul.ini"),
                 qPrintable(texto));
        if (gravada.isEmpty()) {
            QVERIFY2(texto.contains("continua a usar as de " + pasta(emUso)), qPrintable(texto));
        } else if (gravada == "-") {
            QVERIFY2(!texto.contains("Gravando"), qPrintable(texto));
        } else {
            QVERIFY2(texto.contains("passa a usar as de " + pasta(gravada)), qPrintable(texto));
        }
        QVERIFY(roteiro.vistas.isEmpty());
    }

    void cancelDuringTheTest() {
        Roteiro roteiro;
        QTemporaryDir dir;
        TDialogoConexao d({}, nullptr, dir.path() + "/", dir.path() + "/m/");
        preenche(d, QString::fromStdString(testdb::host()), mudo_.porta(),
                 QString::fromStdString(kDb), "root", "x", "", false);
        QTest::mouseClick(d.cmdGravar, Qt::LeftButton);
        QVERIFY(d.Testando());
        QCOMPARE(d.cmdFechar->text(), QString("Cancelar"));
        // Runs the event loop for a moment, so that Cancel meets a test already waiting on the
        // silent server rather than one that has barely begun.
        QTest::qWait(300);
        QElapsedTimer relogio;
        relogio.start();
        QTest::mouseClick(d.cmdFechar, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!d.Testando(), 3000);
        // The silent server never answers, so only the cancel can end the test this soon; the 3 s
        // above are merely the limit of the wait.
        QVERIFY(relogio.elapsed() < 2000);
        QVERIFY(d.memRelatorio->toPlainText().contains("Teste cancelado."));
        QVERIFY(d.isVisible() || d.result() != QDialog::Accepted);
        QCOMPARE(ArquivosDe(dir.path()), QStringList{});
    }

    // The start-up message offers "Configurar…"; what the dialog saves is
    // used at once: the login, the branch list and an export work.
    void startUpMessageLeadsToAWorkingExport() {
        QTemporaryDir xdg, executavel, saida;
        const QByteArray antes = qgetenv("XDG_CONFIG_HOME");
        // Set before the window is built, so that the folder the dialog saves to by default is the
        // one in pasta. The old value goes back as soon as the window exists.
        qputenv("XDG_CONFIG_HOME", xdg.path().toUtf8());
        const QString pasta = xdg.path() + "/quadrel/";
        Ambiente ambiente(kDb);  // only for its data module and remembered values
        Roteiro roteiro;
        // Only the box that offers "Configurar…" is answered with it; a later one gets a plain OK,
        // so the dialog is not asked for twice.
        roteiro.resposta = [](const Caixa& c) {
            return c.configurar ? QMessageBox::Apply : QMessageBox::Ok;
        };
        int dialogos = 0;
        QTimer vigia;
        vigia.setInterval(20);
        // The window's constructor shows the dialog and returns only when it is closed, so the
        // lines after it cannot fill it in. This timer fires inside the dialog's own event loop
        // and plays the operator.
        connect(&vigia, &QTimer::timeout, this, [&] {
            auto* d = qobject_cast<TDialogoConexao*>(QApplication::activeModalWidget());
            // The cast gives null when there is no modal window or it is of another type, such as
            // a message box. The property keeps later ticks from filling in and pressing again.
            if (d == nullptr || d->Testando() || d->property("feito").toBool()) {
                return;
            }
            // Marked before the click, because the timer goes on ticking while the save is tested
            // and its message shown.
            d->setProperty("feito", true);
            ++dialogos;
            d->txtServidor->setText(QString::fromStdString(testdb::host()));
            d->spnPorta->setValue(static_cast<int>(testdb::port()));
            d->txtBanco->setText(QString::fromStdString(kDb));
            d->txtSenha->setText(QString::fromStdString(testdb::password()));
            d->cmdGravar->click();
        });
        vigia.start();
        // The executable's folder comes first and is empty, and the user's does not exist yet, so
        // the start finds no ini and shows its message.
        TQuadrel w(ambiente.dm(), QStringList{executavel.path() + "/", pasta});
        vigia.stop();
        qputenv("XDG_CONFIG_HOME", antes);
        QCOMPARE(dialogos, 1);
        // Exactly two boxes: the start-up message with its offer, then one more that offers
        // nothing to configure.
        QVERIFY2(roteiro.vistas.size() == 2 && roteiro.vistas[0].configurar,
                 qPrintable(roteiro.textos().join('\n')));
        QVERIFY(ambiente.dm().Conexao.connected());
        QVERIFY(w.cmbFilial->count() > 0);
        w.show();
        entra(w, "12", "segredo");
        escolheSelecao(w, saida.path() + "/");
        QTest::mouseClick(w.cmdExportar, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(saida.path() + "/RS123.txt"), 20000);
    }
};

// The class with Q_OBJECT is defined in this .cpp, so its generated moc code has to be included
// below, after the class.
QTEST_MAIN(DialogoConexaoTest)
#include "DialogoConexaoTest.moc"
