#include "sistema/Ambiente.h"

#include <windows.h>

#include <cstdlib>
#include <cwchar>
#include <string>

namespace sistema {

std::vector<std::string> LimpaAmbienteDoBanco() {
    std::vector<std::wstring> largos;
    std::vector<std::string> nomes;
    wchar_t* bloco = GetEnvironmentStringsW();
    for (const wchar_t* v = bloco; v != nullptr && *v != L'\0'; v += std::wcslen(v) + 1) {
        // "=C:=C:\..." entries keep the current folder of each drive.
        const wchar_t* igual = std::wcschr(v + 1, L'=');
        const std::wstring nome = igual != nullptr ? std::wstring(v, igual) : std::wstring(v);
        std::string ascii;
        for (const wchar_t c : nome) {
            ascii += c < 128 ? static_cast<char>(c) : '?';
        }
        if (DoBanco(ascii)) {
            largos.push_back(nome);
            nomes.push_back(ascii);
        }
    }
    if (bloco != nullptr) {
        FreeEnvironmentStringsW(bloco);
    }
    for (const std::wstring& nome : largos) {
        // Both copies: the C runtime's, which getenv reads, and the process's.
        _wputenv((nome + L"=").c_str());
        SetEnvironmentVariableW(nome.c_str(), nullptr);
    }
    return nomes;
}

}  // namespace sistema
