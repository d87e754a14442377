// quadrel --configurar for a technician's script: no window, the password
// from standard input only, the exit codes of the help text, and files that
// the next export reads.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <string>

#include "db/ArquivoSenha.h"
#include "support/Arquivos.h"
#include "support/TestDb.h"

namespace {

const std::string kDb = testdb::own("quadrel_configurar_cli_test");

struct Saida {
    int codigo = -1;
    QString texto;  // standard output and error together
};

class ConfigurarCli : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { testdb::recreateFarmacia(kDb); }

    Saida roda(const QStringList& args, const QByteArray& entrada = {}) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", casa.path());
        env.insert("HOME", casa.path());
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

}  // namespace
