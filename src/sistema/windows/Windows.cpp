/*
 * Converts text between UTF-8 and UTF-16, splits paths, and judges whether an owner and access
 * list keep a file to the running user, SYSTEM and the Administrators. UsuarioAtual supplies the
 * SID that ProblemaDeAcesso compares with, and NomeDaConta puts a name to the offending SID in its
 * message. ChamadasAtuais hands out the one table of system calls that the process shares.
 */
#include "sistema/windows/Windows.h"

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>

namespace sistema::windows {

std::wstring Largo(std::string_view utf8) {
    if (utf8.empty()) {
        return {};
    }
    // The first call only measures, the second fills. The length is passed explicitly, so n counts
    // no terminator and the view need not end in a null. A zero length would be an error to the
    // API, hence the early return for empty text.
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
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

// Returned by reference: a replaced call stays replaced for later callers until it is put back.
Chamadas& ChamadasAtuais() {
    static Chamadas chamadas;
    return chamadas;
}

namespace {

bool permitido(PSID sid, PSID usuario) {
    return EqualSid(sid, usuario) || IsWellKnownSid(sid, WinLocalSystemSid) ||
           IsWellKnownSid(sid, WinBuiltinAdministratorsSid);
}

}  // namespace

std::string NomeDaConta(PSID sid) {
    if (sid == nullptr || !IsValidSid(sid)) {
        return "desconhecido";
    }
    wchar_t nome[256];
    wchar_t dominio[256];
    // In: the buffer size in characters. Out: the length copied, without the terminator, so d is 0
    // for an empty domain.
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
    // A missing or null list grants everyone full access, while a present list with no entries
    // grants nobody and passes the loop below.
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
            // Object entries can hold GUIDs before the SID, so SidStart could not be read as
            // below; they are refused rather than skipped.
            if (cabecalho->AceType == ACCESS_ALLOWED_OBJECT_ACE_TYPE ||
                cabecalho->AceType == ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE) {
                return "tem na lista de acesso uma entrada que o programa não sabe conferir. "
                       "Restrinja-o ao usuário, ao SYSTEM e aos Administradores (icacls)";
            }
            continue;
        }
        auto* permite = static_cast<ACCESS_ALLOWED_ACE*>(entrada);
        // SidStart is the first word of a SID that runs on past the struct, so its address is the
        // SID.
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
    // Expected to fail: it only reports the size needed in n.
    GetTokenInformation(token, TokenUser, nullptr, 0, &n);
    std::vector<BYTE> dados(n);
    std::vector<BYTE> sid;
    if (n > 0 && GetTokenInformation(token, TokenUser, dados.data(), n, &n)) {
        PSID s = reinterpret_cast<TOKEN_USER*>(dados.data())->User.Sid;
        const auto* bytes = static_cast<const BYTE*>(s);
        // The SID lies inside dados, which dies on return, so its bytes are copied out.
        sid.assign(bytes, bytes + GetLengthSid(s));
    }
    CloseHandle(token);
    return sid;
}

}  // namespace sistema::windows
