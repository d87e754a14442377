/*
 * Replaces a file as a whole and answers what may be written where. GravaInteiro writes to a new
 * temporary file beside the target, flushes and closes it and renames it over the old one, so the
 * earlier file stays untouched until the rename; a failure on the way deletes the temporary.
 * PodeGravar and SomenteLeitura look at the nearest existing folder for a path that may not exist
 * yet. Administrador tells whether the caller is an active member of the administrators group.
 */
#include "sistema/Gravacao.h"

#include <windows.h>

#include <sddl.h>

#include <algorithm>
#include <random>
#include <vector>

#include "sistema/Erros.h"
#include "sistema/windows/Windows.h"

namespace sistema {

namespace {

std::string falha(const char* passo, DWORD erro) {
    return std::string("não pôde ser gravado (") + passo +
           "): " + sistema::erros::Descricao(static_cast<int>(erro));
}

// Inheritance removed (P), full control (FA) for each account named.
std::wstring listaDeAcesso(Acesso acesso) {
    // For SoDoDono the result is D:P(A;;FA;;;SID)(A;;FA;;;SY)(A;;FA;;;BA), with the user's own SID
    // first, then SYSTEM and the administrators. Other values leave the user out. An empty string
    // means the SID could not be had.
    std::wstring sddl = L"D:P";
    if (acesso == Acesso::SoDoDono) {
        std::vector<BYTE> usuario = windows::UsuarioAtual();
        LPWSTR texto = nullptr;
        if (usuario.empty() || !ConvertSidToStringSidW(usuario.data(), &texto)) {
            return {};
        }
        sddl += L"(A;;FA;;;" + std::wstring(texto) + L")";
        LocalFree(texto);
    }
    return sddl + L"(A;;FA;;;SY)(A;;FA;;;BA)";
}

}  // namespace

std::string GravaInteiro(const std::string& caminho, std::string_view conteudo, Acesso acesso) {
    windows::Chamadas& c = windows::ChamadasAtuais();
    const std::wstring nome = windows::Nativo(caminho);
    // Acesso::Comum keeps the null descriptor, and the file inherits the folder's access rules.
    SECURITY_ATTRIBUTES atributos{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (acesso != Acesso::Comum) {
        const std::wstring sddl = listaDeAcesso(acesso);
        if (sddl.empty() || !ConvertStringSecurityDescriptorToSecurityDescriptorW(
                                sddl.c_str(), SDDL_REVISION_1, &sd, nullptr)) {
            return falha("lista de acesso", GetLastError());
        }
        atributos.lpSecurityDescriptor = sd;
    }
    std::random_device aleatorio;
    std::wstring temporario;
    HANDLE h = INVALID_HANDLE_VALUE;
    DWORD erro = 0;
    for (int tentativa = 0; tentativa < 16 && h == INVALID_HANDLE_VALUE; ++tentativa) {
        // Not hidden: the attributes go with the file to its real name.
        temporario = nome + L".novo-" + std::to_wstring(aleatorio() % 1000000);
        // The access list is the new file's from its creation on.
        h = c.criaArquivo(temporario.c_str(), GENERIC_WRITE | DELETE, 0, &atributos, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
        // Kept now, because LocalFree below may change GetLastError before the code is reported.
        erro = h == INVALID_HANDLE_VALUE ? GetLastError() : 0;
        if (h == INVALID_HANDLE_VALUE && erro != ERROR_FILE_EXISTS) {
            break;
        }
    }
    if (sd != nullptr) {
        LocalFree(sd);
    }
    if (h == INVALID_HANDLE_VALUE) {
        return falha("criação", erro);
    }
    // The handle must be closed first, since the file was opened without sharing and could not be
    // deleted by name. The code arrives as an argument, so it is read before the deletion can
    // change it.
    const auto desfaz = [&](const char* passo, DWORD e) {
        c.apaga(temporario.c_str());
        return falha(passo, e);
    };
    while (!conteudo.empty()) {
        DWORD escritos = 0;
        const DWORD bloco = static_cast<DWORD>(std::min<std::size_t>(conteudo.size(), 1 << 20));
        if (!c.grava(h, conteudo.data(), bloco, &escritos, nullptr) || escritos == 0) {
            // Read before fecha, which may set a code of its own.
            const DWORD e = GetLastError();
            c.fecha(h);
            return desfaz("escrita", e);
        }
        conteudo.remove_prefix(escritos);
    }
    // On the disk before the rename, so the final name does not come to point at content still in
    // the cache.
    if (!c.descarrega(h)) {
        const DWORD e = GetLastError();
        c.fecha(h);
        return desfaz("escrita", e);
    }
    if (!c.fecha(h)) {
        return desfaz("escrita", GetLastError());
    }
    if (!c.move(temporario.c_str(), nome.c_str(),
                MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return desfaz("troca pelo anterior", GetLastError());
    }
    return {};
}

// Climbs to the nearest existing parent: for C:\a\b\c where only C:\a exists, c and b are not
// found and the probe is made in C:\a.
bool PodeGravar(const std::string& pasta) {
    std::wstring atual = windows::Nativo(pasta);
    while (!atual.empty()) {
        while (!atual.empty() && atual.back() == L'\\') {
            atual.pop_back();
        }
        const DWORD a = GetFileAttributesW(atual.c_str());
        if (a != INVALID_FILE_ATTRIBUTES) {
            // A file in the way: no folder can be made under it.
            if ((a & FILE_ATTRIBUTE_DIRECTORY) == 0) {
                return false;
            }
            // The access list decides, which only an attempt tells.
            const std::wstring prova =
                atual + L"\\quadrel-prova-" + std::to_wstring(GetCurrentProcessId());
            // CREATE_NEW keeps the probe from touching an existing file, and closing its handle
            // deletes it.
            const HANDLE h =
                CreateFileW(prova.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
            if (h == INVALID_HANDLE_VALUE) {
                return false;
            }
            CloseHandle(h);
            return true;
        }
        atual = windows::PastaDe(atual);
    }
    return false;
}

bool SomenteLeitura(const std::string& pasta) {
    std::wstring atual = windows::Nativo(pasta);
    while (!atual.empty()) {
        while (!atual.empty() && atual.back() == L'\\') {
            atual.pop_back();
        }
        if (GetFileAttributesW(atual.c_str()) != INVALID_FILE_ATTRIBUTES) {
            wchar_t volume[MAX_PATH + 1] = {};
            DWORD marcas = 0;
            // A volume that cannot be queried counts as not read-only.
            return GetVolumePathNameW(atual.c_str(), volume, MAX_PATH + 1) &&
                   GetVolumeInformationW(volume, nullptr, 0, nullptr, nullptr, &marcas, nullptr,
                                         0) &&
                   (marcas & FILE_READ_ONLY_VOLUME) != 0;
        }
        atual = windows::PastaDe(atual);
    }
    return false;
}

bool Administrador() {
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID administradores = nullptr;
    // Two sub-authorities, 32 and 544, make S-1-5-32-544, the built-in administrators group.
    if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0,
                                  0, 0, 0, 0, 0, &administradores)) {
        return false;
    }
    // Without elevation the group is in the token for denying only: not a member.
    BOOL membro = FALSE;
    const bool ok = CheckTokenMembership(nullptr, administradores, &membro) != FALSE;
    FreeSid(administradores);
    return ok && membro != FALSE;
}

}  // namespace sistema
