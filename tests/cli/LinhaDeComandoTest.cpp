/*
 * Checks the export command line from both ends: most tests call Executa in the same process
 * through roda, which captures exit code, output and error text, while a few start the built
 * program to test what needs a real process. The fixture gives each test a fresh settings folder
 * and an empty output folder, but the database is created once for the suite, so a test that locks
 * a table must release it. Failure tests steer a run by rewriting the settings file towards a
 * relay, a mute listener or a dead address, then check exit code, message and folder contents
 * together. The expected codes are 0 for files written, 1 for no data, 2 for refused arguments, 3
 * for connection, settings or database errors and 4 for file errors.
 */
#include "cli/LinhaDeComando.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/LocalizaConfiguracao.h"
#include "db/Conexao.h"
#include "db/Consulta.h"
#include "db/Erro.h"
#include "export/Comandos.h"
#include "export/Salvamento.h"
#include "support/Arquivos.h"
#include "support/Desvios.h"
#include "support/Retransmissor.h"
#include "support/ServidorProprio.h"
#include "support/TestDb.h"

namespace {

// The session lookup in the companion test filters on this name, and the read-only account test
// creates a database of the same name on its own server.
const std::string kDb = testdb::own("quadrel_linha_test");

// The ASSERT macros need a function returning void, and they leave this helper, not the test that
// called it: a failure here is recorded and the caller goes on. Permissions are set after the
// content is written and closed; without p the file keeps the default ones.
void escreve(const QString& nome, const QByteArray& conteudo, QFile::Permissions p = {}) {
    QFile f(nome);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << nome.toStdString();
    f.write(conteudo);
    f.close();
    if (p) {
        ASSERT_TRUE(QFile::setPermissions(nome, p));
    }
}

// A settings folder: sistema_zul.ini and the password file beside it.
struct Config {
    // The folder and whatever was written to it are deleted together with the Config, so a Config
    // must outlive the runs that read it.
    QTemporaryDir dir;
    // The closing slash is part of the value: file names are appended directly, and Escolhe must
    // give back exactly this text.
    QString pasta() const { return dir.path() + "/"; }
    // Each call replaces the whole file, so ini() without arguments undoes an earlier ini(host)
    // and points the settings at the test server again.
    void ini(const std::string& host = testdb::host(), const std::string& db = kDb) {
        escreve(pasta() + "sistema_zul.ini",
                QByteArray::fromStdString("[ip]\nlocal=" + host + "\ndatabase=" + db + "\n"));
    }
    // The port line goes after the password, still inside the [client] section. A test that needs
    // another port writes this file itself instead of calling senha.
    void senha(const std::string& senha = testdb::password()) {
        escreve(
            pasta() + "sistema_zul.cnf",
            QByteArray::fromStdString("[client]\npassword=" + senha + "\n" + testdb::portLine()),
            QFile::ReadOwner | QFile::WriteOwner);
    }
};

// What one run left behind. The error text also holds the success message, so a text in erro does
// not by itself mean a failure; codigo decides.
struct Resultado {
    int codigo;
    QString saida;
    QString erro;
};

// The program's name goes in front because Executa takes the list as main would get it; messages
// that number an argument do not count it. The date of today is passed in, so tests of the default
// period do not depend on the real clock.
Resultado roda(QStringList args, const QStringList& pastas, QDate hoje = QDate(2013, 3, 10)) {
    args.prepend("quadrel");
    QString saida;
    QString erro;
    QTextStream out(&saida);
    QTextStream err(&erro);
    // The streams write into the two local strings, which are read only after both have been
    // flushed.
    const int codigo = cli::linhadecomando::Executa(args, hoje, pastas, out, err);
    out.flush();
    err.flush();
    return {codigo, saida, erro};
}

// The test library builds a new object of this class for each test, so config and saida start
// fresh every time and nothing carries over but the database.
class LinhaDeComando : public ::testing::Test {
  protected:
    // Runs once before the first test of the suite, not before each one, since the exports only
    // read what it creates.
    static void SetUpTestSuite() { testdb::recreateFarmacia(kDb); }
    void SetUp() override {
        config.ini();
        config.senha();
    }
    // The extra options come after the fixed ones. They must not repeat --filial, --codigo or
    // --pasta, because an option given twice is refused with exit 2.
    Resultado exporta(const QStringList& extra, QDate hoje = QDate(2013, 3, 10)) {
        return roda(
            QStringList{"--exportar", "--filial", "1", "--codigo", "123", "--pasta", saida.path()} +
                extra,
            {config.pasta()}, hoje);
    }
    // An export with a time limit of 0.05 minute (3 s), and how long it took (ms).
    std::pair<Resultado, long long> exportaEmTresSegundos() {
        // The steady clock is not moved by changes of the system time. It starts before the run
        // does, so a run that used up its limit measures at least 3000 ms.
        const auto inicio = std::chrono::steady_clock::now();
        Resultado r =
            exporta({"--de", "01/01/2013", "--ate", "28/02/2013", "--tempo-limite", "0.05"});
        return {r, std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now() - inicio)
                       .count()};
    }
    // Built from the current saida at each call: after a test swaps saida for another folder, rs()
    // and rc() point into the new one. The 123 is the code that exporta passes.
    QString rs() const { return saida.path() + "/RS123.txt"; }
    QString rc() const { return saida.path() + "/RC123.txt"; }

    Config config;
    QTemporaryDir saida;
};

TEST(Configuracao, LookupFolders) {
    // An unset variable reads as an empty value here. Putting that back leaves the variable set
    // but empty, which the third case shows to give the same folders as no usable value.
    const QByteArray antes = qgetenv("XDG_CONFIG_HOME");
    const struct {
        const char* xdg;
        QString usuario;
    } cases[] = {
        {"/srv/cfg", "/srv/cfg/quadrel/"},
        {"/srv/cfg/", "/srv/cfg/quadrel/"},
        {"", QDir::homePath() + "/.config/quadrel/"},
        {"relativo", QDir::homePath() + "/.config/quadrel/"},  // ignored, as XDG says
    };
    // The order is the order of precedence: the program's own folder, the user's, then the one for
    // the whole system. The first two cases differ only in a closing slash and must give the same
    // single slash before quadrel.
    for (const auto& c : cases) {
        qputenv("XDG_CONFIG_HOME", c.xdg);
        EXPECT_EQ(app::localizaconfiguracao::Pastas("/opt/quadrel"),
                  (QStringList{"/opt/quadrel/", c.usuario, "/etc/quadrel/"}))
            << c.xdg;
    }
    qputenv("XDG_CONFIG_HOME", antes);
}

TEST(Configuracao, FirstFolderWithTheSettingsFileWins) {
    Config a, b, c;
    // The list order is the precedence. The settings files are then created from the last folder
    // to the first, so each new one must take over from the one found before it.
    const QStringList pastas{a.pasta(), b.pasta(), c.pasta()};
    EXPECT_EQ(app::localizaconfiguracao::Escolhe(pastas), a.pasta()) << "none has it: the first";
    // With the file in c alone, the two folders before it are passed over; adding it to b and
    // later to a moves the choice forward each time.
    c.ini();
    EXPECT_EQ(app::localizaconfiguracao::Escolhe(pastas), c.pasta());
    b.ini();
    EXPECT_EQ(app::localizaconfiguracao::Escolhe(pastas), b.pasta());
    a.senha();  // a password file alone does not make a settings folder
    EXPECT_EQ(app::localizaconfiguracao::Escolhe(pastas), b.pasta());
    a.ini();
    EXPECT_EQ(app::localizaconfiguracao::Escolhe(pastas), a.pasta());
}

TEST(Configuracao, DefaultPeriodIsThePreviousMonth) {
    // The cases sit on the edges: 31 March has no counterpart in February and must still give 1 to
    // 29 February 2024, and 1 January 2025 must go back to December of the year before.
    const struct {
        QDate hoje, inicio, fim;
    } cases[] = {
        {{2013, 3, 10}, {2013, 2, 1}, {2013, 2, 28}},
        {{2024, 3, 31}, {2024, 2, 1}, {2024, 2, 29}},
        {{2025, 1, 1}, {2024, 12, 1}, {2024, 12, 31}},
        {{2025, 8, 1}, {2025, 7, 1}, {2025, 7, 31}},
    };
    for (const auto& c : cases) {
        // MesAnterior gives both ends as a pair, the last day included, so 10 March 2013 becomes 1
        // to 28 February.
        EXPECT_EQ(cli::linhadecomando::MesAnterior(c.hoje), std::make_pair(c.inicio, c.fim))
            << c.hoje.toString(Qt::ISODate).toStdString();
    }
}

TEST_F(LinhaDeComando, Success) {
    const auto r = exporta({"--de", "01/01/2013", "--ate", "28/02/2013"});
    ASSERT_EQ(r.codigo, 0) << r.erro.toStdString();
    // The success message goes to the error stream, which leaves standard output with the summary
    // lines alone for a script to read.
    EXPECT_EQ(r.erro, "Arquivos gerados com sucesso!!!\n");
    const QByteArray conteudoRS = LeArquivo(rs());
    const QByteArray conteudoRC = LeArquivo(rc());
    // The expected counts come from the files just written: one line per CR LF pair, so a last
    // line without its ending would not be counted.
    EXPECT_EQ(r.saida, QString("%1: %2 linhas\n%3: %4 linhas\n")
                           .arg(rs())
                           .arg(conteudoRS.count("\r\n"))
                           .arg(rc())
                           .arg(conteudoRC.count("\r\n")));
    // Guards the comparison above, which files holding a single line or none could also pass.
    EXPECT_GT(conteudoRS.count("\r\n"), 1);
    // The listing includes hidden names, so a lock or temporary file left behind would show up
    // here as a third entry.
    EXPECT_EQ(EntradasDe(saida.path()), (QStringList{"RC123.txt", "RS123.txt"}));
}

TEST_F(LinhaDeComando, DefaultPeriodIsThePreviousMonthOfToday) {
    QTemporaryDir explicita;
    // With today on 10 March 2013 and no dates given, the period must be February 2013. The second
    // run names those dates while its today is in 2020, so equal files show that only the period
    // matters.
    const auto padrao = exporta({}, QDate(2013, 3, 10));
    ASSERT_EQ(padrao.codigo, 0) << padrao.erro.toStdString();
    const auto r = roda({"--exportar", "--filial", "1", "--codigo", "123", "--pasta",
                         explicita.path(), "--de", "01/02/2013", "--ate", "28/02/2013"},
                        {config.pasta()}, QDate(2020, 6, 6));
    ASSERT_EQ(r.codigo, 0) << r.erro.toStdString();
    EXPECT_EQ(LeArquivo(rs()), LeArquivo(explicita.path() + "/RS123.txt"));
    EXPECT_EQ(LeArquivo(rc()), LeArquivo(explicita.path() + "/RC123.txt"));
    // The first line starts with month and year, which tells the periods apart without reading the
    // rest.
    EXPECT_TRUE(LeArquivo(rs()).startsWith("022013"));

    // Today in April 2013: March has one sale of branch 1, February's is left out.
    const auto marco = exporta({}, QDate(2013, 4, 1));
    ASSERT_EQ(marco.codigo, 0) << marco.erro.toStdString();
    EXPECT_TRUE(LeArquivo(rs()).startsWith("032013")) << LeArquivo(rs()).toStdString();
}

// --mes stands for the dates of that whole month; --criar-pasta makes the
// folder (and those above it) only when it is missing.
TEST_F(LinhaDeComando, MonthAndFolderToCreate) {
    QTemporaryDir raiz;
    // Neither associacao nor loja1 exists yet, so the last but one case has to create two levels.
    const QString nova = raiz.path() + "/associacao/loja1";
    const struct {
        const char* what;
        QStringList args;
        QString pasta;
        // All cases but one share a folder and overwrite each other's files. The month at the
        // start of RS tells a new file from the one the case before left: 022013, then 032013,
        // then 012013.
        const char* primeiraLinha;
    } cases[] = {
        {"--mes 02/2013", {"--mes", "02/2013"}, saida.path(), "022013"},
        {"--mes 3/2013, one digit", {"--mes", "3/2013"}, saida.path(), "032013"},
        {"--mes 01/2013", {"--mes", "01/2013"}, saida.path(), "012013"},
        {"--criar-pasta, folder exists",
         {"--mes", "02/2013", "--criar-pasta"},
         saida.path(),
         "022013"},
        {"--criar-pasta, two levels missing",
         {"--criar-pasta", "--mes", "02/2013"},
         nova,
         "022013"},
        {"--tempo-limite 10080, the largest the message offers",
         {"--mes", "02/2013", "--tempo-limite", "10080"},
         saida.path(),
         "022013"},
    };
    // Years later: the default period (the previous month) has no sales.
    for (const auto& c : cases) {
        // Calls roda directly because exporta always passes its own --pasta, and a second one
        // would be refused.
        const auto r =
            roda(QStringList{"--exportar", "--filial", "1", "--codigo", "123", "--pasta", c.pasta} +
                     c.args,
                 {config.pasta()}, QDate(2020, 6, 6));
        ASSERT_EQ(r.codigo, 0) << c.what << ": " << r.erro.toStdString();
        // Exactly two entries however many runs came before: each run replaces the pair and leaves
        // nothing beside it.
        EXPECT_EQ(EntradasDe(c.pasta), (QStringList{"RC123.txt", "RS123.txt"})) << c.what;
        EXPECT_TRUE(LeArquivo(c.pasta + "/RS123.txt").startsWith(c.primeiraLinha)) << c.what;
    }

    // The month gives the files of its first and last day.
    QTemporaryDir datas;
    const auto r = roda({"--exportar", "--filial", "1", "--codigo", "123", "--pasta", datas.path(),
                         "--de", "01/02/2013", "--ate", "28/02/2013"},
                        {config.pasta()});
    ASSERT_EQ(r.codigo, 0) << r.erro.toStdString();
    // February 2013 through --mes must match 01/02/2013 to 28/02/2013 byte for byte, in RS and in
    // RC, while today lies years later.
    ASSERT_EQ(exporta({"--mes", "02/2013"}, QDate(2020, 6, 6)).codigo, 0);
    EXPECT_EQ(LeArquivo(rs()), LeArquivo(datas.path() + "/RS123.txt"));
    EXPECT_EQ(LeArquivo(rc()), LeArquivo(datas.path() + "/RC123.txt"));
}

TEST_F(LinhaDeComando, NoDataWritesNothing) {
    // A valid period without sales has its own exit code 1, so a caller can tell it from a refusal
    // (2) and from a failure (3 or 4).
    const auto r = exporta({"--de", "01/01/2000", "--ate", "31/01/2000"});
    EXPECT_EQ(r.codigo, 1);
    EXPECT_EQ(r.erro, "Não existem dados para essa seleção\n");
    EXPECT_EQ(r.saida, "");
    // The list is empty, hidden names included: a run without data leaves no empty export and no
    // working file.
    EXPECT_EQ(EntradasDe(saida.path()), QStringList{});
}

TEST_F(LinhaDeComando, BadArguments) {
    const QString pasta = saida.path();
    // Five arguments, in which --filial is left out on purpose. With --filial 1 added there are
    // seven, so a wrong one placed after them is argument 8, as the first two cases expect.
    const QStringList base{"--exportar", "--codigo", "123", "--pasta", pasta};
    const struct {
        const char* what;
        // The limits are tested from outside: 10081 minutes is one more than a week (7 x 24 x 60 =
        // 10080, accepted in the test above), 1899 is the year before the first one allowed, and 7
        // digits are too many for a code. Branches 3 and 99 are well formed and refused only
        // because they are not listed.
        QStringList args;
        // Text that the message must contain. Mostly it is the option at fault, which for a
        // half-given period is the absent one: --de alone must name --ate.
        const char* naming;
    } cases[] = {
        {"unknown option", base + QStringList{"--filial", "1", "--filal", "2"},
         "Opção desconhecida (argumento 8)"},
        {"stray argument", base + QStringList{"--filial", "1", "extra"},
         "Argumento inesperado (argumento 8)"},
        {"no --exportar", {"--filial", "1", "--codigo", "123", "--pasta", pasta}, "--exportar"},
        {"no branch", base, "--filial"},
        {"branch not a number", base + QStringList{"--filial", "1a"}, "--filial"},
        {"negative branch", base + QStringList{"--filial", "-1"}, "--filial"},
        {"branch not listed (deleted)", base + QStringList{"--filial", "3"}, "--filial"},
        {"branch not listed (unknown)", base + QStringList{"--filial", "99"}, "--filial"},
        {"no code", {"--exportar", "--filial", "1", "--pasta", pasta}, "--codigo"},
        {"code with letters",
         {"--exportar", "--filial", "1", "--codigo", "12AB", "--pasta", pasta},
         "--codigo"},
        {"code of 7 digits",
         {"--exportar", "--filial", "1", "--codigo", "1234567", "--pasta", pasta},
         "--codigo"},
        {"no folder", {"--exportar", "--filial", "1", "--codigo", "123"}, "--pasta"},
        {"missing folder",
         {"--exportar", "--filial", "1", "--codigo", "123", "--pasta", pasta + "/nao-existe"},
         "--pasta"},
        {"folder is a file",
         {"--exportar", "--filial", "1", "--codigo", "123", "--pasta", "/etc/hostname"},
         "--pasta"},
        {"start only", base + QStringList{"--filial", "1", "--de", "01/01/2013"}, "--ate"},
        {"end only", base + QStringList{"--filial", "1", "--ate", "01/01/2013"}, "--de"},
        {"impossible date",
         base + QStringList{"--filial", "1", "--de", "31/02/2013", "--ate", "01/03/2013"}, "--de"},
        {"ISO date",
         base + QStringList{"--filial", "1", "--de", "01/01/2013", "--ate", "2013-02-01"}, "--ate"},
        {"end before start",
         base + QStringList{"--filial", "1", "--de", "02/01/2013", "--ate", "01/01/2013"},
         "A data inicial não pode ser maior que a data final."},
        {"negative year",
         base + QStringList{"--filial", "1", "--de", "01/01/-2026", "--ate", "01/01/2026"}, "--de"},
        {"year before 1900",
         base + QStringList{"--filial", "1", "--de", "01/01/1899", "--ate", "01/01/2026"}, "--de"},
        {"time limit zero", base + QStringList{"--filial", "1", "--tempo-limite", "0"},
         "--tempo-limite"},
        {"time limit not a number", base + QStringList{"--filial", "1", "--tempo-limite", "1h"},
         "--tempo-limite"},
        {"time limit negative", base + QStringList{"--filial", "1", "--tempo-limite", "-5"},
         "--tempo-limite"},
        {"month and dates",
         base + QStringList{"--filial", "1", "--mes", "02/2013", "--de", "01/02/2013", "--ate",
                            "28/02/2013"},
         "--mes"},
        {"month 13", base + QStringList{"--filial", "1", "--mes", "13/2013"}, "--mes"},
        {"month 0", base + QStringList{"--filial", "1", "--mes", "00/2013"}, "--mes"},
        {"month without year", base + QStringList{"--filial", "1", "--mes", "02"}, "--mes"},
        {"month as a date", base + QStringList{"--filial", "1", "--mes", "01/02/2013"}, "--mes"},
        {"month of a year before 1900", base + QStringList{"--filial", "1", "--mes", "12/1899"},
         "--mes"},
        {"folder to create under a file",
         {"--exportar", "--filial", "1", "--codigo", "123", "--pasta", "/etc/hostname/sub",
          "--criar-pasta"},
         "--criar-pasta"},
        // Nothing is made while any argument is refused.
        {"folder to create with a bad code",
         {"--exportar", "--filial", "1", "--codigo", "12AB", "--pasta", pasta + "/nova/sub",
          "--criar-pasta"},
         "--codigo"},
        {"folder to create with a bad date",
         {"--exportar", "--filial", "1", "--codigo", "123", "--pasta", pasta + "/nova",
          "--criar-pasta", "--de", "31/02/2013", "--ate", "01/03/2013"},
         "--de"},
        {"time limit over a week", base + QStringList{"--filial", "1", "--tempo-limite", "10081"},
         "--tempo-limite"},
    };
    // Each case passes through the same output folder, so something created by one of them would
    // also make the checks of those after it fail.
    for (const auto& c : cases) {
        const auto r = roda(c.args, {config.pasta()});
        EXPECT_EQ(r.codigo, 2) << c.what << ": " << r.erro.toStdString();
        EXPECT_TRUE(r.erro.contains(QString::fromUtf8(c.naming)))
            << c.what << ": " << r.erro.toStdString();
        EXPECT_EQ(r.saida, "") << c.what;
        // Holds for the --criar-pasta cases too: pasta/nova must not exist after a bad code or
        // date, so folders may be created only once the whole command line has been accepted.
        EXPECT_EQ(EntradasDe(pasta), QStringList{}) << c.what;
    }
}

// A bad argument is quoted on one line, at most about 100 characters of it.
TEST_F(LinhaDeComando, BadArgumentsQuotedShortAndOnOneLine) {
    // A line break, an escape sequence that would colour a terminal and a tab stand near the
    // start, inside the part that is quoted; the 100000 letters after them test the cut.
    const QString enorme = "12\n\x1B[31mAB\t" + QString(100000, 'x');
    const QString pasta = saida.path();
    const struct {
        const char* what;
        QStringList args;
    } cases[] = {
        {"code", {"--exportar", "--filial", "1", "--codigo", enorme, "--pasta", pasta}},
        {"branch", {"--exportar", "--filial", enorme, "--codigo", "1", "--pasta", pasta}},
        {"folder", {"--exportar", "--filial", "1", "--codigo", "1", "--pasta", enorme}},
        {"date",
         {"--exportar", "--filial", "1", "--codigo", "1", "--pasta", pasta, "--de", enorme, "--ate",
          "01/01/2013"}},
        {"stray", {"--exportar", "--filial", "1", "--codigo", "1", "--pasta", pasta, enorme}},
        {"unknown option", {"--exportar", "--" + enorme}},
    };
    for (const auto& c : cases) {
        const auto r = roda(c.args, {config.pasta()});
        EXPECT_EQ(r.codigo, 2) << c.what;
        // Leaves room for about 100 quoted characters, some of them longer once escaped, and for
        // the sentence around them.
        EXPECT_LT(r.erro.size(), 300) << c.what << ": " << r.erro.left(400).toStdString();
        // The one line break is the end of the message; the one inside the argument must not get
        // through.
        EXPECT_EQ(r.erro.count('\n'), 1) << c.what << ": " << r.erro.toStdString();
        EXPECT_FALSE(r.erro.contains(QChar(0x1B))) << c.what;
        // A stray argument or an unknown option is not quoted at all.
        if (QStringLiteral("code branch").contains(QString::fromUtf8(c.what))) {
            // The condition looks for the case's name inside the text "code branch", so only those
            // two cases get here. Control characters must appear as visible escapes: the line
            // break as a backslash and n, the escape character as \x1b.
            EXPECT_TRUE(r.erro.contains("12\\n\\x1b[31mAB\\txxx"))
                << c.what << ": " << r.erro.toStdString();
        }
    }
}

// A folder whose name holds a line break: still one summary line per file.
TEST_F(LinhaDeComando, NewlineInTheFolderKeepsOneLinePerFile) {
    // The name holds a real line break, which is legal in a file name here.
    const QString pasta = saida.path() + "/a\nb";
    ASSERT_TRUE(QDir().mkpath(pasta));
    const auto r = roda({"--exportar", "--filial", "1", "--codigo", "123", "--pasta", pasta, "--de",
                         "01/01/2013", "--ate", "28/02/2013"},
                        {config.pasta()});
    ASSERT_EQ(r.codigo, 0) << r.erro.toStdString();
    EXPECT_EQ(r.saida.count('\n'), 2) << r.saida.toStdString();
    // The summary shows the line break as a backslash and n, while the files themselves must be in
    // the folder with the real one, as the last check confirms.
    EXPECT_TRUE(r.saida.startsWith(saida.path() + "/a\\nb/RS123.txt: ")) << r.saida.toStdString();
    EXPECT_EQ(EntradasDe(pasta), (QStringList{"RC123.txt", "RS123.txt"}));
}

// An error on the run's session while the companion's whole-history
// statement waits (here both wait for a lock, and the run's statement is
// killed from outside): the companion's statement is killed on the server
// too, not left to run on.
TEST_F(LinhaDeComando, AnErrorOnTheRunKillsTheCompanionsStatement) {
    // The lock belongs to this session and lasts until UNLOCK TABLES below. It is taken before the
    // run starts, so that neither the run nor its companion can get past movment.
    db::Connection trava;
    testdb::configure(trava, kDb);
    db::Query q(trava);
    q.setSql("LOCK TABLES movment WRITE");
    q.execute();
    // Written by the thread and read here only after the join, so it needs no lock of its own.
    Resultado r{};
    std::thread run([&] {
        r = exporta({"--de", "01/01/2013", "--ate", "28/02/2013", "--tempo-limite", "1"});
    });
    // A third session does the watching. The one that holds the lock stays out of it, and the
    // query leaves out the watcher's own connection.
    db::Connection olha;
    testdb::configure(olha);
    db::Query lista(olha);
    // The ids of the other sessions' statements, the companion's (ef) apart.
    const auto esperando = [&lista](bool doCompanheiro) {
        // Other tests' sessions on the same server work in other databases.
        lista.setSql(std::string("select id from information_schema.processlist where id <> "
                                 "connection_id() and db = '") +
                     kDb + "' and command = 'Query' and info " + (doCompanheiro ? "" : "not ") +
                     "like '%temporary table ef%'");
        // Each call runs the query again, so the answer is the state of the server at that moment.
        lista.open();
        std::vector<std::string> ids;
        for (lista.first(); !lista.eof(); lista.next()) {
            ids.push_back(lista.fieldText("id"));
        }
        return ids;
    };
    std::vector<std::string> daRodada;
    // Polls every 25 ms, for about 5 seconds at most, until the companion and the run are both
    // seen waiting. If they never are, osDois becomes false and the test fails further down.
    for (int i = 0; i < 200 && (esperando(true).empty() || daRodada.empty()); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        daRodada = esperando(false);
    }
    // Exactly one statement of the run is wanted, because the KILL below takes the first id and
    // must not hit some other session.
    const bool osDois = !esperando(true).empty() && daRodada.size() == 1;
    // A failed wait is only remembered here. An assertion at this point would leave the test with
    // the thread still running, and destroying a thread that was not joined ends the whole
    // program.
    if (osDois) {
        // KILL QUERY ends the statement and keeps the connection, so the run sees an error from
        // the server and not a lost connection.
        lista.setSql("KILL QUERY " + daRodada.front());
        lista.execute();
    }
    run.join();
    // Killed, it ends at once; left alone, the server sees the client gone
    // only at its next look (a second or more while waiting for a lock,
    // never while it works).
    std::size_t restam = esperando(true).size();
    // Waits 20 x 25 ms, half a second at most, which is less than the second or more that the
    // server would need to notice the lost client itself.
    for (int i = 0; i < 20 && restam != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        restam = esperando(true).size();
    }
    q.setSql("UNLOCK TABLES");
    q.execute();
    ASSERT_TRUE(osDois) << "the run and its companion both waited";
    EXPECT_EQ(r.codigo, 3) << r.erro.toStdString();
    EXPECT_EQ(restam, 0U) << "the companion's statement still runs";
}

// A second session the server never greets, with connect-timeout=0 in the
// password file (wait for ever): after its few seconds the run goes on with
// its one session and writes the same files, well within the time limit.
TEST_F(LinhaDeComando, ACompanionNeverGreetedLeavesTheRunToOneSession) {
    // A run with both sessions straight to the server gives the contents that the run with one
    // session must reproduce.
    ASSERT_EQ(exporta({"--de", "01/01/2013", "--ate", "28/02/2013"}).codigo, 0);
    const QByteArray rsDireto = LeArquivo(rs());
    const QByteArray rcDireto = LeArquivo(rc());
    // Removed so that the files compared at the end can only come from the second run.
    QFile::remove(rs());
    QFile::remove(rc());

    // Port 0 lets the system choose a free one; rede.porta() then tells which, and it goes into
    // the password file below.
    Retransmissor rede("127.0.0.1", 0, testdb::host(), testdb::port());
    // The run's session first; from the second on (the companion) never greeted.
    rede.seguraDesde(2);
    config.ini("127.0.0.1");
    escreve(config.pasta() + "sistema_zul.cnf",
            QByteArray::fromStdString("[client]\npassword=" + testdb::password() + "\nport=" +
                                      std::to_string(rede.porta()) + "\nconnect-timeout=0\n"),
            QFile::ReadOwner | QFile::WriteOwner);
    const auto inicio = std::chrono::steady_clock::now();
    const Resultado r =
        exporta({"--de", "01/01/2013", "--ate", "28/02/2013", "--tempo-limite", "1"});
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - inicio)
                        .count();
    config.ini();
    config.senha();
    EXPECT_EQ(r.codigo, 0) << r.erro.toStdString();
    // The limit given is one minute, so staying under 15 seconds shows that the run gave up on the
    // companion by itself and not because its time ran out.
    EXPECT_LT(ms, 15000);
    // Without this check the test would also pass if the run never tried a second connection.
    EXPECT_GE(rede.aceitas(), 2) << "the companion was tried";
    EXPECT_EQ(LeArquivo(rs()), rsDireto);
    EXPECT_EQ(LeArquivo(rc()), rcDireto);
}

// The server goes silent in the middle of the sales statements (a relay of
// the test's own stops forwarding): the time limit ends the run, exit 3,
// naming the limit; nothing written. A statement held by a lock on a server
// that answers is stopped the same way.
TEST_F(LinhaDeComando, TimeLimitEndsARunThatWaits) {
    for (const bool silencioso : {true, false}) {
        SCOPED_TRACE(silencioso ? "silent server" : "held statement");
        // The relay listens on another address but on the server's own port number, so changing
        // the host in the settings file is enough and the password file stays as it is.
        Retransmissor rede(testdb::address(1), testdb::port(), testdb::host(), testdb::port());
        // Exists in both rounds to keep the code simple; in the silent one it locks nothing, and
        // its UNLOCK TABLES has no effect.
        db::Connection trava;
        testdb::configure(trava, kDb);
        db::Query q(trava);
        if (silencioso) {
            // The relay forwards normally until this marker passes, so connecting and the earlier
            // statements still work and the silence falls in the middle of the export.
            rede.silenciaAoVer(exportacao::kMarcaMovimentos);
            config.ini(testdb::address(1));
        } else {
            config.ini();
            // The server stays alive and answers, but a statement that reads fornece cannot finish
            // until this session lets go.
            q.setSql("LOCK TABLES fornece WRITE");
            q.execute();
        }
        // A file from an earlier run, with no RC beside it. It must keep its content and stay the
        // only entry, which shows that the stopped run wrote nothing.
        escreve(rs(), "RS anterior\r\n");
        const auto [r, s] = exportaEmTresSegundos();
        // Released right after the run and before any check, so the next round finds the table
        // free.
        q.setSql("UNLOCK TABLES");
        q.execute();
        EXPECT_EQ(r.codigo, 3) << r.erro.toStdString();
        EXPECT_TRUE(r.erro.contains("Tempo limite de 0.05 minuto(s) esgotado (--tempo-limite)"))
            << r.erro.toStdString();
        EXPECT_EQ(r.erro.count('\n'), 1) << r.erro.toStdString();
        // 0.05 minute is 3 seconds: ending earlier would mean that something other than the limit
        // stopped the run. The upper bound leaves time for stopping the statement and closing.
        EXPECT_GE(s, 3000);
        EXPECT_LT(s, 10000);
        EXPECT_EQ(LeArquivo(rs()), "RS anterior\r\n");
        EXPECT_EQ(EntradasDe(saida.path()), QStringList{"RS123.txt"});
    }
    config.ini();
}

// Where the packets of one result begin in a server's answer (text protocol):
// the column count, the column definitions, an EOF after them where the
// session still sends one, the rows, the final EOF or OK.
struct Pacotes {
    // Offsets into the recorded answer, each at the first byte of a packet's 4-byte header. Adding
    // 4 therefore gives the start of its payload.
    std::vector<std::size_t> colunas;
    std::vector<std::size_t> linhas;
    // Start of the closing packet, or the length of the answer when there is none.
    std::size_t fim = 0;
    std::size_t total = 0;
};

// Works in two passes: it first finds where each packet starts, then sorts the starts by position
// and first payload byte. For a two-column result with three rows and no EOF in between, packet 0
// is the count, 1 and 2 are columns, 3 to 5 rows and 6 the end.
Pacotes pacotes(const std::string& r) {
    Pacotes p;
    std::vector<std::size_t> inicio;
    // Needs a whole header to go on, so up to three stray bytes at the end are not taken for a
    // packet.
    for (std::size_t i = 0; i + 4 <= r.size();) {
        inicio.push_back(i);
        // Read as unsigned, since a plain char above 127 would turn negative and spoil the length.
        const auto b = [&](std::size_t k) { return static_cast<unsigned char>(r[i + k]); };
        // A header is three bytes of payload length, lowest first, and one sequence number. The
        // bytes 05 01 00 03 mean 5 + 256 = 261 bytes of payload, so the next packet starts 265
        // bytes further on.
        i += 4 + (b(0) | (b(1) << 8U) | (b(2) << 16U));
    }
    p.total = r.size();
    if (inicio.empty()) {
        return p;
    }
    const auto primeiro = [&](std::size_t k) {
        return static_cast<unsigned char>(r[inicio[k] + 4]);
    };
    // The count is taken from a single byte, which is right for results of up to 250 columns; the
    // protocol writes larger counts in several bytes.
    const std::size_t n = primeiro(0);
    std::size_t k = 1;
    for (; k <= n && k < inicio.size(); ++k) {
        p.colunas.push_back(inicio[k]);
    }
    const auto tamanho = [&](std::size_t j) {
        // Payload length, worked out as the distance to the next packet, or to the end for the
        // last one, less the 4 bytes of header.
        return (j + 1 < inicio.size() ? inicio[j + 1] : r.size()) - inicio[j] - 4;
    };
    // An EOF packet starts with 0xFE and is shorter than 9 bytes. The last condition keeps the
    // closing packet of a result without rows from being skipped as if it were the one after the
    // columns.
    if (k < inicio.size() && primeiro(k) == 0xFE && tamanho(k) < 9 && k + 1 < inicio.size()) {
        ++k;  // EOF after the columns
    }
    // A row starts with the length of its first value, and that byte is 0xFE only for values of 16
    // MB or more, so here it marks the end of the rows.
    for (; k < inicio.size() && primeiro(k) != 0xFE; ++k) {
        p.linhas.push_back(inicio[k]);
    }
    p.fim = k < inicio.size() ? inicio[k] : r.size();
    return p;
}

// The connection cut at any byte of the sales or the purchases result (the
// test's relay resets both sides there): a database error, nothing written,
// the earlier pair as it was. The same cut after the whole purchases answer,
// the run's last: success (after the sales, the statements that follow meet
// the cut connection).
TEST_F(LinhaDeComando, ConnectionLostInsideAResultIsAnError) {
    const struct {
        const char* fase;
        const char* marca;
        // True for the statement whose answer is the run's last. Only there can a cut after the
        // whole answer still end in success.
        bool ultimo;
    } fases[] = {
        {"movements", exportacao::kMarcaMovimentos, false},
        {"supplier prices", exportacao::kMarcaPrecos, false},
        {"suppliers", exportacao::kMarcaFornecedores, true},
    };
    const QStringList periodo{"--de", "01/01/2013", "--ate", "28/02/2013"};
    for (const auto& f : fases) {
        SCOPED_TRACE(f.fase);
        // Declared outside the block because the cuts need the offsets after the recording relay
        // is gone; that relay must be closed before another can listen on the same address and
        // port.
        Pacotes p;
        {
            // The control: the whole answer, recorded on its way.
            Retransmissor rede(testdb::address(1), testdb::port(), testdb::host(), testdb::port());
            rede.gravaAoVer(f.marca);
            // The settings keep pointing at the relay's address through all the cuts of this
            // round.
            config.ini(testdb::address(1));
            const auto r = exporta(periodo);
            ASSERT_EQ(r.codigo, 0) << r.erro.toStdString();
            p = pacotes(rede.gravado());
            // The cuts below use colunas[1] and the first, middle and last row, so a shorter
            // answer has to stop the test here.
            ASSERT_GE(p.colunas.size(), 2U);
            ASSERT_FALSE(p.linhas.empty());
        }
        // Taken from the control run, these are the contents expected when the cut comes after the
        // whole answer.
        const QByteArray rsInteiro = LeArquivo(rs());
        const QByteArray rcInteiro = LeArquivo(rc());
        const struct {
            const char* onde;
            // How many bytes of the answer get through. The offsets fall in different parts of a
            // packet: +6 is two bytes into the payload, +5 one byte, +4 just after the header, +3
            // and +2 inside the header itself.
            std::size_t bytes;
            bool inteiro;
        } cortes[] = {
            {"inside the column definitions", p.colunas[1] + 6, false},
            {"at the first row", p.linhas.front() + 5, false},
            {"in the middle", p.linhas[p.linhas.size() / 2] + 3, false},
            {"at the last row", p.linhas.back() + 4, false},
            {"in the final packet", p.fim + 2, false},
            {"after the whole answer", p.total, true},
        };
        for (const auto& c : cortes) {
            // After an earlier answer the run still has statements to send, and these would meet
            // the closed connection and fail.
            if (c.inteiro && !f.ultimo) {
                continue;
            }
            SCOPED_TRACE(c.onde);
            // Both files are put back before each cut, because the control run, or the cut before
            // this one, may have left other contents.
            escreve(rs(), "RS anterior\r\n");
            escreve(rc(), "RC anterior\r\n");
            Retransmissor rede(testdb::address(1), testdb::port(), testdb::host(), testdb::port());
            if (c.inteiro) {
                // A reset right after the last byte may reach the client
                // before it has read that byte: the cut waits for its next
                // packet instead (here, its goodbye).
                rede.cortaDepoisDaResposta(f.marca);
            } else {
                rede.cortaAoVer(f.marca, c.bytes);
            }
            const auto r = exporta(periodo);
            if (c.inteiro) {
                EXPECT_EQ(r.codigo, 0) << r.erro.toStdString();
                EXPECT_EQ(LeArquivo(rs()), rsInteiro);
                EXPECT_EQ(LeArquivo(rc()), rcInteiro);
                continue;
            }
            // Shows that the relay really cut the connection; otherwise an error of another origin
            // could pass for the expected one.
            EXPECT_TRUE(rede.cortou());
            EXPECT_EQ(r.codigo, 3) << r.erro.toStdString();
            // The client library words it in two ways: lost connection when an answer breaks off,
            // gone away when a statement finds the connection already closed.
            EXPECT_TRUE(r.erro.contains("Lost connection") || r.erro.contains("gone away"))
                << r.erro.toStdString();
            EXPECT_EQ(r.saida, "");
            EXPECT_EQ(LeArquivo(rs()), "RS anterior\r\n");
            EXPECT_EQ(LeArquivo(rc()), "RC anterior\r\n");
            EXPECT_EQ(EntradasDe(saida.path()), (QStringList{"RC123.txt", "RS123.txt"}));
        }
    }
    config.ini();
}

// A server that takes connections and never greets, or whose every SYN is
// dropped (the accept queue of a listener kept full, as the kernel then
// drops new SYNs): the connect waits until the library's own bound.
class Mudo {
  public:
    // The system completes connections for a listening socket by itself, up to the size of its
    // queue, even if the program never accepts them. With a queue of 16 the client therefore
    // connects and then waits for a greeting; with 0 a single connection fills the queue and later
    // ones get no answer at all.
    explicit Mudo(bool descartaSyn) {
        // Close-on-exec keeps programs started by other tests from inheriting the socket and
        // holding the port open.
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        ::inet_pton(AF_INET, testdb::address(2), &a.sin_addr);
        socklen_t n = sizeof a;
        // The port in the address is zero, so bind takes a free one and getsockname writes it back
        // into a. Both porta_ and the connection that fills the queue depend on that.
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), n) != 0 ||
            ::listen(fd_, descartaSyn ? 0 : 16) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
            throw std::runtime_error("cannot listen");
        }
        // The port comes back in network byte order and must be converted before it is written as
        // a number in the password file.
        porta_ = ntohs(a.sin_port);
        if (descartaSyn) {
            // Fills the queue: nothing after this one gets an answer.
            enche_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            ::connect(enche_, reinterpret_cast<sockaddr*>(&a), n);
        }
    }
    ~Mudo() {
        ::close(enche_);
        ::close(fd_);
    }
    // A copy would close the same two descriptors a second time, so copying is ruled out.
    Mudo(const Mudo&) = delete;
    Mudo& operator=(const Mudo&) = delete;
    unsigned porta() const { return porta_; }

  private:
    int fd_ = -1;
    // Stays at -1 when no filler was needed; closing -1 merely returns an error, so the destructor
    // needs no test.
    int enche_ = -1;
    unsigned porta_ = 0;
};

// The time limit covers the connect too, whatever connect-timeout says (0:
// the library waits for ever): exit 3 within the limit and a little more.
TEST_F(LinhaDeComando, TimeLimitCoversTheConnect) {
    for (const bool descartaSyn : {false, true}) {
        // Empty means that the line is left out and the library's own default applies. 60 seconds
        // is far above the limit and 0 waits for ever, so in neither case can connect-timeout be
        // what ends the run after 3 seconds.
        for (const char* espera : {"", "60", "0"}) {
            SCOPED_TRACE(std::string(descartaSyn ? "SYN dropped" : "never greets") +
                         ", connect-timeout " + (*espera != '\0' ? espera : "not set"));
            // A new listener for each combination, with a port of its own, which is why the
            // password file is written again every time.
            Mudo mudo(descartaSyn);
            config.ini(testdb::address(2));
            QByteArray cnf = "[client]\npassword=" + QByteArray::fromStdString(testdb::password()) +
                             "\nport=" + QByteArray::number(mudo.porta()) + "\n";
            if (*espera != '\0') {
                cnf += QByteArray("connect-timeout=") + espera + "\n";
            }
            escreve(config.pasta() + "sistema_zul.cnf", cnf, QFile::ReadOwner | QFile::WriteOwner);
            escreve(rs(), "RS anterior\r\n");
            const auto [r, s] = exportaEmTresSegundos();
            EXPECT_EQ(r.codigo, 3) << r.erro.toStdString();
            EXPECT_TRUE(r.erro.contains("Tempo limite de 0.05 minuto(s) esgotado"))
                << r.erro.toStdString();
            EXPECT_GE(s, 3000);
            // Tighter than for a held statement, as no statement has to be stopped on a server: at
            // most 2 seconds beyond the limit.
            EXPECT_LT(s, 5000);
            EXPECT_EQ(LeArquivo(rs()), "RS anterior\r\n");
            EXPECT_EQ(EntradasDe(saida.path()), QStringList{"RS123.txt"});
        }
    }
    config.ini();
    config.senha();
}

// A save killed between its two renames leaves RS of one month and RC of
// another. Whatever the next run ends with (files, no data, server down, a
// file error), it first makes the pair whole: afterwards the folder holds one
// run's pair and no hidden file of ours.
TEST_F(LinhaDeComando, EveryRunPutsAnInterruptedSaveInOrderFirst) {
    const QStringList periodo{"--de", "01/01/2013", "--ate", "28/02/2013"};
    const struct {
        const char* what;
        int codigo;
        QStringList extra;
        // A null pointer stands for the normal test server.
        const char* host;
        bool renameDoRSFalha;
    } cases[] = {
        {"files written", 0, periodo, nullptr, false},
        {"no data", 1, {"--de", "01/01/1990", "--ate", "31/01/1990"}, nullptr, false},
        {"server down", 3, periodo, "127.0.0.2", false},
        {"file error", 4, periodo, nullptr, true},
    };
    QByteArray rsExportado;
    QByteArray rcExportado;
    {
        // Exported to a folder of its own, this pair is what a successful run must write after
        // putting the interrupted save in order.
        QTemporaryDir outra;
        const auto r = roda(
            QStringList{"--exportar", "--filial", "1", "--codigo", "123", "--pasta", outra.path()} +
                periodo,
            {config.pasta()});
        ASSERT_EQ(r.codigo, 0) << r.erro.toStdString();
        rsExportado = LeArquivo(outra.path() + "/RS123.txt");
        rcExportado = LeArquivo(outra.path() + "/RC123.txt");
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir pasta;
        // saida takes over the new empty folder, and rs() and rc() follow it. The folder of the
        // case before moves into pasta and is deleted at the end of this round.
        saida.swap(pasta);
        escreve(rs(), "rs antigo\r\n");
        escreve(rc(), "rc antigo\r\n");
        // Pending output is written out first, since the child would otherwise start with its own
        // copy of it.
        std::cout.flush();
        const pid_t filho = ::fork();
        ASSERT_GE(filho, 0);
        if (filho == 0) {
            // Killed right after RS's rename, before RC's.
            int renames = 0;
            // Set in the child only, so the parent's renames are not affected. At the second
            // rename the child leaves at once without doing it, and no destructor or handler gets
            // to tidy the folder, just as in a kill.
            desvioRename = [&renames](const char* de, const char* para) {
                if (++renames == 2) {
                    ::_exit(0);
                }
                return renameReal(de, para);
            };
            // An exception must not travel up into the test library inside the child. It ends,
            // like a save that finishes, in exit 3, which the parent takes for a save that never
            // reached the second rename.
            try {
                exportacao::SalvaArquivos(rs(), {"rs novo"}, rc(), {"rc novo"});
            } catch (...) {
            }
            ::_exit(3);
        }
        int estado = 0;
        ASSERT_EQ(::waitpid(filho, &estado, 0), filho);
        ASSERT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0) << "the save never got there";
        // Confirms the broken state before the real check: RS already new, RC still old.
        ASSERT_EQ(LeArquivo(rs()), "rs novo\r\n");
        ASSERT_EQ(LeArquivo(rc()), "rc antigo\r\n");

        config.ini(c.host != nullptr ? c.host : testdb::host());
        Desvios desvios;
        if (c.renameDoRSFalha) {
            desvioRename = [](const char* de, const char* para) {
                // Fails only the renames onto RS. Completing the interrupted save just needs RC's,
                // which still works; the new export then fails on RS and ends with 4.
                if (std::string_view(para).ends_with("/RS123.txt")) {
                    errno = EIO;
                    return -1;
                }
                return renameReal(de, para);
            };
        }
        const auto r = exporta(c.extra);
        EXPECT_EQ(r.codigo, c.codigo) << r.erro.toStdString();
        // When the run writes nothing new, the pair is expected to be completed forwards: RC
        // becomes "rc novo" to match RS, and RS does not go back to "rs antigo".
        EXPECT_EQ(LeArquivo(rs()), c.codigo == 0 ? rsExportado : QByteArray("rs novo\r\n"));
        EXPECT_EQ(LeArquivo(rc()), c.codigo == 0 ? rcExportado : QByteArray("rc novo\r\n"));
        EXPECT_EQ(EntradasDe(saida.path()), (QStringList{"RC123.txt", "RS123.txt"}));
    }
    config.ini();
}

// Our reserved names taken by something else (a link, a folder): the run
// refuses, naming that file, and touches neither it nor what it points to.
TEST_F(LinhaDeComando, ReservedNamesTakenByOthersAreNamed) {
    QTemporaryDir fora;
    // Lies outside the output folder, so it could only be changed by following the link.
    const QString alvo = fora.path() + "/do-operador.txt";
    escreve(alvo, "do operador");
    const struct {
        const char* nome;
        bool pasta;
    } cases[] = {
        {".quadrel-trava", false},   {".quadrel-trava", true},       {".quadrel-gravando", false},
        {".quadrel-gravando", true}, {".quadrel-desfazendo", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.nome) + (c.pasta ? " folder" : " link"));
        QTemporaryDir pasta;
        // Each case gets an empty folder, so the reserved name under test is the only entry before
        // the run and must be the only one after it.
        saida.swap(pasta);
        const QString nome = saida.path() + "/" + c.nome;
        if (c.pasta) {
            ASSERT_TRUE(QDir().mkdir(nome));
        } else {
            // Creates a symbolic link. Opening the reserved name for writing in the ordinary way
            // would reach the operator's file behind it.
            ASSERT_TRUE(QFile::link(alvo, nome));
        }
        const auto r = exporta({"--de", "01/01/2013", "--ate", "28/02/2013"});
        EXPECT_EQ(r.codigo, 4) << r.erro.toStdString();
        EXPECT_TRUE(r.erro.startsWith("Não foi possível gravar o arquivo " + nome + ": "))
            << r.erro.toStdString();
        EXPECT_EQ(LeArquivo(alvo), "do operador");
        EXPECT_EQ(EntradasDe(saida.path()), QStringList{c.nome});
    }
}

TEST_F(LinhaDeComando, DatabaseErrors) {
    const struct {
        const char* what;
        // A null pointer keeps the normal server, so in the second case only the database name is
        // wrong.
        const char* host;
        const char* db;
        const char* contains;
    } cases[] = {
        {"server down", "127.0.0.2", kDb.c_str(), "Can't connect"},
        {"no such database", nullptr, "quadrel_nao_existe", "quadrel_nao_existe"},
    };
    for (const auto& c : cases) {
        config.ini(c.host ? c.host : testdb::host(), c.db);
        const auto r = exporta({"--de", "01/01/2013", "--ate", "28/02/2013"});
        EXPECT_EQ(r.codigo, 3) << c.what;
        EXPECT_TRUE(r.erro.contains(c.contains)) << c.what << ": " << r.erro.toStdString();
        // The message passes on the server's or the library's own text, and the password must not
        // be in it.
        EXPECT_FALSE(r.erro.contains(QString::fromStdString(testdb::password())));
        EXPECT_EQ(EntradasDe(saida.path()), QStringList{}) << c.what;
    }
}

TEST_F(LinhaDeComando, MissingSettingsFileIsNamed) {
    // An empty folder, the only one offered to the run, so neither settings nor password can be
    // found.
    Config vazia;
    const auto r = roda({"--exportar", "--filial", "1", "--codigo", "123", "--pasta", saida.path(),
                         "--de", "01/01/2013", "--ate", "28/02/2013"},
                        {vazia.pasta()});
    // Without settings the client library may still reach a server on this machine by its own
    // defaults. The run then succeeds and there is no message to check.
    if (r.codigo == 0) {
        GTEST_SKIP() << "a local server answers without settings";
    }
    EXPECT_EQ(r.codigo, 3);
    EXPECT_TRUE(r.erro.contains("sistema_zul.ini")) << r.erro.toStdString();
    EXPECT_TRUE(r.erro.contains(vazia.pasta())) << r.erro.toStdString();
}

// A run that cannot connect names the settings file and what it lacks, or
// the password file it looked for.
TEST_F(LinhaDeComando, FailureNamesTheSettingsFiles) {
    const QString ini = config.pasta() + "sistema_zul.ini";
    const QString cnf = config.pasta() + "sistema_zul.cnf";
    const struct {
        const char* what;
        // The second case has the key localhost, which must not be taken for local just because it
        // starts the same way.
        QByteArray conteudo;  // of sistema_zul.ini
        bool senha;
        // Every text listed must appear in the message. The last case wants two: the server's
        // refusal and the path where the password file was expected.
        QStringList nomeia;
    } cases[] = {
        {"no [ip] section",
         "[outra]\nlocal=127.0.0.1\n",
         true,
         {"O arquivo de configuração " + ini + " não tem a seção [ip] (procurado em " +
          config.pasta() + ")."}},
        {"no local and database keys",
         "[ip]\nlocalhost=127.0.0.1\n",
         true,
         {ini + " não tem as chaves local e database na seção [ip]"}},
        {"no password file, server with a password",
         QByteArray::fromStdString("[ip]\nlocal=" + testdb::host() + "\ndatabase=" + kDb + "\n"),
         false,
         {"Access denied", "O arquivo de senha " + cnf + " não foi encontrado"}},
    };
    for (const auto& c : cases) {
        escreve(ini, c.conteudo);
        // May be given a relay by NaPortaPadrao. Declared outside the if so that it is still alive
        // when the export below connects through it.
        std::unique_ptr<Retransmissor> rede;
        if (!c.senha) {
            ASSERT_TRUE(QFile::remove(cnf));
            // Without the file nothing names the port: the library's own.
            const std::string host = NaPortaPadrao(rede);
            if (host.empty()) {
                GTEST_SKIP() << "port 3306 is taken on every address: the default port cannot "
                                "be reached";
            }
            // Replaces the settings written just above, because the host is known only now.
            escreve(ini,
                    QByteArray::fromStdString("[ip]\nlocal=" + host + "\ndatabase=" + kDb + "\n"));
        }
        const auto r = exporta({"--mes", "02/2013"});
        if (r.codigo == 0) {
            GTEST_SKIP() << "a local server answers without settings";
        }
        EXPECT_EQ(r.codigo, 3) << c.what;
        for (const QString& parte : c.nomeia) {
            EXPECT_TRUE(r.erro.contains(parte)) << c.what << ": " << r.erro.toStdString();
        }
        EXPECT_EQ(EntradasDe(saida.path()), QStringList{}) << c.what;
        // The last case removes the password file, so it is written again after each round.
        config.senha();
    }
}

TEST_F(LinhaDeComando, FileErrorKeepsTheEarlierFiles) {
    // Only RS has an earlier version to protect, since RC's name is about to be taken.
    escreve(rs(), "RS anterior\r\n");
    // RC's name taken by a folder: RS is written first and must come back.
    ASSERT_TRUE(QDir(saida.path()).mkdir("RC123.txt"));
    const auto r = exporta({"--de", "01/01/2013", "--ate", "28/02/2013"});
    EXPECT_EQ(r.codigo, 4) << r.erro.toStdString();
    EXPECT_TRUE(r.erro.contains("Não foi possível gravar o arquivo")) << r.erro.toStdString();
    EXPECT_TRUE(r.erro.contains(rc())) << r.erro.toStdString();
    EXPECT_EQ(r.saida, "");
    // Writing RS succeeds before RC fails, so the old content is here only if the run put it back.
    EXPECT_EQ(LeArquivo(rs()), "RS anterior\r\n");
    EXPECT_EQ(EntradasDe(saida.path()), (QStringList{"RC123.txt", "RS123.txt"}));
}

// The password file is the one beside the settings file that was used.
TEST_F(LinhaDeComando, PasswordFileBesideTheSettingsUsed) {
    Config primeira;  // first in the lookup, without sistema_zul.ini
    primeira.senha("senha-errada");
    // The first folder has a wrong password but no settings file. Success shows that its password
    // file was not used, although the folder comes first in the lookup.
    auto r = roda({"--exportar", "--filial", "1", "--codigo", "123", "--pasta", saida.path(),
                   "--de", "01/01/2013", "--ate", "28/02/2013"},
                  {primeira.pasta(), config.pasta()});
    EXPECT_EQ(r.codigo, 0) << r.erro.toStdString();

    primeira.senha();             // the right password beside no settings
    // Now the other way round: the right password sits where it must be ignored and the wrong one
    // where it must be read, so the server has to refuse.
    config.senha("outra-senha");  // a wrong one beside the settings used
    r = roda({"--exportar", "--filial", "1", "--codigo", "123", "--pasta", saida.path(), "--de",
              "01/01/2013", "--ate", "28/02/2013"},
             {primeira.pasta(), config.pasta()});
    EXPECT_EQ(r.codigo, 3);
    EXPECT_TRUE(r.erro.contains("Access denied")) << r.erro.toStdString();
}

// The program itself: no display, no window, settings from
// $XDG_CONFIG_HOME/quadrel/. A copy runs, so that no settings file left beside
// the built program (the demo writes one) comes first.
TEST_F(LinhaDeComando, ProgramRunsWithoutADisplay) {
    QTemporaryDir xdg;
    QTemporaryDir bin;
    // The program adds quadrel/ to XDG_CONFIG_HOME by itself, so both settings files must lie in a
    // subfolder of that name.
    ASSERT_TRUE(QDir(xdg.path()).mkdir("quadrel"));
    ASSERT_TRUE(
        QFile::copy(config.pasta() + "sistema_zul.ini", xdg.path() + "/quadrel/sistema_zul.ini"));
    ASSERT_TRUE(
        QFile::copy(config.pasta() + "sistema_zul.cnf", xdg.path() + "/quadrel/sistema_zul.cnf"));
    // QFile::copy carries the permissions over, which keeps the copy executable.
    ASSERT_TRUE(QFile::copy(QUADREL_PROGRAMA, bin.path() + "/quadrel"));
    // Removes the display variables and the choice of Qt platform for this command only; the
    // test's own environment is not changed.
    const std::string base =
        "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_CONFIG_HOME='" +
        xdg.path().toStdString() + "' '" + bin.path().toStdString() + "/quadrel' ";
    // std::system returns the wait status, and that is zero only after a normal exit with code 0.
    // Other codes have to be taken out with WEXITSTATUS, as below.
    EXPECT_EQ(std::system((base + "--help >/dev/null").c_str()), 0);
    const int status =
        std::system((base + "--exportar --filial 1 --codigo 77 --pasta '" +
                     saida.path().toStdString() + "' --de 01/01/2013 --ate 28/02/2013 >/dev/null")
                        .c_str());
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The code given, 77, is part of both file names.
    EXPECT_EQ(EntradasDe(saida.path()), (QStringList{"RC77.txt", "RS77.txt"}));
    // Branch 12 is accepted but has no sales on that one day, so the program must pass on 1 and
    // not the 2 of a refused branch.
    const int semDados =
        std::system((base + "--exportar --filial 12 --codigo 77 --pasta '" +
                     saida.path().toStdString() + "' --de 01/01/2000 --ate 01/01/2000 2>/dev/null")
                        .c_str());
    EXPECT_EQ(WEXITSTATUS(semDados), 1);
}

// Only no argument opens the window and only --configurar alone the dialog;
// everything else goes to the command line, which refuses what is wrong.
TEST(Opcoes, WindowOnlyWithoutArguments) {
    using cli::linhadecomando::Destino;
    // One dash works like two for -configurar, but a value or a second argument sends the run to
    // the command line. Even -platform xcb, which Qt itself would understand, does not open the
    // window.
    const struct {
        QStringList args;
        Destino destino;
    } cases[] = {
        {{}, Destino::Janela},
        {{"--configurar"}, Destino::Dialogo},
        {{"-configurar"}, Destino::Dialogo},
        {{"--configurar=x"}, Destino::LinhaDeComando},
        {{"--configurar", "--configurar"}, Destino::LinhaDeComando},
        {{"--configurar", "--servidor", "h"}, Destino::LinhaDeComando},
        {{"--expotar"}, Destino::LinhaDeComando},
        {{"-pX"}, Destino::LinhaDeComando},
        {{"-platform", "xcb"}, Destino::LinhaDeComando},
        {{"arquivo"}, Destino::LinhaDeComando},
        {{"--help"}, Destino::LinhaDeComando},
    };
    for (const auto& c : cases) {
        // The program's name is added in front, as in roda, so the first case has one entry in the
        // list and not none.
        EXPECT_EQ(cli::linhadecomando::DestinoDe(QStringList{"quadrel"} + c.args), c.destino)
            << c.args.join(' ').toStdString();
    }
}

// A mistyped option, a stray argument or a password on the command line:
// exit 2 from the program itself with or without a display (never the
// window), and the text, which may be a password, never printed back.
TEST(Opcoes, RefusedWithoutEchoWithOrWithoutADisplay) {
    const struct {
        const char* what;
        QStringList args;
        // Argument numbers count the values too: in --exportar --filial SEGREDO --filial 1 the
        // repeated option is argument 4.
        const char* naming;
    } cases[] = {
        {"unknown alone", {"--expotar"}, "Opção desconhecida (argumento 1)"},
        {"unknown secret alone", {"--SEGREDO"}, "Opção desconhecida (argumento 1)"},
        {"unknown among others",
         {"--exportar", "--filial", "1", "--SEGREDO=x", "--codigo", "1"},
         "Opção desconhecida (argumento 4)"},
        {"password as -p", {"-pSEGREDO"}, "A senha não vai na linha de comando"},
        {"password as -p among others",
         {"--exportar", "--filial", "1", "-pSEGREDO"},
         "A senha não vai na linha de comando"},
        {"password after its option",
         {"--senha-da-entrada", "SEGREDO"},
         "Argumento inesperado (argumento 2)"},
        {"stray among set-up options",
         {"--configurar", "--servidor", "h", "--banco", "d", "--senha-da-entrada", "SEGREDO"},
         "Argumento inesperado (argumento 7)"},
        {"stray alone", {"SEGREDO"}, "Argumento inesperado (argumento 1)"},
        {"value given to a switch", {"--exportar=SEGREDO"}, "--exportar"},
        {"repeated option",
         {"--exportar", "--filial", "SEGREDO", "--filial", "1"},
         "A opção --filial foi dada mais de uma vez (argumento 4)"},
        {"repeated, one written short",
         {"-filial=SEGREDO", "--historico", "--filial", "2"},
         "--filial foi dada mais de uma vez"},
        {"repeated set-up", {"--configurar", "--configurar"}, "--configurar foi dada mais"},
    };
    // Serves as home and settings folder, which keeps the user's own settings out of the test, and
    // also receives the program's output.
    QTemporaryDir pasta;
    ASSERT_TRUE(pasta.isValid());
    const std::string dir = pasta.path().toStdString();
    for (const bool tela : {false, true}) {
        for (const auto& c : cases) {
            // The offscreen platform stands for a display: a window would
            // open there and wait, until the timeout says so.
            std::string comando = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME='" +
                                  dir + "' XDG_CONFIG_HOME='" + dir + "' " +
                                  (tela ? "QT_QPA_PLATFORM=offscreen " : "") + "timeout 60 '" +
                                  QUADREL_PROGRAMA + "'";
            // Each argument goes to the shell in single quotes, so a new case must not contain one
            // itself.
            for (const QString& a : c.args) {
                comando += " '" + a.toStdString() + "'";
            }
            // Both files are emptied again by each command, so a check never reads the text of the
            // case before.
            comando += " </dev/null >'" + dir + "/saida' 2>'" + dir + "/erro'";
            const int status = std::system(comando.c_str());
            const QString onde = QString::fromUtf8(c.what) + (tela ? " (display)" : " (none)");
            ASSERT_TRUE(WIFEXITED(status)) << onde.toStdString();
            // If a window did open, timeout would stop it after 60 seconds and return 124, which
            // fails here instead of blocking the tests.
            EXPECT_EQ(WEXITSTATUS(status), 2) << onde.toStdString();
            const QString erro = QString::fromUtf8(LeArquivo(pasta.path() + "/erro"));
            const QByteArray saida = LeArquivo(pasta.path() + "/saida");
            EXPECT_TRUE(erro.contains(QString::fromUtf8(c.naming)))
                << onde.toStdString() << ": " << erro.toStdString();
            EXPECT_EQ(erro.count('\n'), 1) << onde.toStdString() << ": " << erro.toStdString();
            // The cases put SEGREDO wherever a password could be typed by mistake: as a value, an
            // option name, a stray word or joined to -p.
            EXPECT_FALSE(erro.contains("SEGREDO"))
                << onde.toStdString() << ": " << erro.toStdString();
            EXPECT_EQ(saida, QByteArray()) << onde.toStdString();
        }
    }
}

// The account and the port of the password file: a read-only account on a
// server of the test's own listening on 3307 exports what root exports, and
// its own statement can still be stopped.
TEST(ContaDoArquivoDeSenha, ReadOnlyAccountOnAnotherPort) {
    ServidorProprio servidor(QStringList{QStringLiteral("--port=3307")});
    if (!servidor.erro().isEmpty()) {
        GTEST_SKIP() << "skipped: " << servidor.erro().toStdString();
    }
    // The data are the same as in the other tests, and the database name too, so the two accounts
    // can be compared on equal contents.
    ASSERT_TRUE(servidor.farmacia(kDb));
    // Reading alone would not be enough, as the export creates temporary tables. The account gets
    // that right and no other beyond SELECT.
    ASSERT_TRUE(servidor.sql(
        {}, QByteArray::fromStdString("CREATE USER 'leitor'@'%' IDENTIFIED BY 'so-leitura';\n"
                                      "GRANT SELECT, CREATE TEMPORARY TABLES ON " +
                                      kDb + ".* TO 'leitor'@'%';\n")));
    // Checks the exit code itself and leaves the files in the caller's folder, because the Config
    // inside is gone when it returns.
    auto exportaComo = [&](const std::string& conta, const std::string& senha,
                           QTemporaryDir& saida) {
        Config config;
        config.ini(ServidorProprio::enderecoPadrao());
        escreve(config.pasta() + "sistema_zul.cnf",
                QByteArray::fromStdString("[client]\nuser=" + conta +
                                          "\nport=3307\npassword=" + senha + "\n"),
                QFile::ReadOwner | QFile::WriteOwner);
        // No dates are given, so both accounts export the default period for roda's fixed today,
        // February 2013.
        const Resultado r =
            roda({"--exportar", "--filial", "1", "--codigo", "123", "--pasta", saida.path()},
                 {config.pasta()});
        EXPECT_EQ(r.codigo, 0) << r.erro.toStdString();
    };
    QTemporaryDir doLeitor, doRoot;
    exportaComo("leitor", "so-leitura", doLeitor);
    exportaComo("root", testdb::password(), doRoot);
    for (const char* nome : {"/RS123.txt", "/RC123.txt"}) {
        const QByteArray leitor = LeArquivo(doLeitor.path() + nome);
        // LeArquivo answers with this text when there is no such file; two files that do not exist
        // would otherwise compare as equal.
        EXPECT_NE(leitor, "<missing>") << nome;
        EXPECT_EQ(leitor, LeArquivo(doRoot.path() + nome)) << nome;
    }

    // Who is logged in, and a stop during one of its statements.
    Config config;
    config.ini(ServidorProprio::enderecoPadrao());
    escreve(config.pasta() + "sistema_zul.cnf",
            "[client]\nuser=leitor\nport=3307\npassword=so-leitura\n",
            QFile::ReadOwner | QFile::WriteOwner);
    db::Connection conexao;
    // Fills the connection from the folder as a run does; the query below then proves that user,
    // port and password were all taken from there.
    app::localizaconfiguracao::Configura(conexao, config.pasta());
    db::Query q(conexao);
    q.setSql("SELECT CURRENT_USER() AS quem");
    q.open();
    // Gives the account the server matched, host pattern included, and not the address the client
    // came from.
    EXPECT_EQ(q.fieldText("quem"), "leitor@%");
    // Keeps this value if the statement runs its full 30 seconds, so that is the one outcome the
    // last check rejects. A stop may show up as an answer of 1 or as an exception, and both are
    // accepted.
    std::string desfecho = "<terminou>";
    const auto inicio = std::chrono::steady_clock::now();
    std::thread t([&] {
        try {
            db::Query longa(conexao);
            longa.setSql("SELECT SLEEP(30) AS s");
            longa.open();
            if (longa.fieldText("s") == "1") {
                desfecho = "<interrompida>";  // SLEEP answers 1 when killed
            }
        } catch (const db::Error& e) {
            desfecho = e.what();
        }
    });
    // Gives the SLEEP time to start on the server, so that there is a statement to stop.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // Called from this thread while the other is still blocked on the same connection, which is
    // how a stop is used in practice.
    EXPECT_NO_THROW(conexao.stop());
    t.join();
    // Well under the 30 seconds of the SLEEP, so the statement cannot simply have run out. The
    // join before it also makes reading desfecho possible without a lock.
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(10));
    EXPECT_NE(desfecho, "<terminou>");
}

}  // namespace
