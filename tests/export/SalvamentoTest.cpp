// The export's part of saving the pair: the failure's message names the file
// at fault (one of the pair, or a file of ours beside them) with the system's
// reason. The saving itself is the system room's, tested there
// (tests/sistema/ParTest.cpp).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <string>

#include "export/Salvamento.h"
#include "sistema/Erros.h"

namespace {

TEST(Salvamento, TheMessageNamesTheFileAndTheReason) {
    const std::string reservado =
        "tem um nome reservado do programa mas não é um arquivo dele; remova-o ou dê outro nome "
        "a ele";
    const struct {
        const char* what;
        const char* pasta;      // under the temporary folder
        const char* criaPasta;  // a folder made there first, under this name
        const char* nome;       // the file named
        std::string motivo;
    } cases[] = {
        {"the folder is gone", "sumiu/", nullptr, "RS3.txt", sistema::erros::Descricao(ENOENT)},
        {"RC's name is a folder's", "", "RC3.txt", "RC3.txt", sistema::erros::Descricao(EISDIR)},
        {"the marker's name is a folder's", "", ".quadrel-gravando", ".quadrel-gravando",
         reservado},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString pasta = dir.path() + "/" + c.pasta;
        if (c.criaPasta != nullptr) {
            ASSERT_TRUE(QDir(pasta).mkdir(c.criaPasta));
        }
        std::string dito;
        try {
            exportacao::SalvaArquivos(pasta + "RS3.txt", {"rs"}, pasta + "RC3.txt", {"rc"});
        } catch (const exportacao::ErroArquivo& e) {
            dito = e.what();
        }
        EXPECT_EQ(dito, ("Não foi possível gravar o arquivo " + pasta + c.nome).toStdString() +
                            ": " + c.motivo);
        EXPECT_FALSE(QFile::exists(pasta + "RS3.txt"));
    }
}

}  // namespace
