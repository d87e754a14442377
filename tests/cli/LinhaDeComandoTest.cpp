#include "cli/LinhaDeComando.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

#include <sys/wait.h>

#include "app/Configuracao.h"
#include "support/TestDb.h"

namespace {

const std::string kDb = "quadrel_linha_test";

void escreve(const QString& nome, const QByteArray& conteudo, QFile::Permissions p = {}) {
    QFile f(nome);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << nome.toStdString();
    f.write(conteudo);
    f.close();
    if (p) {
        ASSERT_TRUE(QFile::setPermissions(nome, p));
    }
}

QByteArray le(const QString& nome) {
    QFile f(nome);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QStringList arquivos(const QString& pasta) {
    return QDir(pasta).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                                 QDir::Name);
}

// A settings folder: sistema_zul.ini and the password file beside it.
struct Config {
    QTemporaryDir dir;
    QString pasta() const { return dir.path() + "/"; }
    void ini(const std::string& host = testdb::host(), const std::string& db = kDb) {
        escreve(pasta() + "sistema_zul.ini",
                QByteArray::fromStdString("[ip]\nlocal=" + host + "\ndatabase=" + db + "\n"));
    }
    void senha(const std::string& senha = testdb::password()) {
        escreve(pasta() + "sistema_zul.cnf",
                QByteArray::fromStdString("[client]\npassword=" + senha + "\n"),
                QFile::ReadOwner | QFile::WriteOwner);
    }
};

struct Resultado {
    int codigo;
    QString saida;
    QString erro;
};

Resultado roda(QStringList args, const QStringList& pastas, QDate hoje = QDate(2013, 3, 10)) {
    args.prepend("quadrel");
    QString saida;
    QString erro;
    QTextStream out(&saida);
    QTextStream err(&erro);
    const int codigo = linhadecomando::Executa(args, hoje, pastas, out, err);
    out.flush();
    err.flush();
    return {codigo, saida, erro};
}

class LinhaDeComando : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { testdb::recreateFarmacia(kDb); }
    void SetUp() override {
        config.ini();
        config.senha();
    }
    Resultado exporta(const QStringList& extra, QDate hoje = QDate(2013, 3, 10)) {
        return roda(
            QStringList{"--exportar", "--filial", "1", "--codigo", "123", "--pasta", saida.path()} +
                extra,
            {config.pasta()}, hoje);
    }
    QString rs() const { return saida.path() + "/RS123.txt"; }
    QString rc() const { return saida.path() + "/RC123.txt"; }

    Config config;
    QTemporaryDir saida;
};

TEST(Configuracao, LookupFolders) {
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
    for (const auto& c : cases) {
        qputenv("XDG_CONFIG_HOME", c.xdg);
        EXPECT_EQ(configuracao::Pastas("/opt/quadrel"),
                  (QStringList{"/opt/quadrel/", c.usuario, "/etc/quadrel/"}))
            << c.xdg;
    }
    qputenv("XDG_CONFIG_HOME", antes);
}

TEST(Configuracao, FirstFolderWithTheSettingsFileWins) {
    Config a, b, c;
    const QStringList pastas{a.pasta(), b.pasta(), c.pasta()};
    EXPECT_EQ(configuracao::Escolhe(pastas), a.pasta()) << "none has it: the first";
    c.ini();
    EXPECT_EQ(configuracao::Escolhe(pastas), c.pasta());
    b.ini();
    EXPECT_EQ(configuracao::Escolhe(pastas), b.pasta());
    a.senha();  // a password file alone does not make a settings folder
    EXPECT_EQ(configuracao::Escolhe(pastas), b.pasta());
    a.ini();
    EXPECT_EQ(configuracao::Escolhe(pastas), a.pasta());
}

TEST(Configuracao, DefaultPeriodIsThePreviousMonth) {
    const struct {
        QDate hoje, inicio, fim;
    } cases[] = {
        {{2013, 3, 10}, {2013, 2, 1}, {2013, 2, 28}},
        {{2024, 3, 31}, {2024, 2, 1}, {2024, 2, 29}},
        {{2025, 1, 1}, {2024, 12, 1}, {2024, 12, 31}},
        {{2025, 8, 1}, {2025, 7, 1}, {2025, 7, 31}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(linhadecomando::MesAnterior(c.hoje), std::make_pair(c.inicio, c.fim))
            << c.hoje.toString(Qt::ISODate).toStdString();
    }
}

TEST_F(LinhaDeComando, Success) {
    const auto r = exporta({"--de", "01/01/2013", "--ate", "28/02/2013"});
    ASSERT_EQ(r.codigo, 0) << r.erro.toStdString();
    EXPECT_EQ(r.erro, "Arquivos gerados com sucesso!!!\n");
    const QByteArray conteudoRS = le(rs());
    const QByteArray conteudoRC = le(rc());
    EXPECT_EQ(r.saida, QString("%1: %2 linhas\n%3: %4 linhas\n")
                           .arg(rs())
                           .arg(conteudoRS.count("\r\n"))
                           .arg(rc())
                           .arg(conteudoRC.count("\r\n")));
    EXPECT_GT(conteudoRS.count("\r\n"), 1);
    EXPECT_EQ(arquivos(saida.path()), (QStringList{"RC123.txt", "RS123.txt"}));
}

TEST_F(LinhaDeComando, DefaultPeriodIsThePreviousMonthOfToday) {
    QTemporaryDir explicita;
    const auto padrao = exporta({}, QDate(2013, 3, 10));
    ASSERT_EQ(padrao.codigo, 0) << padrao.erro.toStdString();
    const auto r = roda({"--exportar", "--filial", "1", "--codigo", "123", "--pasta",
                         explicita.path(), "--de", "01/02/2013", "--ate", "28/02/2013"},
                        {config.pasta()}, QDate(2020, 6, 6));
    ASSERT_EQ(r.codigo, 0) << r.erro.toStdString();
    EXPECT_EQ(le(rs()), le(explicita.path() + "/RS123.txt"));
    EXPECT_EQ(le(rc()), le(explicita.path() + "/RC123.txt"));
    EXPECT_TRUE(le(rs()).startsWith("022013"));

    // Today in April 2013: March has one sale of branch 1, February's is left out.
    const auto marco = exporta({}, QDate(2013, 4, 1));
    ASSERT_EQ(marco.codigo, 0) << marco.erro.toStdString();
    EXPECT_TRUE(le(rs()).startsWith("032013")) << le(rs()).toStdString();
}

TEST_F(LinhaDeComando, NoDataWritesNothing) {
    const auto r = exporta({"--de", "01/01/2000", "--ate", "31/01/2000"});
    EXPECT_EQ(r.codigo, 1);
    EXPECT_EQ(r.erro, "Não existem dados para essa seleção\n");
    EXPECT_EQ(r.saida, "");
    EXPECT_EQ(arquivos(saida.path()), QStringList{});
}

TEST_F(LinhaDeComando, BadArguments) {
    const QString pasta = saida.path();
    const QStringList base{"--exportar", "--codigo", "123", "--pasta", pasta};
    const struct {
        const char* what;
        QStringList args;
        const char* naming;
    } cases[] = {
        {"unknown option", base + QStringList{"--filial", "1", "--filal", "2"}, "filal"},
        {"stray argument", base + QStringList{"--filial", "1", "extra"}, "extra"},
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
    };
    for (const auto& c : cases) {
        const auto r = roda(c.args, {config.pasta()});
        EXPECT_EQ(r.codigo, 2) << c.what << ": " << r.erro.toStdString();
        EXPECT_TRUE(r.erro.contains(QString::fromUtf8(c.naming)))
            << c.what << ": " << r.erro.toStdString();
        EXPECT_EQ(r.saida, "") << c.what;
        EXPECT_EQ(arquivos(pasta), QStringList{}) << c.what;
    }
}

TEST_F(LinhaDeComando, DatabaseErrors) {
    const struct {
        const char* what;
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
        EXPECT_FALSE(r.erro.contains(QString::fromStdString(testdb::password())));
        EXPECT_EQ(arquivos(saida.path()), QStringList{}) << c.what;
    }
}

TEST_F(LinhaDeComando, MissingSettingsFileIsNamed) {
    Config vazia;
    const auto r = roda({"--exportar", "--filial", "1", "--codigo", "123", "--pasta", saida.path(),
                         "--de", "01/01/2013", "--ate", "28/02/2013"},
                        {vazia.pasta()});
    if (r.codigo == 0) {
        GTEST_SKIP() << "a local server answers without settings";
    }
    EXPECT_EQ(r.codigo, 3);
    EXPECT_TRUE(r.erro.contains("sistema_zul.ini")) << r.erro.toStdString();
    EXPECT_TRUE(r.erro.contains(vazia.pasta())) << r.erro.toStdString();
}

TEST_F(LinhaDeComando, FileErrorKeepsTheEarlierFiles) {
    escreve(rs(), "RS anterior\r\n");
    // RC's name taken by a folder: RS is written first and must come back.
    ASSERT_TRUE(QDir(saida.path()).mkdir("RC123.txt"));
    const auto r = exporta({"--de", "01/01/2013", "--ate", "28/02/2013"});
    EXPECT_EQ(r.codigo, 4) << r.erro.toStdString();
    EXPECT_TRUE(r.erro.contains("Não foi possível gravar o arquivo")) << r.erro.toStdString();
    EXPECT_TRUE(r.erro.contains(rc())) << r.erro.toStdString();
    EXPECT_EQ(r.saida, "");
    EXPECT_EQ(le(rs()), "RS anterior\r\n");
    EXPECT_EQ(arquivos(saida.path()), (QStringList{"RC123.txt", "RS123.txt"}));
}

// The password file is the one beside the settings file that was used.
TEST_F(LinhaDeComando, PasswordFileBesideTheSettingsUsed) {
    Config primeira;  // first in the lookup, without sistema_zul.ini
    primeira.senha("senha-errada");
    auto r = roda({"--exportar", "--filial", "1", "--codigo", "123", "--pasta", saida.path(),
                   "--de", "01/01/2013", "--ate", "28/02/2013"},
                  {primeira.pasta(), config.pasta()});
    EXPECT_EQ(r.codigo, 0) << r.erro.toStdString();

    primeira.senha();             // the right password beside no settings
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
    ASSERT_TRUE(QDir(xdg.path()).mkdir("quadrel"));
    ASSERT_TRUE(
        QFile::copy(config.pasta() + "sistema_zul.ini", xdg.path() + "/quadrel/sistema_zul.ini"));
    ASSERT_TRUE(
        QFile::copy(config.pasta() + "sistema_zul.cnf", xdg.path() + "/quadrel/sistema_zul.cnf"));
    ASSERT_TRUE(QFile::copy(QUADREL_PROGRAMA, bin.path() + "/quadrel"));
    const std::string base =
        "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_CONFIG_HOME='" +
        xdg.path().toStdString() + "' '" + bin.path().toStdString() + "/quadrel' ";
    EXPECT_EQ(std::system((base + "--help >/dev/null").c_str()), 0);
    const int status =
        std::system((base + "--exportar --filial 1 --codigo 77 --pasta '" +
                     saida.path().toStdString() + "' --de 01/01/2013 --ate 28/02/2013 >/dev/null")
                        .c_str());
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(arquivos(saida.path()), (QStringList{"RC77.txt", "RS77.txt"}));
    const int semDados =
        std::system((base + "--exportar --filial 12 --codigo 77 --pasta '" +
                     saida.path().toStdString() + "' --de 01/01/2000 --ate 01/01/2000 2>/dev/null")
                        .c_str());
    EXPECT_EQ(WEXITSTATUS(semDados), 1);
}

}  // namespace
