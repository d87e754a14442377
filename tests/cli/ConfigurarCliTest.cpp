// quadrel --configurar for a technician's script: no window, the password
// from standard input only, the exit codes of the help text, and files that
// the next export reads.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdlib>
#include <string>

#include "db/ArquivoSenha.h"
#include "db/Database.h"
#include "support/Arquivos.h"
#include "support/Retransmissor.h"
#include "support/TestDb.h"

namespace {

const std::string kDb = "quadrel_configurar_cli_test";

struct Saida {
    int codigo = -1;
    QString texto;  // standard output and error together
};

class ConfigurarCli : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { testdb::recreateFarmacia(kDb); }

    Saida roda(const QStringList& args, const QByteArray& entrada = {},
               const QProcessEnvironment& mais = {}) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", casa.path());
        env.insert("HOME", casa.path());
        env.insert(mais);
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QUADREL_PROGRAMA, args);
        EXPECT_TRUE(p.waitForStarted());
        p.write(entrada);
        p.closeWriteChannel();
        EXPECT_TRUE(p.waitForFinished(60000));
        return {p.exitCode(), QString::fromUtf8(p.readAll())};
    }
    QString pasta() const { return casa.path() + "/quadrel/"; }
    void escreveIni() const {
        QFile f(pasta() + "sistema_zul.ini");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::fromStdString("[ip]\nlocal=" + testdb::host() + "\ndatabase=" + kDb +
                                          "\n"));
    }
    QStringList gravados() const { return ArquivosDe(pasta()); }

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
            args.removeAt(args.indexOf("--banco") + 1);
            args.removeAt(args.indexOf("--banco"));
            args << (c.args.isEmpty() ? QStringList{"--banco", QString::fromStdString(kDb)}
                                      : c.args);
        }
        const Saida s = roda(args, c.entrada);
        EXPECT_EQ(s.codigo, c.codigo) << s.texto.toStdString();
        EXPECT_TRUE(s.texto.contains(QString::fromUtf8(c.diz))) << s.texto.toStdString();
        EXPECT_FALSE(s.texto.contains("segredo-123")) << s.texto.toStdString();
        EXPECT_FALSE(s.texto.contains(QString::fromStdString(testdb::password())))
            << s.texto.toStdString();
        EXPECT_TRUE(gravados().isEmpty()) << "nothing written";
    }
}

TEST_F(ConfigurarCli, SavedFilesServeTheNextExport) {
    const Saida s = roda(base(), QByteArray::fromStdString(testdb::password()) + "\r\n");
    ASSERT_EQ(s.codigo, 0) << s.texto.toStdString();
    EXPECT_TRUE(s.texto.contains("Conta 'root'@")) << s.texto.toStdString();
    EXPECT_TRUE(s.texto.contains("Gravados " + pasta() + "sistema_zul.ini e "))
        << s.texto.toStdString();
    EXPECT_FALSE(s.texto.contains(QString::fromStdString(testdb::password())));
    EXPECT_EQ(gravados(), (QStringList{"sistema_zul.cnf", "sistema_zul.ini"}));
    EXPECT_NO_THROW(db::ArquivoSenha::Abre((pasta() + "sistema_zul.cnf").toStdString()));

    QTemporaryDir saida;
    const Saida e = roda({"--exportar", "--filial", "1", "--codigo", "123", "--pasta", saida.path(),
                          "--mes", "02/2013"});
    EXPECT_EQ(e.codigo, 0) << e.texto.toStdString();
    EXPECT_TRUE(QFile::exists(saida.path() + "/RS123.txt"));

    // Again without --senha-da-entrada: the kept password still logs in.
    QStringList semSenha = base();
    semSenha.removeAll("--senha-da-entrada");
    const Saida de_novo = roda(semSenha);
    EXPECT_EQ(de_novo.codigo, 0) << de_novo.texto.toStdString();
}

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
    Retransmissor v4("127.0.0.1", 0, testdb::host(), testdb::port());
    Retransmissor v6("::1", 0, testdb::host(), testdb::port());
    const std::string criada = "quadrel_configurar_hostil";
    const std::string p = std::to_string(v4.porta());
    QTemporaryDir marcas;
    const QString marca = marcas.path() + "/marca";
    QProcessEnvironment env;
    env.insert("QUADREL_TESTE_MARCA", marca);
    const QByteArray senha = QByteArray::fromStdString(testdb::password()) + "\n";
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
        EXPECT_EQ(LeArquivo(pasta() + "sistema_zul.ini"),
                  "[ip]\nlocal=" + QByteArray(valido) +
                      "\ndatabase=" + QByteArray::fromStdString(kDb) + "\n");
    }
    EXPECT_GE(v6.aceitas(), 2);
}

// The client library's environment is not an input: MYSQL_PWD, right or
// wrong, is never used, with or without a password in the file (nor a
// password file at all); LIBMYSQL_PLUGINS and MARIADB_PLUGIN_DIR load nothing.
TEST_F(ConfigurarCli, TheClientLibrarysEnvironmentIsNotAnInput) {
    QTemporaryDir marcas;
    const QString marca = marcas.path() + "/marca";
    ASSERT_TRUE(QDir(casa.path()).mkpath("quadrel"));
    escreveIni();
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
        QFile::remove(pasta() + "sistema_zul.cnf");
        if (c.senhaDoArquivo != nullptr) {
            const std::string s =
                std::string(c.senhaDoArquivo) == "certa" ? testdb::password() : c.senhaDoArquivo;
            QFile f(pasta() + "sistema_zul.cnf");
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QByteArray::fromStdString("[client]\n" +
                                              (s.empty() ? std::string() : "password=" + s + "\n") +
                                              testdb::portLine()));
            f.close();
            ASSERT_TRUE(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
        }
        QProcessEnvironment env;
        env.insert("MYSQL_PWD", QString::fromStdString(c.ambiente));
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
