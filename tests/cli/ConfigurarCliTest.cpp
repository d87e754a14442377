// quadrel --configurar for a technician's script: no window, the password
// from standard input only, the exit codes of the help text, and files that
// the next export reads.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "db/ArquivoSenha.h"
#include "db/Conexao.h"
#include "db/Consulta.h"
#include "support/Arquivos.h"
#include "support/Retransmissor.h"
#include "support/TestDb.h"

namespace {

// Replaces whatever the file held. QFile's destructor flushes and closes it, so the content is on
// disk once this returns. A failed ASSERT leaves this helper but not the calling test, and the
// folder must already exist, because opening a file creates no folders. Permissions are the
// caller's business.
void escreve(const QString& nome, const std::string& conteudo) {
    QFile f(nome);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << nome.toStdString();
    f.write(QByteArray::fromStdString(conteudo));
}

// SetUpTestSuite creates the database under this name, and the tests pass the same name in --banco
// and in the ini, so all of them must keep using this constant.
const std::string kDb = testdb::own("quadrel_configurar_cli_test");

struct Saida {
    int codigo = -1;
    QString texto;  // standard output and error together
};

// googletest builds a new fixture object for each test, so every test starts with its own empty
// casa, while the database is made once and shared by the whole suite. GravaJuntos inherits
// SetUpTestSuite and so gets the database too.
class ConfigurarCli : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { testdb::recreateFarmacia(kDb); }

    // Runs the real program to its end: starts it, feeds entrada to its standard input, closes
    // that input and collects the exit code and the output. HOME and XDG_CONFIG_HOME both lead to
    // casa, which makes pasta() the program's settings folder and keeps the tests away from the
    // settings of whoever runs them.
    Saida roda(const QStringList& args, const QByteArray& entrada = {},
               const QProcessEnvironment& mais = {}) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", casa.path());
        env.insert("HOME", casa.path());
        // Inserted after casa's variables, so a value given by the caller wins when the names are
        // equal.
        env.insert(mais);
        p.setProcessEnvironment(env);
        // One channel for both streams lets the tests look for a message, or for a leaked
        // password, without caring which stream carried it.
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QUADREL_PROGRAMA, args);
        EXPECT_TRUE(p.waitForStarted());
        p.write(entrada);
        // Gives the program its end of input. This matters with an empty entrada as well: a read
        // of standard input would otherwise wait until the timeout.
        p.closeWriteChannel();
        EXPECT_TRUE(p.waitForFinished(60000));
        return {p.exitCode(), QString::fromUtf8(p.readAll())};
    }
    QString pasta() const { return casa.path() + "/quadrel/"; }
    // Writes the ini alone, and only into a folder that exists already. The port is not in it; the
    // tests put that in sistema_zul.cnf with portLine().
    void escreveIni() const {
        QFile f(pasta() + "sistema_zul.ini");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::fromStdString("[ip]\nlocal=" + testdb::host() + "\ndatabase=" + kDb +
                                          "\n"));
    }
    QStringList gravados() const { return ArquivosDe(pasta()); }

    // A complete set of arguments that should succeed when the password follows on standard input.
    // Tests alter it by position, taking the value at indexOf(option) + 1, so each option must
    // stay directly before its value. --senha-da-entrada has no value and can be dropped with
    // removeAll.
    QStringList base() const {
        return {"--configurar",
                "--servidor",
                QString::fromStdString(testdb::host()),
                "--porta",
                QString::number(testdb::port()),
                "--banco",
                QString::fromStdString(kDb),
                "--senha-da-entrada"};
    }

    QTemporaryDir casa;
};

TEST_F(ConfigurarCli, ArgumentsAndExitCodes) {
    const QByteArray senha = QByteArray::fromStdString(testdb::password());
    const QString h = QString::fromStdString(testdb::host());
    // Rows expecting 2 carry their whole command line. Rows expecting 3 have to get as far as the
    // server, so their args hold just the replacement for --banco, or nothing, and the loop builds
    // the rest from base().
    const struct {
        const char* caso;
        QStringList args;
        QByteArray entrada;
        int codigo;
        const char* diz;
    } casos[] = {
        {"no server", {"--configurar", "--banco", "x"}, senha, 2, "Falta --servidor."},
        {"bad port",
         {"--configurar", "--servidor", h, "--banco", "x", "--porta", "70000"},
         senha,
         2,
         "--porta: porta inválida '70000'"},
        {"missing CA file",
         {"--configurar", "--servidor", h, "--banco", "x", "--ca", "/nao/ha"},
         senha,
         2,
         "--ca: o arquivo '/nao/ha' não foi encontrado."},
        {"with --exportar",
         {"--configurar", "--servidor", h, "--banco", "x", "--exportar"},
         senha,
         2,
         "--configurar não vem com --exportar."},
        {"password as an argument",
         {"--configurar", "--servidor", h, "--senha=segredo-123"},
         {},
         2,
         "A senha não vai na linha de comando"},
        {"password as an argument, Qt's form",
         {"--configurar", "--password", "segredo-123"},
         {},
         2,
         "use --senha-da-entrada"},
        {"wrong password", {}, "segredo-123\n", 3, "O servidor recusou a conta root ou a senha."},
        {"unknown database", {"--banco", "nao_ha"}, senha + "\n", 3, "não existe no servidor"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        QStringList args = c.args;
        if (c.codigo == 3) {
            args = base();
            // The value goes before the option. In base() --banco is at 5 and its value at 6; with
            // the option removed first, indexOf would give -1, and -1 + 1 would delete
            // --configurar at 0.
            args.removeAt(args.indexOf("--banco") + 1);
            args.removeAt(args.indexOf("--banco"));
            // An empty row gets the real database back, leaving the password as the one thing
            // wrong.
            args << (c.args.isEmpty() ? QStringList{"--banco", QString::fromStdString(kDb)}
                                      : c.args);
        }
        const Saida s = roda(args, c.entrada);
        EXPECT_EQ(s.codigo, c.codigo) << s.texto.toStdString();
        EXPECT_TRUE(s.texto.contains(QString::fromUtf8(c.diz))) << s.texto.toStdString();
        // The refused password must not be echoed either, even where it came as an argument and
        // the message is about that argument.
        EXPECT_FALSE(s.texto.contains("segredo-123")) << s.texto.toStdString();
        EXPECT_FALSE(s.texto.contains(QString::fromStdString(testdb::password())))
            << s.texto.toStdString();
        EXPECT_TRUE(gravados().isEmpty()) << "nothing written";
    }
}

TEST_F(ConfigurarCli, SavedFilesServeTheNextExport) {
    // The line end is a Windows one. Exit 0 shows that both characters are kept out of the
    // password, since the login would fail with a trailing carriage return.
    const Saida s = roda(base(), QByteArray::fromStdString(testdb::password()) + "\r\n");
    ASSERT_EQ(s.codigo, 0) << s.texto.toStdString();
    EXPECT_TRUE(s.texto.contains("Conta 'root'@")) << s.texto.toStdString();
    EXPECT_TRUE(s.texto.contains("Gravados " + pasta() + "sistema_zul.ini e "))
        << s.texto.toStdString();
    EXPECT_FALSE(s.texto.contains(QString::fromStdString(testdb::password())));
    EXPECT_EQ(gravados(), (QStringList{"sistema_zul.cnf", "sistema_zul.ini"}));
    // The saved file has to pass the program's own reader, which turns down a password file for
    // its mode, as the next test shows.
    EXPECT_NO_THROW(db::ArquivoSenha::Abre((pasta() + "sistema_zul.cnf").toStdString()));

    QTemporaryDir saida;
    // A separate process, given neither server, database nor password: what it connects with has
    // to come from the two files just saved.
    const Saida e = roda({"--exportar", "--filial", "1", "--codigo", "123", "--pasta", saida.path(),
                          "--mes", "02/2013"});
    EXPECT_EQ(e.codigo, 0) << e.texto.toStdString();
    EXPECT_TRUE(QFile::exists(saida.path() + "/RS123.txt"));

    // Again without --senha-da-entrada: the kept password still logs in.
    QStringList semSenha = base();
    semSenha.removeAll("--senha-da-entrada");
    // Nothing is sent on standard input here, so the login depends on the password in
    // sistema_zul.cnf.
    const Saida de_novo = roda(semSenha);
    EXPECT_EQ(de_novo.codigo, 0) << de_novo.texto.toStdString();
}

// A folder that cannot be written because its file system is read-only, and
// a kept password file that its reader refuses for its mode: each said as
// what it is, nothing tested or written.
TEST_F(ConfigurarCli, ReadOnlyFolderAndOpenPasswordFileSaidAsSuch) {
    // No save has run in this test, so the settings folder does not exist yet and escreve could
    // not create files in it.
    ASSERT_TRUE(QDir().mkpath(pasta()));
    const std::string ini = "[ip]\nlocal=" + testdb::host() + "\ndatabase=" + kDb + "\n";
    escreve(pasta() + "sistema_zul.ini", ini);
    escreve(pasta() + "sistema_zul.cnf",
            "[client]\npassword=" + testdb::password() + "\n" + testdb::portLine());
    // Read and write for the owner is 6, read for the group 4 and for the others 4: the 0644 that
    // the message must quote.
    QFile::setPermissions(pasta() + "sistema_zul.cnf", QFile::ReadOwner | QFile::WriteOwner |
                                                           QFile::ReadGroup | QFile::ReadOther);
    QStringList semSenha = base();
    semSenha.removeAll("--senha-da-entrada");
    const Saida aberto = roda(semSenha);
    EXPECT_EQ(aberto.codigo, 3) << aberto.texto.toStdString();
    EXPECT_TRUE(aberto.texto.contains("(modo 0644)")) << aberto.texto.toStdString();
    EXPECT_TRUE(aberto.texto.contains("chmod 600 " + pasta() + "sistema_zul.cnf"))
        << aberto.texto.toStdString();
    // "recusou" belongs to the message for a login the server turned down. It must not appear
    // here, where the fault is the file's mode and not the password.
    EXPECT_FALSE(aberto.texto.contains("recusou")) << aberto.texto.toStdString();
    EXPECT_EQ(LeArquivo(pasta() + "sistema_zul.ini"), QByteArray::fromStdString(ini));

    // The folder on a read-only mount of its own (a mount namespace of the
    // program's alone).
    if (std::system("unshare -m true 2>/dev/null") != 0) {
        GTEST_SKIP() << "no mount namespace here (not root)";
    }
    // Inside sh -c, "$0" is the settings folder and "$@" the program with its arguments. Binding
    // the folder onto itself makes it a mount point, which can then be made read-only without
    // touching the rest of the file system. exec puts the program in the shell's place, so its
    // exit code comes back unchanged.
    QStringList args = base();
    args.removeAll("--senha-da-entrada");
    std::string comando =
        "unshare -m sh -c 'mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro "
        "\"$0\" && exec \"$@\"' '" +
        pasta().toStdString() + "' '" + QUADREL_PROGRAMA + "'";
    for (const QString& a : args) {
        comando += " '" + a.toStdString() + "'";
    }
    // The output goes to casa, one level above the read-only folder, where it can still be
    // written.
    comando += " >'" + casa.path().toStdString() + "/saida' 2>&1";
    const QByteArray antes = LeArquivo(pasta() + "sistema_zul.cnf");
    const int status = std::system(("env XDG_CONFIG_HOME='" + casa.path().toStdString() +
                                    "' HOME='" + casa.path().toStdString() + "' " + comando)
                                       .c_str());
    const QString texto = QString::fromUtf8(LeArquivo(casa.path() + "/saida"));
    // The password file still has mode 0644, yet 4 is expected and not the 3 of the first run: the
    // folder that cannot be written has to be reported before the file's mode.
    EXPECT_EQ(WEXITSTATUS(status), 4) << texto.toStdString();
    EXPECT_TRUE(texto.contains("somente para leitura")) << texto.toStdString();
    EXPECT_FALSE(texto.contains("dono da pasta")) << texto.toStdString();
    EXPECT_EQ(LeArquivo(pasta() + "sistema_zul.cnf"), antes);
}

// The settings of a folder before a save and what the save would write.
struct DoisArquivos {
    QByteArray ini, cnf;
};

// Starts each test with an old pair that can be told from a new one: another database name in the
// ini and a comment line in the password file. Its password and port are the working ones.
class GravaJuntos : public ConfigurarCli {
  protected:
    void SetUp() override {
        ASSERT_TRUE(QDir().mkpath(pasta()));
        antigos.ini = QByteArray::fromStdString("[ip]\nlocal=" + testdb::host() +
                                                "\ndatabase=banco_antigo\n");
        antigos.cnf = QByteArray::fromStdString("[client]\npassword=" + testdb::password() +
                                                "\n# o antigo\n" + testdb::portLine());
        poeAntigos(pasta());
    }
    // Takes the folder as an argument and overwrites both files, so a test can also call it
    // between rounds to return to the old pair. Mode 0600 is set again because the reader refuses
    // a file that others can read.
    void poeAntigos(const QString& onde) {
        escreve(onde + "sistema_zul.ini", antigos.ini.toStdString());
        escreve(onde + "sistema_zul.cnf", antigos.cnf.toStdString());
        QFile::setPermissions(onde + "sistema_zul.cnf", QFile::ReadOwner | QFile::WriteOwner);
    }
    QByteArray senha() const { return QByteArray::fromStdString(testdb::password()) + "\n"; }
    // "old", "new" or what is wrong with the folder's pair.
    std::string estado(const QString& onde) const {
        const QByteArray ini = LeArquivo(onde + "sistema_zul.ini");
        const QByteArray cnf = LeArquivo(onde + "sistema_zul.cnf");
        // QDir::Files brings the ordinary files and Hidden the dot files, so a leftover such as
        // .sistema_zul.ini.novo is seen. The pair itself and enche, the filler of the full-disk
        // test, are expected. Anything else is reported before the pair is compared, so a correct
        // pair with a leftover beside it counts neither as old nor as new.
        QStringList ocultos = QDir(onde).entryList(QDir::Hidden | QDir::Files | QDir::System);
        ocultos.removeAll("sistema_zul.ini");
        ocultos.removeAll("sistema_zul.cnf");
        ocultos.removeAll("enche");
        if (!ocultos.isEmpty()) {
            return "left behind: " + ocultos.join(' ').toStdString();
        }
        // Old means the same bytes in both files. New, below, asks only for a marker in each: the
        // test database's name in the ini and the "Gravado pelo Quadrel" line in the password
        // file.
        if (ini == antigos.ini && cnf == antigos.cnf) {
            return "old";
        }
        const bool iniNovo = ini.contains(QByteArray::fromStdString("database=" + kDb));
        const bool cnfNovo = cnf.contains("Gravado pelo Quadrel");
        if (iniNovo && cnfNovo) {
            return "new";
        }
        // Here "old" says no more than that the new marker is missing; the file may differ from
        // the old one.
        return std::string("mixed: ini ") + (iniNovo ? "new" : "old") + ", password file " +
               (cnfNovo ? "new" : "old");
    }
    DoisArquivos antigos;
};

// The ini or the password file cannot be replaced (immutable, as a locked
// file on Windows): exit 4 and both files as they were.
TEST_F(GravaJuntos, UnreplaceableFileKeepsBothOld) {
    if (std::system(
            ("chattr +i '" + pasta().toStdString() + "sistema_zul.ini' 2>/dev/null").c_str()) !=
        0) {
        GTEST_SKIP() << "chattr +i is not available here";
    }
    // The probe's attribute is taken off at once. An immutable file could be neither rewritten by
    // the next step nor deleted with the temporary folder.
    std::system(("chattr -i '" + pasta().toStdString() + "sistema_zul.ini'").c_str());
    // One round for each file, so the save meets the obstacle at either half of the pair and must
    // leave the other half old as well.
    for (const char* nome : {"sistema_zul.ini", "sistema_zul.cnf"}) {
        SCOPED_TRACE(nome);
        const std::string arquivo = pasta().toStdString() + nome;
        ASSERT_EQ(std::system(("chattr +i '" + arquivo + "'").c_str()), 0);
        const Saida s = roda(base(), senha());
        // Cleared straight after the run and before the checks, so the file is free again whatever
        // they find.
        std::system(("chattr -i '" + arquivo + "'").c_str());
        EXPECT_EQ(s.codigo, 4) << s.texto.toStdString();
        EXPECT_TRUE(s.texto.contains(QString::fromStdString(arquivo))) << s.texto.toStdString();
        EXPECT_TRUE(s.texto.contains("os dois arquivos ficam como estavam"))
            << s.texto.toStdString();
        EXPECT_EQ(estado(pasta()), "old");
    }
    // The same command with nothing locked succeeds, which ties the exit code 4 above to the
    // attribute.
    const Saida s = roda(base(), senha());
    EXPECT_EQ(s.codigo, 0) << s.texto.toStdString();
    EXPECT_EQ(estado(pasta()), "new");
}

// The folder on a small file system of its own, filled up to a few free
// pages: the old pair stays until both new files fit, then the new pair.
TEST_F(GravaJuntos, FullDiskKeepsBothOldUntilBothFit) {
    if (std::system("unshare -m true 2>/dev/null") != 0) {
        GTEST_SKIP() << "no mount namespace here (not root)";
    }
    QTemporaryDir copia;
    // Two new files need at least a page each, so 0 or 1 free pages of 4096 bytes cannot hold
    // both. The old pair already takes two of the 16 pages, leaving enche at most 14, or 57344
    // bytes; shortening it by 16 * 4096 = 65536 therefore empties it and frees all the room there
    // is.
    const struct {
        int paginasLivres;
        int codigo;
        const char* estado;
    } casos[] = {{0, 4, "old"}, {1, 4, "old"}, {16, 0, "new"}};
    // In the script "$0" is the settings folder and "$1" the copy; after shift, "$@" is the
    // program with its arguments. The mount vanishes with the shell, hence the copy before it
    // ends. The program's exit code is kept in r across rm and cp, and 99 is reserved for a failed
    // mount.
    for (const auto& c : casos) {
        SCOPED_TRACE(c.paginasLivres);
        // In the program's own mount namespace: a 64 KiB file system over
        // the settings folder, the old pair on it, the rest filled; after the
        // program, the folder copied out.
        const std::string script =
            "d=\"$0\"; c=\"$1\"; shift; mount -t tmpfs -o size=64k none \"$d\" || exit 99; "
            "printf '%s' \"$INI\" >\"$d/sistema_zul.ini\"; "
            "(umask 077; printf '%s' \"$CNF\" >\"$d/sistema_zul.cnf\"); "
            "dd if=/dev/zero of=\"$d/enche\" bs=4096 2>/dev/null; "
            "truncate -s -" +
            std::to_string(c.paginasLivres * 4096) +
            " \"$d/enche\"; "
            "\"$@\" <\"$c/senha\" >\"$c/saida\" 2>&1; r=$?; rm -f \"$d/enche\"; "
            "cp -a \"$d/.\" \"$c/\"; exit $r";
        // Deleted and made again so that files copied out in an earlier round are not taken for
        // this one's.
        QDir(copia.path()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(copia.path()));
        escreve(copia.path() + "/senha", senha().toStdString());
        std::string comando = "env XDG_CONFIG_HOME='" + casa.path().toStdString() + "' HOME='" +
                              casa.path().toStdString() + "' INI='" + antigos.ini.toStdString() +
                              "' CNF='" + antigos.cnf.toStdString() + "' unshare -m sh -c '" +
                              script + "' '" + pasta().toStdString() + "' '" +
                              copia.path().toStdString() + "' '" + QUADREL_PROGRAMA + "'";
        for (const QString& a : base()) {
            comando += " '" + a.toStdString() + "'";
        }
        // The script's own single quotes, as '\'' inside the outer ones.
        std::string escapado;
        const std::string inicio = "unshare -m sh -c '";
        // p is just after the quote that opens the script and q at the quote that closes it. Only
        // the text between them is escaped: printf '%s' becomes printf '\''%s'\'', which the outer
        // shell turns back into the original. The quotes around the paths and arguments have to
        // stay as they are.
        const auto p = comando.find(inicio) + inicio.size();
        const auto q = comando.find("' '" + pasta().toStdString());
        escapado = comando.substr(0, p);
        for (const char ch : comando.substr(p, q - p)) {
            escapado += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
        }
        escapado += comando.substr(q);
        const int status = std::system(escapado.c_str());
        // Tells a file system that could not be mounted from an exit code of the program.
        ASSERT_NE(WEXITSTATUS(status), 99);
        const QString texto = QString::fromUtf8(LeArquivo(copia.path() + "/saida"));
        EXPECT_EQ(WEXITSTATUS(status), c.codigo) << texto.toStdString();
        // The test's own two files must go first, or estado would report them as left behind.
        QFile::remove(copia.path() + "/senha");
        QFile::remove(copia.path() + "/saida");
        EXPECT_EQ(estado(copia.path() + "/"), c.estado) << texto.toStdString();
    }
}

// A linked ini is refused, naming the link, and nothing is written: the
// link, the file it leads to and the password file stay as they were.
TEST_F(GravaJuntos, LinkedIniRefused) {
    QTemporaryDir outra;
    const QString alvo = outra.path() + "/sistema_zul.ini";
    // The real ini moves to another folder and a symbolic link takes its place, so the settings
    // can still be read through the old name.
    ASSERT_TRUE(QFile::rename(pasta() + "sistema_zul.ini", alvo));
    ASSERT_TRUE(QFile::link(alvo, pasta() + "sistema_zul.ini"));
    const Saida s = roda(base(), senha());
    EXPECT_EQ(s.codigo, 4) << s.texto.toStdString();
    EXPECT_TRUE(s.texto.contains(pasta() + "sistema_zul.ini é uma ligação simbólica"))
        << s.texto.toStdString();
    // Two ways of getting this wrong are told apart: replacing the file by name would turn the
    // link into a plain file, and writing through it would change the target.
    EXPECT_TRUE(QFileInfo(pasta() + "sistema_zul.ini").isSymLink());
    EXPECT_EQ(LeArquivo(alvo), antigos.ini);
    EXPECT_EQ(LeArquivo(pasta() + "sistema_zul.cnf"), antigos.cnf);
}

// A save killed at any step: the next start of the program finds both old
// files or both new ones. The steps' states as a save leaves them, then real
// kills at several moments.
TEST_F(GravaJuntos, KilledSaveEndsBothOldOrBothNew) {
    // The new pair, as a save writes it.
    ASSERT_EQ(roda(base(), senha()).codigo, 0);
    // Real output of the program, kept so that the states below can be laid out by hand with the
    // content a save would have written.
    const DoisArquivos novos{LeArquivo(pasta() + "sistema_zul.ini"),
                             LeArquivo(pasta() + "sistema_zul.cnf")};
    // The new ini being in place is the turning point. While it is still beside the old one, the
    // next start must drop the new files and keep the old pair; once it has replaced the old one,
    // the next start must finish the job with the password file waiting beside.
    const struct {
        const char* passo;
        bool iniNovo, cnfNovoAoLado, iniNovoAoLado;
        const char* estado;
    } casos[] = {
        {"new ini written beside", false, false, true, "old"},
        {"both new written beside", false, true, true, "old"},
        {"ini replaced, password file beside", true, true, false, "new"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.passo);
        poeAntigos(pasta());
        if (c.iniNovo) {
            escreve(pasta() + "sistema_zul.ini", novos.ini.toStdString());
        }
        if (c.iniNovoAoLado) {
            escreve(pasta() + ".sistema_zul.ini.novo", novos.ini.toStdString());
        }
        if (c.cnfNovoAoLado) {
            escreve(pasta() + ".sistema_zul.cnf.novo", novos.cnf.toStdString());
            // In the last row this file becomes the password file, so it needs the mode that its
            // reader accepts.
            QFile::setPermissions(pasta() + ".sistema_zul.cnf.novo",
                                  QFile::ReadOwner | QFile::WriteOwner);
        }
        // Even a start that just prints the version has to settle an interrupted save; no export
        // or new configuration is needed.
        EXPECT_EQ(roda({"--version"}).codigo, 0);
        EXPECT_EQ(estado(pasta()), c.estado);
    }
    for (const int sinal : {SIGTERM, SIGKILL}) {
        // Where the signal lands depends on the machine's speed, from before the password is read
        // to after the save. Either whole pair is therefore accepted, and a mixed pair or a
        // leftover fails.
        for (const int ms : {0, 30, 60, 100, 150, 250}) {
            SCOPED_TRACE(std::to_string(sinal) + " after " + std::to_string(ms) + " ms");
            poeAntigos(pasta());
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("XDG_CONFIG_HOME", casa.path());
            env.insert("HOME", casa.path());
            p.setProcessEnvironment(env);
            p.start(QUADREL_PROGRAMA, base());
            ASSERT_TRUE(p.waitForStarted());
            p.write(senha());
            // QProcess buffers what is written and sends it while waiting. Without this the
            // password would stay here during the sleep, and the signal would hit a program still
            // waiting for input.
            ASSERT_TRUE(p.waitForBytesWritten(10000));
            p.closeWriteChannel();
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            ::kill(static_cast<pid_t>(p.processId()), sinal);
            ASSERT_TRUE(p.waitForFinished(60000));
            EXPECT_EQ(roda({"--version"}).codigo, 0);
            const std::string e = estado(pasta());
            EXPECT_TRUE(e == "old" || e == "new") << e;
        }
    }
}

// Files under pasta (all of it) that hold the text.
std::vector<std::string> guardam(const std::filesystem::path& pasta, const std::string& texto) {
    std::vector<std::string> achados;
    // With an error_code the iterator does not throw: the walk ends at the first error, and a path
    // that is not a folder gives an empty result.
    std::error_code erro;
    for (std::filesystem::recursive_directory_iterator
             i(pasta, std::filesystem::directory_options::skip_permission_denied, erro),
         fim;
         !erro && i != fim; i.increment(erro)) {
        std::error_code e;
        // Skips whatever is not a regular file, and files above 1 << 20 = 1048576 bytes. A failed
        // file_size returns the largest value of its type, so a file that has just vanished is
        // skipped as well.
        if (!i->is_regular_file(e) || i->file_size(e) > (1 << 20)) {
            continue;
        }
        std::ifstream f(i->path(), std::ios::binary);
        const std::string conteudo((std::istreambuf_iterator<char>(f)),
                                   std::istreambuf_iterator<char>());
        if (conteudo.find(texto) != std::string::npos) {
            achados.push_back(i->path().string());
        }
    }
    return achados;
}

// A server that takes the connection and never greets: the test waits in
// the connect.
struct Mudo {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    unsigned porta = 0;
    // Port 0 lets the system choose a free one, and getsockname reads it back. The kernel
    // completes connections to a listening socket by itself, so clients connect although accept is
    // never called. If a step fails porta stays 0, which the test checks.
    Mudo() {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), n) == 0 && ::listen(fd, 16) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) == 0) {
            porta = ntohs(a.sin_port);
        }
    }
    ~Mudo() { ::close(fd); }
    // The object owns the descriptor; a copy would close it a second time.
    Mudo(const Mudo&) = delete;
    Mudo& operator=(const Mudo&) = delete;
};

// The connection test ended by a signal at any moment, on a server that
// answers and on one that never does: no file, in the temporary folder or
// anywhere the program may write, holds the password afterwards.
TEST_F(ConfigurarCli, KilledTestLeavesNoCopyOfThePassword) {
    Mudo mudo;
    ASSERT_NE(mudo.porta, 0);
    // A random password cannot be in a file from an earlier run, so any match was left by this
    // one.
    std::random_device aleatorio;
    const std::string senha =
        "segredo-" + std::to_string(aleatorio()) + "-" + std::to_string(aleatorio());
    QTemporaryDir temporaria;
    QTemporaryDir trabalho;
    // Taken before the first run and from the file system's clock, so it can be compared with
    // last_write_time at the end.
    const auto inicio = std::filesystem::file_time_type::clock::now();
    const struct {
        const char* servidor;
        unsigned porta;
    } servidores[] = {
        {"answers", testdb::port()},
        {"silent", mudo.porta},
    };
    for (const auto& s : servidores) {
        // SIGINT and SIGTERM can be handled by a program, SIGKILL cannot. No clean-up can run
        // after it, so the password must not reach a file even for a moment.
        for (const int sinal : {SIGINT, SIGTERM, SIGKILL}) {
            for (const int ms : {0, 20, 80, 300, 1000}) {
                const std::string caso = std::string(s.servidor) + ", signal " +
                                         std::to_string(sinal) + " after " + std::to_string(ms) +
                                         " ms";
                SCOPED_TRACE(caso);
                QProcess p;
                QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
                env.insert("XDG_CONFIG_HOME", casa.path());
                env.insert("HOME", casa.path());
                // Temporary files, and files written by a relative path, end up in two folders
                // that belong to this test and are searched after each run.
                env.insert("TMPDIR", temporaria.path());
                p.setProcessEnvironment(env);
                p.setWorkingDirectory(trabalho.path());
                p.setProcessChannelMode(QProcess::MergedChannels);
                QStringList args = base();
                args[args.indexOf("--porta") + 1] = QString::number(s.porta);
                p.start(QUADREL_PROGRAMA, args);
                ASSERT_TRUE(p.waitForStarted());
                p.write(QByteArray::fromStdString(senha) + "\n");
                // Delivered now, not in the wait below.
                ASSERT_TRUE(p.waitForBytesWritten(10000));
                p.closeWriteChannel();
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                ::kill(static_cast<pid_t>(p.processId()), sinal);
                ASSERT_TRUE(p.waitForFinished(60000));
                for (const std::filesystem::path pasta :
                     {temporaria.path().toStdString(), trabalho.path().toStdString(),
                      casa.path().toStdString()}) {
                    EXPECT_EQ(guardam(pasta, senha), std::vector<std::string>{});
                }
            }
        }
    }
    // The machine's own temporary folder, what changed since the start.
    std::vector<std::string> novos;
    std::error_code erro;
    for (std::filesystem::directory_iterator i("/tmp", erro), fim; !erro && i != fim;
         i.increment(erro)) {
        std::error_code e;
        if (i->last_write_time(e) >= inicio && !e) {
            for (const std::string& achado : guardam(i->path(), senha)) {
                novos.push_back(achado);
            }
            // guardam finds nothing when given a plain file, so files lying directly in /tmp are
            // read here.
            if (i->is_regular_file(e)) {
                std::ifstream f(i->path(), std::ios::binary);
                const std::string conteudo((std::istreambuf_iterator<char>(f)),
                                           std::istreambuf_iterator<char>());
                if (conteudo.find(senha) != std::string::npos) {
                    novos.push_back(i->path().string());
                }
            }
        }
    }
    EXPECT_EQ(novos, std::vector<std::string>{});
}

// Asks the real server over a connection of its own. count(*) returns one row even when nothing
// matches, so there is always an n to read, "0" meaning no such database.
bool existe(const std::string& banco) {
    db::Connection c;
    testdb::configure(c);
    db::Query q(c);
    q.setSql("select count(*) n from information_schema.schemata where schema_name = '" + banco +
             "'");
    q.open();
    return q.fieldText("n") != "0";
}

// A server name the client library would read as its own options (a
// statement run at login, a plugin loaded, a comment after the address...)
// is refused before the test: exit 2, the ini's line named, nothing sent to
// any server, nothing loaded or created, nothing written. The valid forms of
// an IPv6 address connect and are saved.
TEST_F(ConfigurarCli, HostileServerNamesAreRefusedBeforeTheTest) {
    // Both relays lead to the test server and count the connections they accept, which shows
    // whether the program dialled at all.
    Retransmissor v4("127.0.0.1", 0, testdb::host(), testdb::port());
    Retransmissor v6("::1", 0, testdb::host(), testdb::port());
    const std::string criada = "quadrel_configurar_hostil";
    // The longer names below carry this port, and --porta is set to it too, so a name obeyed even
    // in part would show up as a connection at v4.
    const std::string p = std::to_string(v4.porta());
    QTemporaryDir marcas;
    const QString marca = marcas.path() + "/marca";
    QProcessEnvironment env;
    env.insert("QUADREL_TESTE_MARCA", marca);
    const QByteArray senha = QByteArray::fromStdString(testdb::password()) + "\n";
    // In the row with a line break the message must show it as a backslash and an n: written raw,
    // it would add a second local= line to the ini. The last two rows are blank names, which get a
    // message of their own with no ini line to quote.
    const struct {
        std::string servidor;
        const char* diz;
    } casos[] = {
        {"a;b", "tem local='a;b'"},
        {"host=127.0.0.1;port=" + p + ";init_command=create database " + criada,
         "init_command=create database"},
        {"127.0.0.1;port=" + p + ";plugin_dir=" + QUADREL_PASTA_MARCA + ";default_auth=marca",
         ";default_auth=marca'"},
        {"127.0.0.1 ; comentário", "tem local='127.0.0.1 ; comentário'"},
        {"127.0.0.1 loja", "tem local='127.0.0.1 loja'"},
        {"127.0.0.1\nlocal=outro", "tem local='127.0.0.1\\nlocal=outro'"},
        {"", "--servidor e --banco não podem ficar vazios."},
        {" ", "--servidor e --banco não podem ficar vazios."},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.servidor);
        QStringList args = base();
        args[args.indexOf("--servidor") + 1] = QString::fromStdString(c.servidor);
        args[args.indexOf("--porta") + 1] = QString::fromStdString(p);
        const Saida s = roda(args, senha, env);
        EXPECT_EQ(s.codigo, 2) << s.texto.toStdString();
        EXPECT_TRUE(s.texto.contains(QString::fromUtf8(c.diz))) << s.texto.toStdString();
        if (!c.servidor.empty() && c.servidor != " ") {
            EXPECT_TRUE(s.texto.contains("sistema_zul.ini, na seção [ip], tem local='"))
                << s.texto.toStdString();
        }
        EXPECT_TRUE(gravados().isEmpty());
    }
    // Checked once after the loop, so the zero covers all the rows together.
    EXPECT_EQ(v4.aceitas(), 0);
    EXPECT_FALSE(QFile::exists(marca));
    EXPECT_FALSE(existe(criada));

    for (const char* valido : {"::1", "[::1]"}) {
        SCOPED_TRACE(valido);
        QStringList args = base();
        args[args.indexOf("--servidor") + 1] = QString::fromUtf8(valido);
        args[args.indexOf("--porta") + 1] = QString::number(v6.porta());
        const Saida s = roda(args, senha, env);
        EXPECT_EQ(s.codigo, 0) << s.texto.toStdString();
        // The address is saved as it was typed, with its brackets if it had them, and the port is
        // not part of the ini.
        EXPECT_EQ(LeArquivo(pasta() + "sistema_zul.ini"),
                  "[ip]\nlocal=" + QByteArray(valido) +
                      "\ndatabase=" + QByteArray::fromStdString(kDb) + "\n");
    }
    // At least one connection for each of the two runs, so both forms really went over IPv6.
    EXPECT_GE(v6.aceitas(), 2);
}

// The client library's environment is not an input: MYSQL_PWD, right or
// wrong, is never used, with or without a password in the file (nor a
// password file at all); LIBMYSQL_PLUGINS and MARIADB_PLUGIN_DIR load nothing.
TEST_F(ConfigurarCli, TheClientLibrarysEnvironmentIsNotAnInput) {
    QTemporaryDir marcas;
    const QString marca = marcas.path() + "/marca";
    // escreveIni does not create the folder, and no --configurar runs in this test to do it.
    ASSERT_TRUE(QDir(casa.path()).mkpath("quadrel"));
    escreveIni();
    // senhaDoArquivo has three meanings: nullptr for no file, an empty text for a file without a
    // password line, and otherwise the password to write. "certa" stands for the real one, which
    // is known only at run time.
    const struct {
        const char* caso;
        const char* senhaDoArquivo;  // nullptr: no password file
        std::string ambiente;
        int codigo;
    } casos[] = {
        {"no password in the file, the right one in the environment", "", testdb::password(), 3},
        {"no password file, the right one in the environment", nullptr, testdb::password(), 3},
        {"a wrong one in the file, the right one in the environment", "errada-123",
         testdb::password(), 3},
        {"the right one in the file, a wrong one in the environment", "certa", "errada-123", 0},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        // Removes the file of the round before, which the row without a password file would
        // otherwise still find.
        QFile::remove(pasta() + "sistema_zul.cnf");
        if (c.senhaDoArquivo != nullptr) {
            const std::string s =
                std::string(c.senhaDoArquivo) == "certa" ? testdb::password() : c.senhaDoArquivo;
            QFile f(pasta() + "sistema_zul.cnf");
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QByteArray::fromStdString("[client]\n" +
                                              (s.empty() ? std::string() : "password=" + s + "\n") +
                                              testdb::portLine()));
            // Closed before the program starts, so the content has left QFile's buffer when the
            // export reads it.
            f.close();
            ASSERT_TRUE(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
        }
        QProcessEnvironment env;
        env.insert("MYSQL_PWD", QString::fromStdString(c.ambiente));
        // The row with no password file has no port line either, and the ini names no port. That
        // run still has to reach the test server to be told "Access denied".
        env.insert("MYSQL_TCP_PORT", QString::number(testdb::port()));
        env.insert("LIBMYSQL_PLUGINS", "marca");
        env.insert("MARIADB_PLUGIN_DIR", QUADREL_PASTA_MARCA);
        env.insert("QUADREL_TESTE_MARCA", marca);
        QTemporaryDir saida;
        const Saida s = roda({"--exportar", "--filial", "1", "--codigo", "123", "--pasta",
                              saida.path(), "--mes", "02/2013"},
                             {}, env);
        EXPECT_EQ(s.codigo, c.codigo) << s.texto.toStdString();
        if (c.codigo == 3) {
            EXPECT_TRUE(s.texto.contains("Access denied")) << s.texto.toStdString();
            // The server says "using password: NO" when none was sent. The row with a wrong
            // password in the file does send one, so it is left out. The null test comes first
            // because the pointer is read next.
            if (c.senhaDoArquivo == nullptr || *c.senhaDoArquivo == '\0') {
                // The environment's password was not sent.
                EXPECT_TRUE(s.texto.contains("using password: NO")) << s.texto.toStdString();
            }
        }
        EXPECT_FALSE(s.texto.contains(QString::fromStdString(testdb::password())));
        EXPECT_FALSE(QFile::exists(marca)) << "a plugin was loaded";
    }
}

}  // namespace
