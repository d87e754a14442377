#include "sistema/windows/Windows.h"

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <random>

namespace sistema::windows {

std::wstring Largo(std::string_view utf8) {
    if (utf8.empty()) {
        return {};
    }
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                      nullptr, 0);
    std::wstring out(static_cast<std::size_t>(std::max(n, 0)), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string Utf8(std::wstring_view largo) {
    if (largo.empty()) {
        return {};
    }
    const int n = WideCharToMultiByte(CP_UTF8, 0, largo.data(), static_cast<int>(largo.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(std::max(n, 0)), '\0');
    WideCharToMultiByte(CP_UTF8, 0, largo.data(), static_cast<int>(largo.size()), out.data(), n,
                        nullptr, nullptr);
    return out;
}

std::wstring Nativo(std::string_view caminho) {
    std::wstring out = Largo(caminho);
    std::replace(out.begin(), out.end(), L'/', L'\\');
    return out;
}

std::wstring PastaDe(const std::wstring& caminho) {
    const auto barra = caminho.find_last_of(L"\\/:");
    return barra == std::wstring::npos ? std::wstring() : caminho.substr(0, barra + 1);
}

std::wstring NomeDe(const std::wstring& caminho) { return caminho.substr(PastaDe(caminho).size()); }

Chamadas& ChamadasAtuais() {
    static Chamadas chamadas;
    return chamadas;
}

namespace {

constexpr DWORD kSubstitui = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
constexpr int kTentativas = 100;

[[noreturn]] void falha(const std::string& nome, DWORD codigo) {
    throw FalhaAoSalvar{nome, codigo};
}

bool existe(DWORD codigo) { return codigo == ERROR_FILE_EXISTS || codigo == ERROR_ALREADY_EXISTS; }

// "<folder>\.<name>.<six letters>": a fresh name beside the target.
std::wstring candidato(const std::wstring& alvo) {
    static constexpr std::wstring_view kLetras =
        L"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937 sorteio{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> letra(0, kLetras.size() - 1);
    std::wstring nome = PastaDe(alvo) + L"." + NomeDe(alvo) + L".";
    for (int i = 0; i < 6; ++i) {
        nome += kLetras[letra(sorteio)];
    }
    return nome;
}

// A reserve that will not go away while read-only.
void apagaMesmo(const std::wstring& caminho) {
    Chamadas& c = ChamadasAtuais();
    if (!c.apaga(caminho.c_str()) && GetLastError() == ERROR_ACCESS_DENIED) {
        c.atributos(caminho.c_str(), FILE_ATTRIBUTE_NORMAL);
        c.apaga(caminho.c_str());
    }
}

// The new contents under a hidden name beside the target, removed unless it
// was given the target's name.
class Temporario {
  public:
    explicit Temporario(const std::string& nome) : nome_(nome), alvo_(Nativo(nome)) {
        Chamadas& c = ChamadasAtuais();
        for (int i = 0; i < kTentativas; ++i) {
            caminho_ = candidato(alvo_);
            arquivo_ = c.criaArquivo(caminho_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_HIDDEN, nullptr);
            if (arquivo_ != INVALID_HANDLE_VALUE) {
                return;
            }
            const DWORD erro = GetLastError();
            if (!existe(erro)) {
                caminho_.clear();
                falha(nome_, erro);
            }
        }
        caminho_.clear();
        falha(nome_, ERROR_FILE_EXISTS);
    }
    Temporario(const Temporario&) = delete;
    Temporario& operator=(const Temporario&) = delete;
    ~Temporario() {
        if (arquivo_ != INVALID_HANDLE_VALUE) {
            ::CloseHandle(arquivo_);
        }
        if (!caminho_.empty()) {
            apagaMesmo(caminho_);
        }
    }

    // Every byte written, then flushed to the disk and closed.
    void escreve(std::string_view dados) {
        Chamadas& c = ChamadasAtuais();
        while (!dados.empty()) {
            const auto bloco = static_cast<DWORD>(std::min<std::size_t>(dados.size(), 1 << 20));
            DWORD escritos = 0;
            if (!c.grava(arquivo_, dados.data(), bloco, &escritos, nullptr)) {
                falha(nome_, GetLastError());
            }
            if (escritos == 0) {
                falha(nome_, ERROR_WRITE_FAULT);
            }
            dados.remove_prefix(escritos);
        }
        if (!c.descarrega(arquivo_)) {
            falha(nome_, GetLastError());
        }
        const HANDLE h = arquivo_;
        arquivo_ = INVALID_HANDLE_VALUE;
        if (!c.fecha(h)) {
            falha(nome_, GetLastError());
        }
        // Hidden only while it has the temporary name.
        if (!c.atributos(caminho_.c_str(), FILE_ATTRIBUTE_NORMAL)) {
            falha(nome_, GetLastError());
        }
    }

    void instala() {
        if (!ChamadasAtuais().move(caminho_.c_str(), alvo_.c_str(), kSubstitui)) {
            falha(nome_, GetLastError());
        }
        caminho_.clear();
    }

  private:
    std::string nome_;
    std::wstring alvo_;
    std::wstring caminho_;
    HANDLE arquivo_ = INVALID_HANDLE_VALUE;
};

// The earlier file kept under a second name until both new files have their
// names, so that a late failure can bring it back.
class Anterior {
  public:
    explicit Anterior(const std::string& nome) : alvo_(Nativo(nome)) {
        const DWORD atributos = GetFileAttributesW(alvo_.c_str());
        if (atributos == INVALID_FILE_ATTRIBUTES) {
            const DWORD erro = GetLastError();
            if (erro != ERROR_FILE_NOT_FOUND && erro != ERROR_PATH_NOT_FOUND) {
                falha(nome, erro);
            }
            return;
        }
        if ((atributos & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            return;  // its replacement fails before anything changes
        }
        existia_ = true;
        atributos_ = atributos;
        Chamadas& c = ChamadasAtuais();
        // A second link costs no space and leaves the name in place.
        DWORD erro = ERROR_FILE_EXISTS;
        for (int i = 0; i < kTentativas && existe(erro); ++i) {
            reserva_ = candidato(alvo_);
            if (c.vinculo(reserva_.c_str(), alvo_.c_str(), nullptr)) {
                return;
            }
            erro = GetLastError();
        }
        // Where links are refused (FAT sticks, some network shares), a copy.
        erro = ERROR_FILE_EXISTS;
        for (int i = 0; i < kTentativas && existe(erro); ++i) {
            reserva_ = candidato(alvo_);
            if (c.copia(alvo_.c_str(), reserva_.c_str(), TRUE)) {
                copia_ = true;
                c.atributos(reserva_.c_str(), atributos_ | FILE_ATTRIBUTE_HIDDEN);
                return;
            }
            erro = GetLastError();
        }
        reserva_.clear();
        falha(nome, erro);
    }
    Anterior(const Anterior&) = delete;
    Anterior& operator=(const Anterior&) = delete;
    ~Anterior() {
        if (!confirmado_) {
            restaura();
        }
        // A reserve whose file could not go back keeps it.
        if (!reserva_.empty() && (confirmado_ || !substituido_)) {
            apagaMesmo(reserva_);
        }
    }

    void substituido() { substituido_ = true; }
    // Both new files are in place: the earlier one may go.
    void confirma() { confirmado_ = true; }

    // The earlier file back under its name, or the new one removed when there
    // was none.
    void restaura() {
        Chamadas& c = ChamadasAtuais();
        if (existia_ && substituido_) {
            if (copia_) {
                c.atributos(reserva_.c_str(), atributos_);
            }
            if (!c.move(reserva_.c_str(), alvo_.c_str(), kSubstitui)) {
                return;
            }
            reserva_.clear();
        } else if (!existia_ && substituido_) {
            c.apaga(alvo_.c_str());
        }
        substituido_ = false;
    }

  private:
    std::wstring alvo_;
    std::wstring reserva_;
    DWORD atributos_ = 0;
    bool existia_ = false;
    bool copia_ = false;
    bool substituido_ = false;
    bool confirmado_ = false;
};

bool permitido(PSID sid, PSID usuario) {
    return EqualSid(sid, usuario) || IsWellKnownSid(sid, WinLocalSystemSid) ||
           IsWellKnownSid(sid, WinBuiltinAdministratorsSid);
}

}  // namespace

void SalvaPar(const std::string& nomeRS, std::string_view conteudoRS, const std::string& nomeRC,
              std::string_view conteudoRC) {
    Temporario rs(nomeRS);
    rs.escreve(conteudoRS);
    Temporario rc(nomeRC);
    rc.escreve(conteudoRC);

    Anterior anteriorRS(nomeRS);
    Anterior anteriorRC(nomeRC);
    try {
        rs.instala();
        anteriorRS.substituido();
        rc.instala();
        anteriorRC.substituido();
    } catch (const FalhaAoSalvar&) {
        anteriorRC.restaura();
        anteriorRS.restaura();
        throw;
    }
    anteriorRS.confirma();
    anteriorRC.confirma();
}

std::string NomeDaConta(PSID sid) {
    if (sid == nullptr || !IsValidSid(sid)) {
        return "desconhecido";
    }
    wchar_t nome[256];
    wchar_t dominio[256];
    DWORD n = 256;
    DWORD d = 256;
    SID_NAME_USE uso{};
    if (LookupAccountSidW(nullptr, sid, nome, &n, dominio, &d, &uso)) {
        return d == 0 ? Utf8(nome) : Utf8(dominio) + "\\" + Utf8(nome);
    }
    wchar_t* texto = nullptr;
    if (ConvertSidToStringSidW(sid, &texto)) {
        std::string out = Utf8(texto);
        LocalFree(texto);
        return out;
    }
    return "desconhecido";
}

std::string ProblemaDeAcesso(PSID dono, PACL acesso, bool acessoPresente, PSID usuario) {
    if (dono == nullptr || !IsValidSid(dono) || !permitido(dono, usuario)) {
        return "pertence a outro usuário (" + NomeDaConta(dono) +
               "): ele deve ser do usuário que executa o programa, do SYSTEM ou dos "
               "Administradores";
    }
    if (!acessoPresente || acesso == nullptr) {
        return "dá acesso a todos (não tem lista de acesso). Restrinja-o ao usuário, ao "
               "SYSTEM e aos Administradores (icacls)";
    }
    ACL_SIZE_INFORMATION tamanho{};
    if (!GetAclInformation(acesso, &tamanho, sizeof tamanho, AclSizeInformation)) {
        return "tem uma lista de acesso ilegível";
    }
    for (DWORD i = 0; i < tamanho.AceCount; ++i) {
        void* entrada = nullptr;
        if (!GetAce(acesso, i, &entrada)) {
            return "tem uma lista de acesso ilegível";
        }
        const auto* cabecalho = static_cast<const ACE_HEADER*>(entrada);
        // Entries only for what is created inside do not apply to a file;
        // denying entries only take away.
        if ((cabecalho->AceFlags & INHERIT_ONLY_ACE) != 0) {
            continue;
        }
        if (cabecalho->AceType != ACCESS_ALLOWED_ACE_TYPE &&
            cabecalho->AceType != ACCESS_ALLOWED_CALLBACK_ACE_TYPE) {
            if (cabecalho->AceType == ACCESS_ALLOWED_OBJECT_ACE_TYPE ||
                cabecalho->AceType == ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE) {
                return "tem na lista de acesso uma entrada que o programa não sabe conferir. "
                       "Restrinja-o ao usuário, ao SYSTEM e aos Administradores (icacls)";
            }
            continue;
        }
        auto* permite = static_cast<ACCESS_ALLOWED_ACE*>(entrada);
        PSID sid = &permite->SidStart;
        if (permite->Mask == 0 || permitido(sid, usuario)) {
            continue;
        }
        return "dá acesso a outros usuários (" + NomeDaConta(sid) +
               "). Restrinja-o ao usuário, ao SYSTEM e aos Administradores (icacls)";
    }
    return {};
}

std::vector<BYTE> UsuarioAtual() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return {};
    }
    DWORD n = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &n);
    std::vector<BYTE> dados(n);
    std::vector<BYTE> sid;
    if (n > 0 && GetTokenInformation(token, TokenUser, dados.data(), n, &n)) {
        PSID s = reinterpret_cast<TOKEN_USER*>(dados.data())->User.Sid;
        const auto* bytes = static_cast<const BYTE*>(s);
        sid.assign(bytes, bytes + GetLengthSid(s));
    }
    CloseHandle(token);
    return sid;
}

}  // namespace sistema::windows
