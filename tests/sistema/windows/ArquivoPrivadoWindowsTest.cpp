// The password file opened and checked on Windows: the file itself, with the
// access list it really has (the rule on lists alone is SistemaWindowsTest's).
// Wine derives a file's access list from its Unix mode: run under umask 077,
// as tests/windows/verifica.sh does, for files only their owner may read.
#include <gtest/gtest.h>

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <string>
#include <vector>

#include "sistema/ArquivoPrivado.h"
#include "sistema/windows/Windows.h"

namespace {

using sistema::windows::Largo;
using sistema::windows::Utf8;

class ArquivoPrivadoWindows : public ::testing::Test {
  protected:
    void SetUp() override {
        wchar_t base[MAX_PATH];
        GetTempPathW(MAX_PATH, base);
        pasta_ = std::wstring(base) + L"quadrel-senha-" + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(pasta_.c_str(), nullptr);
        pasta_ += L"\\";
    }
    void TearDown() override {
        for (const wchar_t* n : {L"sistema_zul.cnf", L"aberto.cnf"}) {
            DeleteFileW((pasta_ + n).c_str());
        }
        RemoveDirectoryW((pasta_ + L"pasta.cnf").c_str());
        RemoveDirectoryW(pasta_.c_str());
    }

    // A file only its owner may use, as an operator leaves it after icacls.
    std::string privado(const char* conteudo) {
        const std::wstring nome = pasta_ + L"sistema_zul.cnf";
        const HANDLE h = CreateFileW(nome.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD n = 0;
        WriteFile(h, conteudo, static_cast<DWORD>(strlen(conteudo)), &n, nullptr);
        CloseHandle(h);
        EXPECT_TRUE(protege(nome, "D:P(A;;FA;;;EU)(A;;FA;;;SY)"));
        return Utf8(nome);
    }

    // The access list written in SDDL, "EU" for the running user.
    static bool protege(const std::wstring& nome, std::string sddl) {
        std::vector<BYTE> eu = sistema::windows::UsuarioAtual();
        wchar_t* texto = nullptr;
        ConvertSidToStringSidW(eu.data(), &texto);
        for (auto p = sddl.find("EU"); p != std::string::npos; p = sddl.find("EU")) {
            sddl.replace(p, 2, Utf8(texto));
        }
        LocalFree(texto);
        PSECURITY_DESCRIPTOR sd = nullptr;
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(Largo(sddl).c_str(),
                                                                  SDDL_REVISION_1, &sd, nullptr)) {
            return false;
        }
        BOOL presente = FALSE;
        BOOL padrao = FALSE;
        PACL acesso = nullptr;
        GetSecurityDescriptorDacl(sd, &presente, &acesso, &padrao);
        const DWORD erro =
            SetNamedSecurityInfoW(const_cast<wchar_t*>(nome.c_str()), SE_FILE_OBJECT,
                                  DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                  nullptr, nullptr, acesso, nullptr);
        LocalFree(sd);
        return erro == ERROR_SUCCESS;
    }

    std::wstring pasta_;
};

TEST_F(ArquivoPrivadoWindows, AFileOfItsOwnerAloneIsReadAndKeptAsChecked) {
    const std::string nome = privado("[client]\npassword=x\n");
    std::string problema;
    auto arquivo = sistema::ArquivoPrivado::Abre(nome, problema);
    ASSERT_TRUE(arquivo) << problema;
    EXPECT_EQ(arquivo->Caminho(), nome);
    std::string conteudo;
    ASSERT_TRUE(arquivo->Le(conteudo, problema)) << problema;
    EXPECT_EQ(conteudo, "[client]\npassword=x\n");
    // While it is held, nobody replaces or changes it.
    EXPECT_FALSE(
        MoveFileExW((pasta_ + L"sistema_zul.cnf").c_str(), (pasta_ + L"outro").c_str(), 0));
    const HANDLE escrita = CreateFileW((pasta_ + L"sistema_zul.cnf").c_str(), GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(escrita, INVALID_HANDLE_VALUE);
    if (escrita != INVALID_HANDLE_VALUE) {
        CloseHandle(escrita);
    }
}

TEST_F(ArquivoPrivadoWindows, NoFileMeansNoPassword) {
    std::string problema = "antes";
    EXPECT_FALSE(sistema::ArquivoPrivado::Abre(Utf8(pasta_ + L"nenhum.cnf"), problema));
    EXPECT_EQ(problema, "");
}

TEST_F(ArquivoPrivadoWindows, AFolderIsRefused) {
    CreateDirectoryW((pasta_ + L"pasta.cnf").c_str(), nullptr);
    std::string problema;
    EXPECT_FALSE(sistema::ArquivoPrivado::Abre(Utf8(pasta_ + L"pasta.cnf"), problema));
    EXPECT_EQ(problema, "não é um arquivo comum");
}

TEST_F(ArquivoPrivadoWindows, ReadableByEveryoneIsRefused) {
    const std::string nome = privado("[client]\npassword=x\n");
    // Wine keeps an access list only as far as the Unix mode can say it: Everyone.
    ASSERT_TRUE(protege(Largo(nome), "D:P(A;;FA;;;EU)(A;;FR;;;WD)"));
    std::string problema;
    EXPECT_FALSE(sistema::ArquivoPrivado::Abre(nome, problema));
    EXPECT_EQ(problema.rfind("dá acesso a outros usuários (", 0), 0u) << problema;
}

}  // namespace
