/*
 * Puts a secret in a file of its own, for a library that takes a file name, and removes it with
 * the object. Cria first clears folders left by ended processes, then creates a new folder under
 * the temporary path and writes the content there with Acesso::SoDoDono. The folder belongs to
 * Dados, so it is removed when the object dies and also when Cria fails after making it.
 */
#include "sistema/CopiaDeSegredo.h"

#include <windows.h>

#include <filesystem>
#include <random>
#include <system_error>

#include "sistema/Gravacao.h"
#include "sistema/windows/Windows.h"

namespace sistema {

// The library opens the file by name with the C runtime, which cannot share
// a file opened for delete-on-close; so a folder of our own, named with the
// process number, that the next run removes when that process has ended.
struct CopiaDeSegredo::Dados {
    std::filesystem::path pasta;
    // The error_code form reports a folder that cannot be removed without throwing, and an empty
    // pasta removes nothing.
    ~Dados() {
        std::error_code erro;
        std::filesystem::remove_all(pasta, erro);
    }
};

namespace {

const std::wstring kPrefixo = L"quadrel-senha-";

bool vivo(DWORD processo) {
    HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processo);
    if (h == nullptr) {
        // Access denied: it runs, under another account.
        return GetLastError() == ERROR_ACCESS_DENIED;
    }
    DWORD codigo = 0;
    const bool rodando = GetExitCodeProcess(h, &codigo) && codigo == STILL_ACTIVE;
    CloseHandle(h);
    return rodando;
}

// The folders of earlier runs that ended without removing theirs.
void varre(const std::filesystem::path& temporaria) {
    std::error_code erro;
    for (std::filesystem::directory_iterator i(temporaria, erro), fim; !erro && i != fim;
         i.increment(erro)) {
        const std::wstring nome = i->path().filename().wstring();
        if (nome.rfind(kPrefixo, 0) != 0) {
            continue;
        }
        // Takes the process number between the prefix and the next hyphen: in
        // quadrel-senha-4812-77 the prefix has 14 characters and the hyphen is at 18, so four
        // characters, 4812, are cut. With no second hyphen the rest of the name is taken.
        const std::wstring numero =
            nome.substr(kPrefixo.size(), nome.find(L'-', kPrefixo.size()) - kPrefixo.size());
        DWORD processo = 0;
        try {
            processo = static_cast<DWORD>(std::stoul(numero));
        } catch (const std::exception&) {
            continue;
        }
        // This process may have other copies in use, so its own folders stay.
        if (processo != GetCurrentProcessId() && !vivo(processo)) {
            std::error_code ignorado;
            std::filesystem::remove_all(i->path(), ignorado);
        }
    }
}

}  // namespace

std::unique_ptr<CopiaDeSegredo> CopiaDeSegredo::Cria(std::string_view conteudo,
                                                     std::string& problema) {
    problema.clear();
    wchar_t buffer[MAX_PATH + 1] = {};
    const DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
    // A result above MAX_PATH is a size needed, not a length.
    if (n == 0 || n > MAX_PATH) {
        problema = "não pôde ser criado: a pasta temporária não foi encontrada";
        return nullptr;
    }
    const std::filesystem::path temporaria(std::wstring(buffer, n));
    varre(temporaria);
    auto dados = std::make_unique<Dados>();
    std::random_device aleatorio;
    for (int tentativa = 0; tentativa < 16 && dados->pasta.empty(); ++tentativa) {
        const std::filesystem::path pasta =
            temporaria / (kPrefixo + std::to_wstring(GetCurrentProcessId()) + L"-" +
                          std::to_wstring(aleatorio() % 1000000));
        // Fails when the name exists, so a folder made by somebody else is not taken over; another
        // number is tried, sixteen times at most.
        if (CreateDirectoryW(pasta.c_str(), nullptr)) {
            dados->pasta = pasta;
        }
    }
    if (dados->pasta.empty()) {
        problema = "não pôde ser criado numa pasta temporária";
        return nullptr;
    }
    std::string caminho = windows::Utf8((dados->pasta / L"sistema_zul.cnf").wstring());
    problema = GravaInteiro(caminho, conteudo, Acesso::SoDoDono);
    if (!problema.empty()) {
        return nullptr;
    }
    return std::unique_ptr<CopiaDeSegredo>(
        new CopiaDeSegredo(std::move(dados), std::move(caminho)));
}

CopiaDeSegredo::CopiaDeSegredo(std::unique_ptr<Dados> dados, std::string caminho)
    : dados_(std::move(dados)), caminho_(std::move(caminho)) {}

CopiaDeSegredo::~CopiaDeSegredo() = default;

}  // namespace sistema
