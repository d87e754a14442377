// The password file as the program writes it on Windows: an access list of
// its own from its creation, inheritance removed, that the reader's rule
// accepts; the old file replaced in one step, nothing left behind.
#include <gtest/gtest.h>

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <string>
#include <vector>

#include "sistema/ArquivoPrivado.h"
#include "sistema/Gravacao.h"
#include "sistema/windows/Windows.h"

namespace {

using sistema::windows::Utf8;

class GravacaoWindows : public ::testing::Test {
  protected:
    void SetUp() override {
        wchar_t base[MAX_PATH];
        GetTempPathW(MAX_PATH, base);
        pasta_ = std::wstring(base) + L"quadrel-grava-" + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(pasta_.c_str(), nullptr);
        pasta_ += L"\\";
    }
    void TearDown() override {
        DeleteFileW((pasta_ + L"sistema_zul.cnf").c_str());
        RemoveDirectoryW(pasta_.c_str());
    }

    // What the reader's rule says of the file's owner and access list.
    static std::string regra(const std::wstring& nome, std::wstring& sddl) {
        PSID dono = nullptr;
        PACL acesso = nullptr;
        PSECURITY_DESCRIPTOR sd = nullptr;
        if (GetNamedSecurityInfoW(nome.c_str(), SE_FILE_OBJECT,
                                  OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &dono,
                                  nullptr, &acesso, nullptr, &sd) != ERROR_SUCCESS) {
            return "unreadable";
        }
        LPWSTR texto = nullptr;
        if (ConvertSecurityDescriptorToStringSecurityDescriptorW(
                sd, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &texto, nullptr)) {
            sddl = texto;
            LocalFree(texto);
        }
        std::vector<BYTE> eu = sistema::windows::UsuarioAtual();
        const std::string r =
            sistema::windows::ProblemaDeAcesso(dono, acesso, acesso != nullptr, eu.data());
        LocalFree(sd);
        return r;
    }

    std::wstring pasta_;
};

TEST_F(GravacaoWindows, WrittenFilesPassTheReadersRule) {
    const std::wstring nome = pasta_ + L"sistema_zul.cnf";
    for (const auto acesso : {sistema::Acesso::SoDoDono, sistema::Acesso::DaMaquina}) {
        const bool maquina = acesso == sistema::Acesso::DaMaquina;
        SCOPED_TRACE(maquina ? "machine's folder" : "operator's folder");
        // A file open to everyone before is replaced, never reused.
        ASSERT_EQ(
            sistema::GravaInteiro(Utf8(nome), "[client]\npassword=velha\n", sistema::Acesso::Comum),
            "");
        ASSERT_EQ(sistema::GravaInteiro(Utf8(nome), "[client]\npassword=nova\n", acesso), "");
        std::wstring sddl;
        EXPECT_EQ(regra(nome, sddl), "") << Utf8(sddl);
        // Wine keeps what the Unix mode can say of a list; Windows the list itself.
        if (sddl.find(L"D:P") == 0) {
            EXPECT_NE(sddl.find(L"(A;;FA;;;SY)"), std::wstring::npos) << Utf8(sddl);
            EXPECT_NE(sddl.find(L"(A;;FA;;;BA)"), std::wstring::npos) << Utf8(sddl);
        }
        if (!maquina) {
            std::string problema;
            auto arquivo = sistema::ArquivoPrivado::Abre(Utf8(nome), problema);
            ASSERT_TRUE(arquivo) << problema;
            std::string conteudo;
            ASSERT_TRUE(arquivo->Le(conteudo, problema)) << problema;
            EXPECT_EQ(conteudo, "[client]\npassword=nova\n");
        }
        WIN32_FIND_DATAW achado{};
        const HANDLE busca = FindFirstFileW((pasta_ + L"*").c_str(), &achado);
        int n = 0;
        do {
            n += (achado.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ? 1 : 0;
        } while (FindNextFileW(busca, &achado));
        FindClose(busca);
        EXPECT_EQ(n, 1) << "nothing left behind";
        EXPECT_EQ(GetFileAttributesW(nome.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
    }
    EXPECT_TRUE(sistema::PodeGravar(Utf8(pasta_)));
    EXPECT_TRUE(sistema::PodeGravar(Utf8(pasta_ + L"ainda\\nao\\")));
}

}  // namespace
