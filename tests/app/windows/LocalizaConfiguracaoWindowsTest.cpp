// Where the Windows program looks for its settings: beside the executable,
// then the user's %APPDATA%\Quadrel\, then the machine's %PROGRAMDATA%\Quadrel\;
// the first folder holding the settings file wins.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/LocalizaConfiguracao.h"
#include "db/Erro.h"

namespace {

QString comBarra(const char* variavel) {
    return QDir::toNativeSeparators(qEnvironmentVariable(variavel)) + "\\Quadrel\\";
}

TEST(ConfiguracaoWindows, BesideTheProgramThenTheUsersThenTheMachines) {
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("APPDATA"));
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("PROGRAMDATA"));
    const QStringList pastas = app::localizaconfiguracao::Pastas("C:/Program Files/Quadrel");
    EXPECT_EQ(pastas, (QStringList{"C:\\Program Files\\Quadrel\\", comBarra("APPDATA"),
                                   comBarra("PROGRAMDATA")}));
}

TEST(ConfiguracaoWindows, TheFirstFolderWithTheSettingsWins) {
    QTemporaryDir a, b;
    const QStringList pastas{QDir::toNativeSeparators(a.path()) + "\\",
                             QDir::toNativeSeparators(b.path()) + "\\"};
    EXPECT_EQ(app::localizaconfiguracao::Escolhe(pastas), pastas[0])
        << "none has it: the program's own";
    QFile ini(b.path() + "/sistema_zul.ini");
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.close();
    EXPECT_EQ(app::localizaconfiguracao::Escolhe(pastas), pastas[1]);
}

// The start-up message without settings anywhere: the cause first, each
// folder whole on its line, the places to save named as the operator knows
// them, no password file asked for in the program's own folder, and the
// library's text last.
TEST(ConfiguracaoWindows, StartUpMessageLeadsWithTheCause) {
    app::localizaconfiguracao::Origem o;
    o.procuradas = app::localizaconfiguracao::Pastas("C:/Program Files/Quadrel");
    o.pasta = o.procuradas.value(0);
    const QString biblioteca = "Access denied for user 'root'@'127.0.0.1' (using password: NO)";
    const QString texto = o.Mensagem(db::Error(biblioteca.toStdString(), 1045), biblioteca);
    const QStringList linhas = texto.split('\n');
    ASSERT_GE(linhas.size(), 5) << texto.toStdString();
    EXPECT_EQ(linhas.first(),
              "Nenhuma destas pastas tem o arquivo de configuração sistema_zul.ini:");
    for (const QString& pasta : o.procuradas) {
        EXPECT_TRUE(linhas.contains("    " + pasta)) << texto.toStdString();
    }
    EXPECT_TRUE(texto.contains("%APPDATA%\\Quadrel\\")) << texto.toStdString();
    EXPECT_TRUE(texto.contains("%PROGRAMDATA%\\Quadrel\\")) << texto.toStdString();
    EXPECT_TRUE(texto.contains("\"Configurar…\"")) << texto.toStdString();
    EXPECT_FALSE(texto.contains("Program Files\\Quadrel\\sistema_zul.cnf")) << texto.toStdString();
    EXPECT_EQ(linhas.last(), biblioteca);
}

}  // namespace
