// Writing the settings: the ini kept byte for byte apart from the two values,
// the password file in the forms and with the permissions its reader
// accepts, and the test ("Testar") against the test server.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <string>

#include "app/ArquivoIni.h"
#include "app/GravaConfiguracao.h"
#include "app/TesteDeConexao.h"
#include "db/ArquivoSenha.h"
#include "db/Politica.h"
#include "sistema/Erros.h"
#include "sistema/Gravacao.h"
#include "support/Arquivos.h"
#include "support/Desvios.h"
#include "support/ServidorProprio.h"
#include "support/TestDb.h"

namespace {

using app::configurar::Valores;

// Checks the settings writer in stages: texts built in memory, then both files on disk, then a
// connection made with them. Valores goes into TextoDaSenha, and the text that comes out goes to
// Grava for writing or to Teste for connecting. Written results are handed back to the program's
// own readers, such as ArquivoIni, LeOpcoes and ArquivoSenha, so that writer and reader stay in
// agreement. The Testar fixture builds one database and one read-only account for its whole suite,
// and its last test starts a server of its own with a binary log.
std::string le(const QString& nome) { return LeArquivo(nome).toStdString(); }

// The mode is set by chmod after the write, so the umask of the process has no say in it. A failed
// open ends this helper only, not the test that called it.
void escreve(const QString& nome, const std::string& conteudo, mode_t modo = 0644) {
    QFile f(nome);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(conteudo.data(), static_cast<qint64>(conteudo.size()));
    f.close();
    ::chmod(nome.toUtf8().constData(), modo);
}

TEST(Ini, OnlyTheTwoValuesChange) {
    // antes and depois are raw bytes, because a file may hold code page 1252 or UTF-8; local and
    // banco are text, as the caller gives them.
    const struct {
        const char* caso;
        std::string antes;
        QString local, banco;
        // Worked: "Local = velho ; nao e comentario" becomes "Local = novo". The key's spelling,
        // the blanks around '=' and the CR LF stay, while everything after them is the old value,
        // the ';' part included. In the "; nota" case the missing database=d goes straight after
        // the local line, ahead of the comment.
        std::string depois;
    } casos[] = {
        {"new file", "", "srv", "zul", "[ip]\nlocal=srv\ndatabase=zul\n"},
        {"CR LF, other sections and comments kept",
         "; do sistema\r\n[geral]\r\nx = 1\r\n[IP]\r\nLocal = velho ; nao e comentario\r\n"
         "outra=2\r\ndatabase=antigo\r\n\r\n[fim]\r\ny=\xE7\r\n",
         "novo", "zul",
         "; do sistema\r\n[geral]\r\nx = 1\r\n[IP]\r\nLocal = novo\r\n"
         "outra=2\r\ndatabase=zul\r\n\r\n[fim]\r\ny=\xE7\r\n"},
        {"missing key added at the section's end, before its blank lines",
         "[ip]\r\nlocal=a\r\n; nota\r\n\r\n[b]\r\n", "h", "d",
         "[ip]\r\nlocal=h\r\ndatabase=d\r\n; nota\r\n\r\n[b]\r\n"},
        {"missing section appended to a file without a last line end", "[a]\nk=v", "h", "d",
         "[a]\nk=v\n[ip]\nlocal=h\ndatabase=d\n"},
        {"a last key line without its line end", "[ip]\nLocal =", "h", "d",
         "[ip]\nLocal =h\ndatabase=d\n"},
        {"letters above 127 are not blanks", "", "h", "\u00FF", "[ip]\nlocal=h\ndatabase=\xFF\n"},
        {"only the first of a repeated key", "[ip]\nlocal=1\nlocal=2\ndatabase=\n", "h", "d",
         "[ip]\nlocal=h\nlocal=2\ndatabase=d\n"},
        {"code page 1252 without a mark", "[ip]\nlocal=x\ndatabase=y\n", "h", "Farmácia",
         "[ip]\nlocal=h\ndatabase=Farm\xE1"
         "cia\n"},
        {"UTF-8 after a mark", "\xEF\xBB\xBF[ip]\nlocal=x\ndatabase=y\n", "h", "Farmácia",
         "\xEF\xBB\xBF[ip]\nlocal=h\ndatabase=Farmácia\n"},
        {"blanks and quotes the reader would drop are quoted", "", " h", "\"d\"",
         "[ip]\nlocal=\" h\"\ndatabase=\"\"d\"\"\n"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        QString problema;
        // An empty optional means the value was refused, with the reason in problema. The checks
        // below dereference novo, so a refusal has to end the test here.
        const auto novo = app::configurar::IniComValores(c.antes, c.local, c.banco, problema);
        ASSERT_TRUE(novo) << problema.toStdString();
        EXPECT_EQ(*novo, c.depois);
        // The reader gives back what was asked for.
        QTemporaryDir dir;
        escreve(dir.path() + "/sistema_zul.ini", *novo);
        const app::ArquivoIni ini(dir.path() + "/sistema_zul.ini");
        // rfind from position 0 is a "starts with" test: a file that opens with the UTF-8 mark is
        // decoded as UTF-8. The others hold code page 1252, which agrees with Latin-1 for the
        // letters used here (0xE1 is á, 0xFF is ÿ), so fromLatin1 is enough.
        const bool utf8 = c.antes.rfind("\xEF\xBB\xBF", 0) == 0;
        const auto texto = [&](const std::string& s) {
            return utf8 ? QString::fromStdString(s) : QString::fromLatin1(s.c_str());
        };
        EXPECT_EQ(texto(ini.Le("ip", "local")), c.local);
        EXPECT_EQ(texto(ini.Le("ip", "database")), c.banco);
    }
    // Refused server names: an empty one, a line break that would start a new ini line, 300
    // characters, and a character that code page 1252 lacks. The euro sign in the last one does
    // exist in 1252, so it is U+4E2D that causes the refusal.
    for (const QString& ruim :
         {QString(), QString("a\nb"), QString(300, 'x'), QString("€ok") + QChar(0x4E2D)}) {
        QString problema;
        EXPECT_FALSE(app::configurar::IniComValores("", ruim, "d", problema)) << ruim.toStdString();
        EXPECT_FALSE(problema.isEmpty());
    }
}

// The TLS checkbox and the CA file map to exactly these lines, and the
// client library reads them as meant.
TEST(Senha, TlsLinesMeanWhatTheySay) {
    const struct {
        // With no CA and no check, no TLS line is written at all. Once a CA is given, the check is
        // written out even when it is off, as ssl-verify-server-cert=0.
        QString ca;
        bool verifica;
        std::string linhas;
        // What DecideTls must conclude from the lines: whether the connection has to be encrypted,
        // and whether the certificate is checked. A CA with the check off still demands
        // encryption.
        bool exigida, verificada;
    } casos[] = {
        {"", false, "", false, false},
        {"", true, "ssl-verify-server-cert=1\n", true, true},
        {"/etc/quadrel/ca.pem", true, "ssl-ca=/etc/quadrel/ca.pem\nssl-verify-server-cert=1\n",
         true, true},
        {"/etc/quadrel/ca.pem", false, "ssl-ca=/etc/quadrel/ca.pem\nssl-verify-server-cert=0\n",
         true, false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.linhas);
        Valores v;
        v.usuario = "leitor";
        v.porta = 3307;
        v.senha = QString("s3nha");
        v.ca = c.ca;
        v.verifica = c.verifica;
        QString problema;
        // The second argument is a password line to keep from an existing file; it is empty here
        // because v.senha holds a new password.
        const auto t = app::configurar::TextoDaSenha(v, {}, problema);
        ASSERT_TRUE(t) << problema.toStdString();
        // The TLS lines must follow the port directly. With empty linhas this search would also
        // pass if TLS lines came after, so the DecideTls checks below are what settle that case.
        EXPECT_NE(t->find("[client]\nuser=leitor\npassword=s3nha\nport=3307\n" + c.linhas),
                  std::string::npos)
            << *t;
        EXPECT_EQ(db::ConfereConteudo(*t).problema, "");
        QTemporaryDir dir;
        const QString nome = dir.path() + "/sistema_zul.cnf";
        escreve(nome, *t, 0600);
        const db::PoliticaTls p = db::DecideTls(db::LeOpcoes(nome.toStdString()));
        EXPECT_EQ(p.exigida, c.exigida);
        EXPECT_EQ(p.verificada, c.verificada);
    }
}

// With v.senha unset, the old password line is copied as it stands, quotes and '#' included,
// instead of being parsed and written anew. The user root and the port 3306 come from the defaults
// of Valores.
TEST(Senha, KeptLineAndRefusedValues) {
    Valores v;
    QString problema;
    const auto t = app::configurar::TextoDaSenha(v, "password = \"velha#1\"", problema);
    ASSERT_TRUE(t);
    EXPECT_NE(t->find("\nuser=root\npassword = \"velha#1\"\nport=3306\n"), std::string::npos) << *t;
    // A line break would end the password line and let the rest be read as another option.
    v.senha = QString("a\nb");
    EXPECT_FALSE(app::configurar::TextoDaSenha(v, {}, problema));
    v.senha = QString(1001, 'x');
    EXPECT_FALSE(app::configurar::TextoDaSenha(v, {}, problema));
    // A valid password goes back in first, so that the empty account name is the one reason left
    // for a refusal.
    v.senha = QString("x");
    v.usuario = "";
    EXPECT_FALSE(app::configurar::TextoDaSenha(v, {}, problema));
}

// Written owner-only from the start, replacing a looser file, nothing left
// behind, and accepted by the reader.
TEST(Grava, BothFilesInPlaceAndThePasswordPrivate) {
    QTemporaryDir dir;
    // Neither nova nor quadrel exists yet, so the first round also shows that Grava creates the
    // missing folders.
    const QString pasta = dir.path() + "/nova/quadrel/";
    Valores v;
    v.servidor = "srv";
    v.banco = "zul";
    v.senha = QString("p");
    QString problema;
    const auto texto = app::configurar::TextoDaSenha(v, {}, problema);
    ASSERT_TRUE(texto);
    // The order matters: the second round writes its old files into the folder that the first one
    // created.
    for (const bool existia : {false, true}) {
        SCOPED_TRACE(existia ? "replacing an open-to-all file" : "new folder");
        if (existia) {
            // The file left by the first round is loosened to 0644, so ending at 0600 shows that
            // Grava does not carry over the mode of the file it replaces.
            escreve(pasta + "sistema_zul.cnf", "[client]\npassword=velha\n", 0644);
            escreve(pasta + "sistema_zul.ini", "[x]\r\ny=1\r\n[ip]\r\nlocal=a\r\ndatabase=b\r\n");
        }
        ::umask(0);  // the most open umask changes nothing
        // An empty string means success. With the umask at 0 nothing trims the mode for Grava, so
        // the 0600 found below is its own choice. The umask belongs to the whole process and is
        // therefore set back right after the call.
        EXPECT_EQ(app::configurar::Grava(v, *texto, pasta, false), "");
        ::umask(022);
        struct stat info {};
        ASSERT_EQ(::stat((pasta + "sistema_zul.cnf").toUtf8().constData(), &info), 0);
        // The mask 07777 drops the file type but keeps the set-id and sticky bits, so the mode
        // must be exactly 0600.
        EXPECT_EQ(info.st_mode & 07777, 0600u);
        EXPECT_EQ(info.st_uid, ::geteuid());
        EXPECT_EQ(le(pasta + "sistema_zul.cnf"), *texto);
        EXPECT_NO_THROW(db::ArquivoSenha::Abre((pasta + "sistema_zul.cnf").toStdString()));
        // The replaced ini keeps its [x] section and its CR LF line ends; a new one is written
        // with LF alone.
        EXPECT_EQ(le(pasta + "sistema_zul.ini"),
                  existia ? "[x]\r\ny=1\r\n[ip]\r\nlocal=srv\r\ndatabase=zul\r\n"
                          : "[ip]\nlocal=srv\ndatabase=zul\n");
        // A temporary file left in the folder would show up in this list.
        EXPECT_EQ(ArquivosDe(pasta), (QStringList{"sistema_zul.cnf", "sistema_zul.ini"}));
    }
    // A folder the account cannot write in: said before, nothing written.
    const QString fechada = dir.path() + "/fechada/";
    QDir().mkpath(fechada);
    ::chmod(fechada.toUtf8().constData(), 0500);
    // Root passes over the permission bits, so a 0500 folder would not stop it and these checks
    // would fail.
    if (::geteuid() != 0) {
        EXPECT_FALSE(app::configurar::PodeGravar(fechada));
        // For a folder that does not exist yet, the answer depends on the folders above it: no
        // below the closed one, yes for the three missing levels under the writable temporary
        // folder further down.
        EXPECT_FALSE(app::configurar::PodeGravar(fechada + "abaixo/"));
        EXPECT_NE(app::configurar::Grava(v, *texto, fechada, false), "");
        EXPECT_TRUE(ArquivosDe(fechada).isEmpty());
    }
    EXPECT_TRUE(app::configurar::PodeGravar(dir.path() + "/ainda/nao/existe/"));
}

// A file whose flush to the disk fails: said, and the file it would have
// replaced is still there as it was (the password file is written first).
TEST(Grava, AFailedFlushIsSaidAndTheOldFileStays) {
    Valores v;
    v.servidor = "srv";
    v.banco = "zul";
    v.senha = QString("p");
    QString problema;
    const auto texto = app::configurar::TextoDaSenha(v, {}, problema);
    ASSERT_TRUE(texto);
    // Both old files differ from what Grava would write, so a replaced file cannot pass for an
    // untouched one.
    const std::string senhaVelha = "[client]\npassword=velha\n";
    const std::string iniVelho = "[ip]\r\nlocal=a\r\ndatabase=b\r\n";
    const struct {
        const char* caso;
        int qual;  // the flush that fails: 1 the ini's, 3 the password file's (2: its folder)
        const char* arquivo;
    } casos[] = {
        {"the ini's", 1, "sistema_zul.ini"},
        {"the password file's", 3, "sistema_zul.cnf"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        QTemporaryDir dir;
        const QString pasta = dir.path() + "/";
        escreve(pasta + "sistema_zul.cnf", senhaVelha, 0600);
        escreve(pasta + "sistema_zul.ini", iniVelho);
        QString dito;
        {
            // The lambda holds chamadas by reference, so it must not be called once this block has
            // ended. Grava is the one step that runs inside it.
            Desvios desvios;
            int chamadas = 0;
            desvioFsync = [&](int fd) {
                // The count goes up before the comparison, so the first flush is number 1. With
                // qual 3, two flushes reach the disk for real and the third fails.
                if (++chamadas == c.qual) {
                    desvioFalhou();
                    // errno is set last, just before the return, so that nothing in between can
                    // change what the caller reads.
                    errno = EIO;
                    return -1;
                }
                return fsyncReal(fd);
            };
            dito = app::configurar::Grava(v, *texto, pasta, false);
        }
        // The whole message is compared: it must name the file whose flush failed, not merely one
        // of the two, and carry the system's text for EIO.
        EXPECT_EQ(dito.toStdString(),
                  "O arquivo " + (pasta + c.arquivo).toStdString() +
                      " não pôde ser gravado (escrita): " + sistema::erros::Descricao(EIO) +
                      "; os dois arquivos ficam como estavam.");
        // Both old: the two files change together or not at all.
        EXPECT_EQ(le(pasta + "sistema_zul.cnf"), senhaVelha);
        EXPECT_EQ(le(pasta + "sistema_zul.ini"), iniVelho);
        EXPECT_EQ(ArquivosDe(pasta), (QStringList{"sistema_zul.cnf", "sistema_zul.ini"}));
    }
}

// busca is the order in which folders are searched, so an ini in a hides one saved to b. Sombra
// stays empty while a has no ini, and also when a itself is the target, since nothing comes before
// it.
TEST(Grava, AnEarlierFolderWithItsOwnIniIsNamed) {
    QTemporaryDir a, b;
    const QStringList busca{a.path() + "/", b.path() + "/"};
    EXPECT_EQ(app::configurar::Sombra(b.path() + "/", busca), "");
    escreve(a.path() + "/sistema_zul.ini", "[ip]\n");
    EXPECT_TRUE(app::configurar::Sombra(b.path() + "/", busca).contains(a.path()));
    EXPECT_EQ(app::configurar::Sombra(a.path() + "/", busca), "");
}

// ----------------------------------------------------------- against the server

const std::string kDb = testdb::own("quadrel_configurar_test");
// A read-only account of this program's own on the shared test server.
const std::string kLeitor = testdb::own("leitor");

// Takes connections and never greets.
class Mudo {
  public:
    // The port is left at 0, so the system picks a free one and getsockname reads it back. Nothing
    // calls accept: the kernel completes the connection from the listen queue, and the client then
    // waits for a greeting that never comes.
    Mudo() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
        socklen_t n = sizeof a;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), n);
        ::listen(fd_, 16);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
        porta_ = ntohs(a.sin_port);
    }
    ~Mudo() { ::close(fd_); }
    unsigned porta() const { return porta_; }

  private:
    int fd_ = -1;
    unsigned porta_ = 0;
};

class Testar : public ::testing::Test {
  protected:
    // Runs once for the suite. The account is dropped first, so one left by an earlier run does
    // not make CREATE USER fail. After the C++ and SQL escapes are undone, its password is l#1
    // "a\b';x, which holds a blank and characters with a meaning in option files.
    static void SetUpTestSuite() {
        testdb::recreateFarmacia(kDb);
        testdb::run(kDb, "DROP USER IF EXISTS '" + kLeitor +
                             "'@'%';\n"
                             "CREATE USER '" +
                             kLeitor +
                             "'@'%' IDENTIFIED BY 'l#1 \"a\\\\b'';x';\n"
                             "GRANT SELECT, CREATE TEMPORARY TABLES ON " +
                             kDb + ".* TO '" + kLeitor + "'@'%'");
    }
    // Settings that reach the test server as its default account; each test changes just the part
    // it is about.
    static Valores valores() {
        Valores v;
        v.servidor = QString::fromStdString(testdb::host());
        v.porta = testdb::port();
        v.banco = QString::fromStdString(kDb);
        v.senha = QString::fromStdString(testdb::password());
        return v;
    }
    // linhaDaSenha counts when v.senha is unset. A refused text is reported with EXPECT, because
    // ASSERT cannot be used in a function that returns a value, and Teste then runs with an empty
    // text.
    static app::configurar::Relatorio testa(const Valores& v, std::string linhaDaSenha = {}) {
        QString problema;
        const auto texto = app::configurar::TextoDaSenha(v, linhaDaSenha, problema);
        EXPECT_TRUE(texto) << problema.toStdString();
        app::configurar::Teste t(v, texto.value_or(""));
        // Espera returns false when the time runs out before the test has ended, so the result is
        // read after this wait.
        EXPECT_TRUE(t.Espera(std::chrono::seconds(40)));
        return t.Resultado();
    }
};

TEST_F(Testar, ReportTable) {
    Mudo mudo;
    const struct {
        const char* caso;
        // A plain function pointer is enough because the lambdas capture nothing. The unsigned
        // argument is the port of the silent server, which the last case alone uses.
        void (*muda)(Valores&, unsigned);
        // An account that can change the database still gives ok: the report advises a narrower
        // one but does not fail the test.
        bool ok;
        QStringList linhas;  // each in its own line of the report, in order
    } casos[] = {
        {"root",
         [](Valores&, unsigned) {},
         true,
         {"versão", "Conexão: sem cifra.", "Mbit/s; a exportação não usará compressão.",
          "pode alterar o banco de gestão", "CREATE USER",
          QString::fromStdString("GRANT SELECT ON `" + kDb + "`.*"),
          "GRANT CREATE TEMPORARY TABLES", "Registro binário: desligado",
          "as cinco tabelas da exportação estão lá; 4 filial"}},
        {"read-only account with a password the option syntax must quote",
         [](Valores& v, unsigned) {
             v.usuario = QString::fromStdString(kLeitor);
             // The same password as in CREATE USER, here with the C++ escapes alone.
             v.senha = QString("l#1 \"a\\b';x");
         },
         true,
         {"versão", QString::fromStdString("Conta '" + kLeitor + "'@'%': só leitura."),
          "Registro binário", "Banco"}},
        {"wrong password",
         [](Valores& v, unsigned) { v.senha = QString("errada"); },
         false,
         {"O servidor recusou a conta root ou a senha."}},
        {"unknown database",
         [](Valores& v, unsigned) { v.banco = "nao_existe"; },
         false,
         {"O banco de dados nao_existe não existe no servidor."}},
        {"missing tables",
         [](Valores& v, unsigned) { v.banco = "mysql"; },
         false,
         {"versão", "Banco mysql: faltam as tabelas filial, fornece, movment, produto, usuario"}},
        {"silent server",
         [](Valores& v, unsigned p) { v.porta = p; },
         false,
         {"não foi alcançado na porta"}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        Valores v = valores();
        c.muda(v, mudo.porta());
        const auto inicio = std::chrono::steady_clock::now();
        const app::configurar::Relatorio r = testa(v);
        // Well below the 40 seconds that testa allows, so the silent server passes only if the
        // connection test gives up by itself.
        EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(13));
        EXPECT_EQ(r.ok, c.ok) << r.linhas.join('\n').toStdString();
        qsizetype de = 0;
        for (const QString& esperada : c.linhas) {
            qsizetype achada = -1;
            for (qsizetype i = de; i < r.linhas.size() && achada < 0; ++i) {
                achada = r.linhas[i].contains(esperada) ? i : -1;
            }
            EXPECT_GE(achada, 0) << esperada.toStdString() << " in\n"
                                 << r.linhas.join('\n').toStdString();
            // A piece that is not found leaves the start where it was, so the pieces after it are
            // still checked.
            de = achada < 0 ? de : achada + 1;
        }
    }
}

TEST_F(Testar, KeptPasswordLineIsUsed) {
    Valores v = valores();
    // Without a new password, TextoDaSenha takes the line passed to testa. The wrong password in
    // the second call shows that this line really reaches the server.
    v.senha.reset();
    EXPECT_TRUE(testa(v, "password=" + testdb::password()).ok);
    EXPECT_FALSE(testa(v, "password=errada").ok);
}

TEST_F(Testar, CancelEndsAWaitAtOnce) {
    Mudo mudo;
    Valores v = valores();
    v.porta = mudo.porta();
    QString problema;
    app::configurar::Teste t(v, *app::configurar::TextoDaSenha(v, {}, problema));
    // Still running after half a second, so the cancel below interrupts a real wait and not a test
    // that has already ended.
    EXPECT_FALSE(t.Espera(std::chrono::milliseconds(500)));
    // The clock starts before Cancela, so time spent blocked inside that call counts too.
    const auto inicio = std::chrono::steady_clock::now();
    t.Cancela();
    EXPECT_TRUE(t.Espera(std::chrono::seconds(3)));
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(2));
    EXPECT_FALSE(t.Resultado().ok);
    // The cancel notice is the whole report, with no connection error beside it.
    EXPECT_EQ(t.Resultado().linhas, QStringList{"Teste cancelado."});
}

// A statement-format binary log: the till waits during an export unless the
// account may switch its session out of it, and the report names the grant.
TEST_F(Testar, StatementLogAndTheAccount) {
    // QCoreApplication keeps references to argc and argv. They are declared before app so that
    // they are destroyed after it.
    int argc = 1;
    char nome[] = "configurar_test";
    char* argv[] = {nome, nullptr};
    std::unique_ptr<QCoreApplication> app;
    // Qt allows one application object per process, so an existing one is used.
    if (QCoreApplication::instance() == nullptr) {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    // The shared server has its binary log off, as the root case of ReportTable expects, so this
    // test needs a server started with these options.
    ServidorProprio comLog(QString::fromLatin1(testdb::address(3)),
                           {QStringLiteral("--log-bin"), QStringLiteral("--server-id=1"),
                            QStringLiteral("--binlog-format=STATEMENT")});
    ASSERT_TRUE(comLog.erro().isEmpty()) << comLog.erro().toStdString();
    // A report is ok only if the export's tables are there, so this server needs the database as
    // well.
    ASSERT_TRUE(comLog.farmacia(kDb));
    ASSERT_TRUE(comLog.sql({}, QByteArray("CREATE USER 'leitor'@'%' IDENTIFIED BY 'leitura';\n"
                                          "GRANT SELECT, CREATE TEMPORARY TABLES ON ") +
                                   kDb.c_str() + ".* TO 'leitor'@'%';\n"));
    const struct {
        const char* usuario;
        // Null keeps the password that valores() supplies.
        const char* senha;
        QString linha;
    } casos[] = {
        {"root", nullptr,
         "Registro binário: no formato STATEMENT, que esta conta troca durante a exportação; o "
         "caixa não espera."},
        {"leitor", "leitura",
         "Registro binário: no formato STATEMENT, que esta conta não pode trocar; durante uma "
         "exportação o caixa espera. Para evitar: GRANT BINLOG ADMIN ON *.* TO 'leitor'@'%';"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.usuario);
        Valores v = valores();
        v.servidor = testdb::address(3);
        v.porta = testdb::port();
        v.usuario = c.usuario;
        if (c.senha != nullptr) {
            v.senha = QString(c.senha);
        }
        const app::configurar::Relatorio r = testa(v);
        // Both accounts pass: a till that has to wait is a warning in the report, not a failure.
        EXPECT_TRUE(r.ok) << r.linhas.join('\n').toStdString();
        // On a string list, contains compares whole lines, so the wording must match in full,
        // unlike the partial matches in ReportTable.
        EXPECT_TRUE(r.linhas.contains(c.linha)) << r.linhas.join('\n').toStdString();
    }
}

}  // namespace
