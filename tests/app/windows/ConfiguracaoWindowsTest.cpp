// Where the Windows program looks for its settings: beside the executable,
// then the user's %APPDATA%\Quadrel\, then the machine's %PROGRAMDATA%\Quadrel\;
// the first folder holding the settings file wins.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/Configuracao.h"

namespace {

QString comBarra(const char* variavel) {
    return QDir::toNativeSeparators(qEnvironmentVariable(variavel)) + "\\Quadrel\\";
}

TEST(ConfiguracaoWindows, BesideTheProgramThenTheUsersThenTheMachines) {
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("APPDATA"));
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("PROGRAMDATA"));
    const QStringList pastas = app::configuracao::Pastas("C:/Program Files/Quadrel");
    EXPECT_EQ(pastas, (QStringList{"C:\\Program Files\\Quadrel\\", comBarra("APPDATA"),
                                   comBarra("PROGRAMDATA")}));
}

TEST(ConfiguracaoWindows, TheFirstFolderWithTheSettingsWins) {
    QTemporaryDir a, b;
    const QStringList pastas{QDir::toNativeSeparators(a.path()) + "\\",
                             QDir::toNativeSeparators(b.path()) + "\\"};
    EXPECT_EQ(app::configuracao::Escolhe(pastas), pastas[0]) << "none has it: the program's own";
    QFile ini(b.path() + "/sistema_zul.ini");
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.close();
    EXPECT_EQ(app::configuracao::Escolhe(pastas), pastas[1]);
}

}  // namespace
