// The server name is a host and nothing else: the client library reads a
// host holding ';' or '=' as a list of its own options (init_command,
// plugin_dir, default_auth, user, restricted_auth...), one holding "://" as a
// connection plugin to load, one holding ',' as a list of servers. Such a
// value of sistema_zul.ini, of --servidor or of the dialog is refused before
// anything is sent; the library itself shows what it would have done.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <mysql.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "app/GravaConfiguracao.h"
#include "app/LocalizaConfiguracao.h"
#include "db/Conexao.h"
#include "db/Consulta.h"
#include "db/Erro.h"
#include "export/Cp1252.h"
#include "support/Retransmissor.h"
#include "support/TestDb.h"

namespace {

const std::string kDb = "quadrel_servidor_test";
// What a hostile init_command would create.
const std::string kCriada = "quadrel_servidor_hostil";
const std::string kPastaMarca = QUADREL_PASTA_MARCA;

void escreve(const QString& nome, const std::string& conteudo, bool privado = false) {
    QFile f(nome);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(conteudo.data(), static_cast<qint64>(conteudo.size()));
    f.close();
    if (privado) {
        ASSERT_TRUE(QFile::setPermissions(nome, QFile::ReadOwner | QFile::WriteOwner));
    }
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

void apaga(const std::string& banco) {
    db::Connection c;
    testdb::configure(c);
    db::Query q(c);
    q.setSql("drop database if exists " + banco);
    q.execute();
}

class Servidor : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { testdb::recreate(kDb); }
    void SetUp() override {
        apaga(kCriada);
        ASSERT_TRUE(marcas.isValid());
        marca = (marcas.path() + "/marca").toStdString();
        ::setenv("QUADREL_TESTE_MARCA", marca.c_str(), 1);
        // Where the library looks for a connection plugin ("marca://...").
        ::setenv("MARIADB_PLUGIN_DIR", kPastaMarca.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("MARIADB_PLUGIN_DIR");
        ::unsetenv("QUADREL_TESTE_MARCA");
        apaga(kCriada);
    }
    bool marcada() const { return QFileInfo::exists(QString::fromStdString(marca)); }

    // The settings of a folder of their own; the password file reaches the
    // relay on port `porta`.
    std::unique_ptr<QTemporaryDir> pasta(const std::string& local, unsigned porta,
                                         const std::string& database = kDb) {
        auto p = std::make_unique<QTemporaryDir>();
        escreve(p->path() + "/sistema_zul.ini",
                "[ip]\r\nlocal=" + local + "\r\ndatabase=" + database + "\r\n");
        escreve(
            p->path() + "/sistema_zul.cnf",
            "[client]\npassword=" + testdb::password() + "\nport=" + std::to_string(porta) + "\n",
            true);
        return p;
    }

    QTemporaryDir marcas;
    std::string marca;
    // The test server behind relays that count what reaches them.
    Retransmissor v4{"127.0.0.1", 0, testdb::host(), testdb::port()};
    Retransmissor v6{"::1", 0, testdb::host(), testdb::port()};
};

struct Hostil {
    const char* caso;
    std::string valor;
    const char* visivel;  // as the message shows it
};

std::vector<Hostil> hostis(unsigned porta) {
    const std::string p = std::to_string(porta);
    return {
        {"two options", "a;b", "'a;b'"},
        {"a statement run at login",
         "host=127.0.0.1;port=" + p + ";init_command=create database " + kCriada,
         "init_command=create database"},
        {"a plugin loaded",
         "127.0.0.1;port=" + p + ";plugin_dir=" + kPastaMarca + ";default_auth=marca",
         "default_auth=marca'"},
        {"another account", "host=127.0.0.1;user=outra", "user=outra'"},
        {"clear-text password allowed", "host=127.0.0.1;restricted_auth=mysql_clear_password",
         "restricted_auth=mysql_clear_password'"},
        {"a comment after the value", "127.0.0.1 ; servidor da loja",
         "'127.0.0.1 ; servidor da loja'"},
        {"a blank", "127.0.0.1 loja", "'127.0.0.1 loja'"},
        {"a control character", "127.0.0.1\x1b[2J", "'127.0.0.1\\x1b[2J'"},
        {"a connection plugin", "marca://127.0.0.1", "'marca://127.0.0.1'"},
        {"a list of servers", "10.9.9.9,127.0.0.1", "'10.9.9.9,127.0.0.1'"},
        {"a port", "127.0.0.1:" + p, "'127.0.0.1:"},
    };
}

// The library itself, given such a host: the statement runs and the plugin
// is loaded. What the checks below keep from happening.
TEST_F(Servidor, TheClientLibraryReadsAHostAsOptions) {
    for (const std::string& host : {"host=127.0.0.1;port=" + std::to_string(v4.porta()) +
                                        ";init_command=create database " + kCriada,
                                    "host=127.0.0.1;port=" + std::to_string(v4.porta()) +
                                        ";plugin_dir=" + kPastaMarca + ";default_auth=marca"}) {
        MYSQL* m = mysql_init(nullptr);
        ASSERT_NE(m, nullptr);
        mysql_real_connect(m, host.c_str(), "root", testdb::password().c_str(), nullptr, 0, nullptr,
                           0);
        mysql_close(m);
    }
    EXPECT_TRUE(existe(kCriada));
    EXPECT_TRUE(marcada());
    EXPECT_EQ(v4.aceitas(), 2);
}

// Through sistema_zul.ini: refused with the line named, nothing sent to any
// server, nothing loaded, nothing created; the valid forms connect.
TEST_F(Servidor, HostileNamesInTheSettingsFileAreRefused) {
    for (const Hostil& h : hostis(v4.porta())) {
        SCOPED_TRACE(h.caso);
        const auto p = pasta(h.valor, v4.porta());
        db::Connection c;
        const app::localizaconfiguracao::Origem origem =
            app::localizaconfiguracao::Configura(c, QStringList{p->path() + "/"});
        try {
            c.connect();
            ADD_FAILURE() << "connected";
        } catch (const db::Error& e) {
            const QString texto =
                exportacao::cp1252::DeMensagem(e.what()) + "\n" + origem.Explica(e);
            EXPECT_TRUE(texto.contains(p->path() + "/sistema_zul.ini, na seção [ip], tem local='"))
                << texto.toStdString();
            EXPECT_TRUE(texto.contains(QString::fromUtf8(h.visivel))) << texto.toStdString();
            EXPECT_TRUE(texto.contains("nada foi enviado")) << texto.toStdString();
            EXPECT_FALSE(texto.contains('\x1b')) << texto.toStdString();
        }
        EXPECT_FALSE(c.connected());
    }
    EXPECT_EQ(v4.aceitas(), 0);
    EXPECT_EQ(v6.aceitas(), 0);
    EXPECT_FALSE(marcada());
    EXPECT_FALSE(existe(kCriada));

    // A database name is refused the same way.
    {
        const auto p = pasta("127.0.0.1", v4.porta(), "farmacia ; loja");
        db::Connection c;
        const auto origem = app::localizaconfiguracao::Configura(c, QStringList{p->path() + "/"});
        try {
            c.connect();
            ADD_FAILURE() << "connected";
        } catch (const db::Error& e) {
            EXPECT_TRUE(origem.Explica(e).contains("[ip], tem database='farmacia ; loja'"))
                << origem.Explica(e).toStdString();
        }
        EXPECT_EQ(v4.aceitas(), 0);
    }

    const struct {
        const char* valor;
        const Retransmissor* rede;
    } validos[] = {{"127.0.0.1", &v4}, {"::1", &v6}, {"[::1]", &v6}};
    int esperadas = 0;
    for (const auto& v : validos) {
        SCOPED_TRACE(v.valor);
        const auto p = pasta(v.valor, v.rede->porta());
        db::Connection c;
        app::localizaconfiguracao::Configura(c, QStringList{p->path() + "/"});
        EXPECT_NO_THROW(c.connect());
        EXPECT_TRUE(c.connected());
        ++esperadas;
        EXPECT_EQ(v4.aceitas() + v6.aceitas(), esperadas);
    }
    EXPECT_EQ(v6.aceitas(), 2);
}

// --configurar and the dialog check the values with ConfereNomes before their
// connection test; a newline or an empty value cannot come from the ini.
TEST_F(Servidor, HostileNamesAreRefusedBeforeTheTest) {
    std::vector<Hostil> casos = hostis(v4.porta());
    casos.push_back({"a newline", "127.0.0.1\nlocal=outro", "'127.0.0.1\\nlocal=outro'"});
    for (const Hostil& h : casos) {
        SCOPED_TRACE(h.caso);
        app::configurar::Valores v;
        v.servidor = QString::fromStdString(h.valor);
        v.banco = QString::fromStdString(kDb);
        QString problema;
        EXPECT_FALSE(app::configurar::ConfereNomes(v, problema));
        EXPECT_TRUE(problema.contains("sistema_zul.ini, na seção [ip], tem local='"))
            << problema.toStdString();
        EXPECT_TRUE(problema.contains(QString::fromUtf8(h.visivel))) << problema.toStdString();
        EXPECT_FALSE(problema.contains('\n')) << problema.toStdString();
    }
    for (const char* valido : {"127.0.0.1", "servidor-loja.local", "::1", "[::1]"}) {
        app::configurar::Valores v;
        v.servidor = QString::fromUtf8(valido);
        v.banco = QString::fromStdString(kDb);
        QString problema;
        EXPECT_TRUE(app::configurar::ConfereNomes(v, problema)) << problema.toStdString();
    }
    EXPECT_EQ(v4.aceitas(), 0);
}

// Defence in depth: the connection itself hands the library no such host,
// whoever set it.
TEST_F(Servidor, TheConnectionRefusesAHostTheLibraryWouldReadAsOptions) {
    for (const Hostil& h : hostis(v4.porta())) {
        SCOPED_TRACE(h.caso);
        db::Connection c;
        c.setHost(h.valor);
        c.setPassword(testdb::password());
        c.setPort(v4.porta());
        EXPECT_THROW(c.connect(), db::Error);
        auto companheira = c.companion();
        EXPECT_THROW(companheira->connect(), db::Error);
    }
    EXPECT_EQ(v4.aceitas(), 0);
    EXPECT_FALSE(marcada());
    EXPECT_FALSE(existe(kCriada));
}

}  // namespace
