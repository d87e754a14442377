// The Windows side of the operating-system room, under Wine or on Windows:
// error texts, the password file's access rule on lists written in SDDL, and
// saving the pair with a failure injected into each call it makes.
#include <gtest/gtest.h>

#include <windows.h>

#include <sddl.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "sistema/Erros.h"
#include "sistema/Par.h"
#include "sistema/windows/Windows.h"

namespace {

using sistema::windows::Largo;
using sistema::windows::Utf8;

// ---------------------------------------------------------------- error texts

TEST(ErrosWindows, CommonCodesInOurOwnWords) {
    const struct {
        DWORD codigo;
        const char* texto;
    } casos[] = {
        {ERROR_DISK_FULL, "Não há espaço disponível no dispositivo"},
        {ERROR_HANDLE_DISK_FULL, "Não há espaço disponível no dispositivo"},
        {ERROR_ACCESS_DENIED, "Permissão negada"},
        {ERROR_FILE_NOT_FOUND, "Arquivo ou diretório inexistente"},
        {ERROR_PATH_NOT_FOUND, "Arquivo ou diretório inexistente"},
        {ERROR_SHARING_VIOLATION, "O arquivo está em uso por outro programa"},
        {ERROR_LOCK_VIOLATION, "O arquivo está em uso por outro programa"},
        {ERROR_WRITE_PROTECT, "O disco está protegido contra gravação"},
        {ERROR_NETNAME_DELETED, "A conexão com a pasta de rede foi perdida"},
        {ERROR_BAD_NETPATH, "A pasta de rede não foi encontrada"},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(sistema::erros::Descricao(static_cast<int>(c.codigo)), c.texto) << c.codigo;
    }
}

TEST(ErrosWindows, OtherCodesInTheSystemsWords) {
    const std::string texto = sistema::erros::Descricao(ERROR_INVALID_FUNCTION);
    ASSERT_FALSE(texto.empty());
    EXPECT_NE(texto.back(), '.');
    EXPECT_GT(static_cast<unsigned char>(texto.back()), ' ');
    EXPECT_EQ(sistema::erros::Descricao(0x2000ABCD), "erro 536914893 do Windows");
}

// ---------------------------------------------------------------- password file

std::string textoDoSid(PSID sid) {
    wchar_t* texto = nullptr;
    EXPECT_TRUE(ConvertSidToStringSidW(sid, &texto));
    std::string out = Utf8(texto);
    LocalFree(texto);
    return out;
}

// The rule on a security descriptor written in SDDL; "EU" stands for the
// running user, "OUTRO" for another account of the machine.
std::string regra(std::string sddl) {
    std::vector<BYTE> eu = sistema::windows::UsuarioAtual();
    const std::string meu = textoDoSid(eu.data());
    for (const auto& [nome, sid] : std::map<std::string, std::string>{
             {"EU", meu}, {"OUTRO", "S-1-5-21-1111111111-2222222222-3333333333-1001"}}) {
        for (auto p = sddl.find(nome); p != std::string::npos; p = sddl.find(nome)) {
            sddl.replace(p, nome.size(), sid);
        }
    }
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(Largo(sddl).c_str(), SDDL_REVISION_1,
                                                              &sd, nullptr)) {
        return "SDDL recusado: " + sddl;
    }
    PSID dono = nullptr;
    BOOL padrao = FALSE;
    GetSecurityDescriptorOwner(sd, &dono, &padrao);
    BOOL presente = FALSE;
    PACL acesso = nullptr;
    GetSecurityDescriptorDacl(sd, &presente, &acesso, &padrao);
    std::string problema = sistema::windows::ProblemaDeAcesso(dono, acesso, presente, eu.data());
    LocalFree(sd);
    return problema;
}

TEST(SenhaWindows, OwnerAndAccessListLikeOpenSsh) {
    const std::string aceito;
    const std::string dono = "pertence a outro usuário";
    const std::string outros = "dá acesso a outros usuários";
    const struct {
        const char* sddl;
        const std::string& esperado;
    } casos[] = {
        {"O:EUD:P(A;;FA;;;EU)", aceito},
        {"O:SYD:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FR;;;EU)", aceito},
        {"O:BAD:P(A;;FA;;;BA)(A;;FA;;;SY)", aceito},
        {"O:EUD:P(D;;FA;;;WD)(A;;FA;;;EU)", aceito},        // denying takes away only
        {"O:EUD:P(A;OICIIO;FA;;;BU)(A;;FA;;;EU)", aceito},  // for what a folder holds
        {"O:OUTROD:P(A;;FA;;;EU)", dono},
        {"O:BUD:P(A;;FA;;;EU)", dono},
        {"O:WDD:P(A;;FA;;;EU)", dono},
        {"O:EUD:P(A;;FA;;;EU)(A;;FR;;;WD)", outros},  // Everyone
        {"O:EUD:P(A;;FA;;;EU)(A;;FR;;;BU)", outros},  // Users
        {"O:EUD:P(A;;FA;;;EU)(A;;FR;;;AU)", outros},  // Authenticated Users
        {"O:EUD:P(A;;FA;;;EU)(A;;FR;;;OUTRO)", outros},
        {"O:SYD:P(A;;FA;;;SY)(A;;FW;;;BU)", outros},    // writing is access too
        {"O:EUD:P(A;ID;FR;;;BU)(A;;FA;;;EU)", outros},  // inherited from the folder
        {"O:EU", "dá acesso a todos"},                  // no list at all
    };
    for (const auto& c : casos) {
        const std::string problema = regra(c.sddl);
        if (c.esperado.empty()) {
            EXPECT_EQ(problema, "") << c.sddl;
        } else {
            EXPECT_EQ(problema.rfind(c.esperado, 0), 0u) << c.sddl << ": " << problema;
        }
    }
}

TEST(SenhaWindows, MessagesNameTheAccount) {
    EXPECT_NE(regra("O:EUD:P(A;;FA;;;EU)(A;;FR;;;OUTRO)")
                  .find("S-1-5-21-1111111111-2222222222-3333333333-1001"),
              std::string::npos);
    EXPECT_NE(regra("O:OUTROD:P(A;;FA;;;EU)").find("SYSTEM"), std::string::npos);
}

// ---------------------------------------------------------------- the pair

std::wstring pastaTemporaria() {
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    for (int i = 0;; ++i) {
        std::wstring p = std::wstring(base) + L"quadrel-par-" +
                         std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(i);
        if (CreateDirectoryW(p.c_str(), nullptr)) {
            return p + L"\\";
        }
    }
}

void grava(const std::wstring& caminho, const std::string& conteudo) {
    std::ofstream(std::filesystem::path(caminho), std::ios::binary | std::ios::trunc) << conteudo;
}

std::string le(const std::wstring& caminho) {
    std::ifstream in(std::filesystem::path(caminho), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Every name in the folder, hidden ones too, with its contents.
std::map<std::string, std::string> conteudo(const std::wstring& pasta) {
    std::map<std::string, std::string> out;
    WIN32_FIND_DATAW achado{};
    const HANDLE h = FindFirstFileW((pasta + L"*").c_str(), &achado);
    if (h == INVALID_HANDLE_VALUE) {
        return out;
    }
    do {
        const std::wstring nome = achado.cFileName;
        if (nome != L"." && nome != L"..") {
            out[Utf8(nome)] = le(pasta + nome);
        }
    } while (FindNextFileW(h, &achado));
    FindClose(h);
    return out;
}

void esvazia(const std::wstring& pasta) {
    for (const auto& [nome, _] : conteudo(pasta)) {
        const std::wstring c = pasta + Largo(nome);
        SetFileAttributesW(c.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(c.c_str());
    }
}

// One call of the table fails, as a full disk would make it. Every call
// through the table after that first makes a call of its own that fails for
// another reason, as a log line or a cleanup between the failure and its
// report would: the reason reported must be the failed call's, carried from
// there, never GetLastError() read again later.
struct Injecao {
    std::string chamada;
    int vez = 0;
    int contagem = 0;
    bool semVinculos = false;  // hard links refused, as on FAT
    std::map<std::string, int> contadas;
    bool falhou = false;
    int depois = 0;  // calls made after the failure
};
Injecao injecao;

bool falhaAgora(const char* chamada) {
    ++injecao.contadas[chamada];
    if (injecao.falhou) {
        ++injecao.depois;
        GetFileAttributesW(L"quadrel-nao-existe\\nada");
        EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
    }
    if (injecao.chamada == chamada && ++injecao.contagem == injecao.vez) {
        injecao.falhou = true;
        SetLastError(ERROR_DISK_FULL);
        return true;
    }
    return false;
}

HANDLE WINAPI criaArquivo(LPCWSTR a, DWORD b, DWORD c, LPSECURITY_ATTRIBUTES d, DWORD e, DWORD f,
                          HANDLE g) {
    return falhaAgora("CreateFileW") ? INVALID_HANDLE_VALUE : ::CreateFileW(a, b, c, d, e, f, g);
}
BOOL WINAPI grava(HANDLE a, LPCVOID b, DWORD c, LPDWORD d, LPOVERLAPPED e) {
    return falhaAgora("WriteFile") ? FALSE : ::WriteFile(a, b, c, d, e);
}
BOOL WINAPI descarrega(HANDLE a) {
    return falhaAgora("FlushFileBuffers") ? FALSE : ::FlushFileBuffers(a);
}
BOOL WINAPI fecha(HANDLE a) {
    if (falhaAgora("CloseHandle")) {
        ::CloseHandle(a);
        SetLastError(ERROR_DISK_FULL);
        return FALSE;
    }
    return ::CloseHandle(a);
}
BOOL WINAPI atributos(LPCWSTR a, DWORD b) {
    return falhaAgora("SetFileAttributesW") ? FALSE : ::SetFileAttributesW(a, b);
}
BOOL WINAPI move(LPCWSTR a, LPCWSTR b, DWORD c) {
    return falhaAgora("MoveFileExW") ? FALSE : ::MoveFileExW(a, b, c);
}
BOOL WINAPI vinculo(LPCWSTR a, LPCWSTR b, LPSECURITY_ATTRIBUTES c) {
    if (injecao.semVinculos) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    return falhaAgora("CreateHardLinkW") ? FALSE : ::CreateHardLinkW(a, b, c);
}
BOOL WINAPI copia(LPCWSTR a, LPCWSTR b, BOOL c) {
    return falhaAgora("CopyFileW") ? FALSE : ::CopyFileW(a, b, c);
}
BOOL WINAPI apaga(LPCWSTR a) { return falhaAgora("DeleteFileW") ? FALSE : ::DeleteFileW(a); }

class ParWindows : public ::testing::Test {
  protected:
    void SetUp() override {
        pasta_ = pastaTemporaria();
        auto& c = sistema::windows::ChamadasAtuais();
        c = {criaArquivo, grava, descarrega, fecha, atributos, move, vinculo, copia, apaga};
        injecao = {};
    }
    void TearDown() override {
        sistema::windows::ChamadasAtuais() = {};
        esvazia(pasta_);
        RemoveDirectoryW(pasta_.c_str());
    }

    // Saves the new pair; the reason when it failed.
    std::string salva(const std::string& pasta) {
        try {
            sistema::GravaPar(pasta, "RS123.txt", {"novo RS 1", "novo RS 2"}, "RC123.txt",
                              {"novo RC"});
        } catch (const sistema::ErroPar& e) {
            return e.what();
        }
        return {};
    }
    std::string salva() { return salva(Utf8(pasta_)); }

    std::wstring pasta_;
};

const std::map<std::string, std::string> kAnterior{{"RC123.txt", "antigo RC\r\n"},
                                                   {"RS123.txt", "antigo RS\r\n"}};
const std::map<std::string, std::string> kNovo{{"RC123.txt", "novo RC\r\n"},
                                               {"RS123.txt", "novo RS 1\r\nnovo RS 2\r\n"}};

TEST_F(ParWindows, SavesBothVisibleWithCrLfAndLeavesNothingElse) {
    grava(pasta_ + L"RS123.txt", "antigo RS\r\n");
    EXPECT_EQ(salva(), "");
    EXPECT_EQ(conteudo(pasta_), kNovo);
    for (const wchar_t* nome : {L"RS123.txt", L"RC123.txt"}) {
        EXPECT_EQ(GetFileAttributesW((pasta_ + nome).c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
    }
}

TEST_F(ParWindows, EitherSeparatorInTheFolder) {
    std::string pasta = Utf8(pasta_);
    std::replace(pasta.begin(), pasta.end(), '\\', '/');
    pasta.pop_back();  // and without the last one
    EXPECT_EQ(salva(pasta), "");
    EXPECT_EQ(conteudo(pasta_), kNovo);
}

// Every call of a good save, failing once in turn, with and without an
// earlier pair and with and without hard links: a failed save leaves the
// earlier pair byte for byte (or none), and no file of ours stays behind.
TEST_F(ParWindows, AFailureAtAnyStepKeepsTheEarlierPair) {
    for (const bool semVinculos : {false, true}) {
        for (const bool anterior : {true, false}) {
            const auto prepara = [&] {
                esvazia(pasta_);
                if (anterior) {
                    grava(pasta_ + L"RS123.txt", kAnterior.at("RS123.txt"));
                    grava(pasta_ + L"RC123.txt", kAnterior.at("RC123.txt"));
                }
                injecao = {};
                injecao.semVinculos = semVinculos;
            };
            prepara();
            ASSERT_EQ(salva(), "");
            const std::map<std::string, int> contadas = injecao.contadas;
            const std::map<std::string, std::string> antes =
                anterior ? kAnterior : std::map<std::string, std::string>{};
            int falhas = 0;
            for (const auto& [chamada, vezes] : contadas) {
                for (int vez = 1; vez <= vezes; ++vez) {
                    prepara();
                    injecao.chamada = chamada;
                    injecao.vez = vez;
                    const std::string erro = salva();
                    const int depoisDaFalha = injecao.depois;
                    injecao.falhou = false;
                    const std::map<std::string, std::string> deixado = conteudo(pasta_);
                    const std::string caso = chamada + " #" + std::to_string(vez) +
                                             (anterior ? " com par anterior" : " sem par") +
                                             (semVinculos ? ", sem links" : "");
                    injecao.chamada.clear();
                    // Tidying up after a good save may fail quietly; the next
                    // run removes what it left.
                    sistema::RecuperaPasta(Utf8(pasta_));
                    if (erro.empty()) {
                        EXPECT_EQ(conteudo(pasta_), kNovo) << caso;
                    } else {
                        ++falhas;
                        EXPECT_EQ(erro, "Não há espaço disponível no dispositivo") << caso;
                        EXPECT_GT(depoisDaFalha, 0) << caso << ": no call before the report";
                        EXPECT_EQ(conteudo(pasta_), antes) << caso;
                        // Not even for the next run to remove.
                        EXPECT_EQ(deixado, antes) << caso << " (before any recovery)";
                    }
                }
            }
            EXPECT_GT(falhas, 5);
        }
    }
}

TEST_F(ParWindows, WithoutLinksTheEarlierPairIsCopied) {
    grava(pasta_ + L"RS123.txt", "antigo RS\r\n");
    grava(pasta_ + L"RC123.txt", "antigo RC\r\n");
    injecao.semVinculos = true;
    EXPECT_EQ(salva(), "");
    EXPECT_GT(injecao.contadas["CopyFileW"], 0);
    EXPECT_EQ(conteudo(pasta_), kNovo);
}

TEST_F(ParWindows, AFolderInUseByAnotherRunIsNotTouched) {
    grava(pasta_ + L"RS123.txt", "antigo RS\r\n");
    const HANDLE trava =
        CreateFileW((pasta_ + L".quadrel-trava").c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0,
                    nullptr, OPEN_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    ASSERT_NE(trava, INVALID_HANDLE_VALUE);
    try {
        sistema::GravaPar(Utf8(pasta_), "RS123.txt", {"x"}, "RC123.txt", {"y"},
                          std::chrono::milliseconds(200));
        ADD_FAILURE() << "saved into a folder in use";
    } catch (const sistema::ErroPar& e) {
        EXPECT_TRUE(e.Ocupada());
        EXPECT_STREQ(e.what(), sistema::kPastaOcupada);
    }
    CloseHandle(trava);
    EXPECT_EQ(conteudo(pasta_),
              (std::map<std::string, std::string>{{"RS123.txt", "antigo RS\r\n"}}));
}

// What a crash in the middle of the renames leaves: RS already replaced, the
// new RC still hidden, both reserves present. The marker finishes the new
// pair; the undo marker brings the earlier one back.
TEST_F(ParWindows, TheNextRunFinishesOrUndoesACrashedOne) {
    for (const char* marca : {".quadrel-gravando", ".quadrel-desfazendo"}) {
        esvazia(pasta_);
        grava(pasta_ + L"RS123.txt", "novo RS 1\r\nnovo RS 2\r\n");
        grava(pasta_ + L".RS123.txt.quadrel-antigo-aaaaaa", "antigo RS\r\n");
        grava(pasta_ + L"RC123.txt", "antigo RC\r\n");
        grava(pasta_ + L".RC123.txt.quadrel-antigo-bbbbbb", "antigo RC\r\n");
        grava(pasta_ + L".RC123.txt.quadrel-novo-cccccc", "novo RC\r\n");
        grava(pasta_ + Largo(marca),
              "quadrel 1\nRS123.txt\n.RS123.txt.quadrel-novo-dddddd\n"
              ".RS123.txt.quadrel-antigo-aaaaaa\nRC123.txt\n.RC123.txt.quadrel-novo-cccccc\n"
              ".RC123.txt.quadrel-antigo-bbbbbb\nfim\n");
        sistema::RecuperaPasta(Utf8(pasta_));
        EXPECT_EQ(conteudo(pasta_), std::string(marca) == ".quadrel-gravando" ? kNovo : kAnterior)
            << marca;
    }
}

}  // namespace
