/*
 * Builds the fixed folder texts and the real folders behind them. Paths come from the shell and go
 * through windows::Utf8, so callers get UTF-8 ending in a backslash. The record folder depends on
 * the account of the running process, which comoSistema reads from its SID.
 */
#include "sistema/Pastas.h"

#include <shlobj.h>

#include "sistema/windows/Windows.h"

namespace sistema {

const char* const kPastasDeConfiguracaoTexto = "%APPDATA%\\Quadrel\\ e em %PROGRAMDATA%\\Quadrel\\";
const char* const kSenhaPrivadaTexto = "acesso só do usuário, do SYSTEM e dos Administradores";
const char* const kPastaDoUsuarioTexto = "%APPDATA%\\Quadrel\\";
const char* const kPastaDaMaquinaTexto = "%PROGRAMDATA%\\Quadrel\\";

namespace {

// A known folder of the shell (they follow redirection, unlike the
// environment), with Quadrel\ added.
std::string conhecida(REFKNOWNFOLDERID id) {
    wchar_t* caminho = nullptr;
    std::string out;
    if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &caminho))) {
        out = windows::Utf8(caminho);
    }
    // Freed on success and failure alike; a null pointer is accepted.
    CoTaskMemFree(caminho);
    if (!out.empty() && out.back() != '\\') {
        out += '\\';
    }
    return out + "Quadrel\\";
}

// An unreadable token gives an empty SID, which counts as not being SYSTEM.
bool comoSistema() {
    std::vector<BYTE> sid = windows::UsuarioAtual();
    return !sid.empty() && IsWellKnownSid(reinterpret_cast<PSID>(sid.data()), WinLocalSystemSid);
}

}  // namespace

std::vector<std::string> PastasDeConfiguracao() {
    return {conhecida(FOLDERID_RoamingAppData), conhecida(FOLDERID_ProgramData)};
}

std::string PastaDoRegistroDaMaquina() { return conhecida(FOLDERID_ProgramData); }

std::string PastaDoRegistro() {
    // The scheduled task runs as SYSTEM: the machine's record.
    return conhecida(comoSistema() ? FOLDERID_ProgramData : FOLDERID_LocalAppData);
}

}  // namespace sistema
