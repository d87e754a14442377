// The copy of a password file handed to the client library: readable by name
// and passing a password file's checks, and nowhere once it is gone (on
// POSIX never on any disk at all; on Windows swept after a killed run).
#include "sistema/CopiaDeSegredo.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "sistema/ArquivoPrivado.h"

namespace {

std::string segredo() {
    std::random_device aleatorio;
    return "[client]\npassword=segredo-" + std::to_string(aleatorio()) + "\n";
}

TEST(CopiaDeSegredo, ReadableByNameAndPrivate) {
    const std::string conteudo = segredo();
    std::string problema;
    auto copia = sistema::CopiaDeSegredo::Cria(conteudo, problema);
    ASSERT_TRUE(copia) << problema;
    auto arquivo = sistema::ArquivoPrivado::Abre(copia->Caminho(), problema);
    ASSERT_TRUE(arquivo) << copia->Caminho() << ": " << problema;
    std::string lido;
    ASSERT_TRUE(arquivo->Le(lido, problema)) << problema;
    EXPECT_EQ(lido, conteudo);
#ifndef _WIN32
    // A name of this process only: no folder holds it.
    EXPECT_EQ(copia->Caminho().rfind("/proc/self/fd/", 0), 0u) << copia->Caminho();
#else
    const std::string caminho = copia->Caminho();
    const std::filesystem::path nome(std::u8string(caminho.begin(), caminho.end()));
    arquivo.reset();
    copia.reset();
    EXPECT_FALSE(std::filesystem::exists(nome.parent_path())) << nome.string();
#endif
}

#ifdef _WIN32
// A run killed with its copy in place: the next copy removes that folder.
TEST(CopiaDeSegredo, FolderOfAnEndedRunSwept) {
    const std::filesystem::path temporaria = std::filesystem::temp_directory_path();
    // No process has a number this high.
    const std::filesystem::path velha = temporaria / "quadrel-senha-4294967288-1";
    std::filesystem::create_directories(velha);
    std::ofstream(velha / "sistema_zul.cnf") << segredo();
    std::string problema;
    auto copia = sistema::CopiaDeSegredo::Cria(segredo(), problema);
    ASSERT_TRUE(copia) << problema;
    EXPECT_FALSE(std::filesystem::exists(velha));
}
#endif

}  // namespace
