/*
 * Wraps one Win32 file handle behind the portable Arquivo class. The static openers return an
 * object holding either a handle or the error code of the failed open, and the other methods work
 * on that handle. A failed system call leaves its code in erro_ and the method returns false or
 * -1. Opening, writing, flushing and closing go through windows::ChamadasAtuais; the remaining
 * operations call the API directly.
 */
#include "sistema/Arquivo.h"

#include <algorithm>
#include <utility>

#include "sistema/windows/Windows.h"

namespace sistema {

namespace {

HANDLE handleDe(std::intptr_t nativo) { return reinterpret_cast<HANDLE>(nativo); }

std::intptr_t nativoDe(HANDLE h) {
    return h == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<std::intptr_t>(h);
}

int ultimoErro() { return static_cast<int>(GetLastError()); }

}  // namespace

void Arquivo::solta(std::intptr_t nativo) { ::CloseHandle(handleDe(nativo)); }

// Returns false so that callers can write "call || falhou()". It has to run right after the failed
// call, before another one changes GetLastError.
bool Arquivo::falhou() {
    erro_ = ultimoErro();
    return false;
}

Arquivo Arquivo::ParaLer(const std::string& caminho, bool semLigacao) {
    // Backup semantics: a folder opens too, and Comum() says what it is;
    // others may go on writing or renaming, as on POSIX systems.
    const HANDLE h = windows::ChamadasAtuais().criaArquivo(
        windows::Nativo(caminho).c_str(), GENERIC_READ,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | (semLigacao ? FILE_FLAG_OPEN_REPARSE_POINT : 0), nullptr);
    return Arquivo(nativoDe(h), h == INVALID_HANDLE_VALUE ? ultimoErro() : 0);
}

// READ_CONTROL lets the caller read the owner and access list from this same handle. Without
// backup semantics a folder fails to open.
Arquivo Arquivo::ParaConferir(const std::string& caminho) {
    const HANDLE h = windows::ChamadasAtuais().criaArquivo(
        windows::Nativo(caminho).c_str(), GENERIC_READ | READ_CONTROL, FILE_SHARE_READ, nullptr,
        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    return Arquivo(nativoDe(h), h == INVALID_HANDLE_VALUE ? ultimoErro() : 0);
}

Arquivo Arquivo::Novo(const std::string& caminho, unsigned /*modo: the folder's ACL rules*/) {
    const std::wstring nome = windows::Nativo(caminho);
    // Names of ours beginning with a dot are hidden here as they are on POSIX.
    const bool oculto = windows::NomeDe(nome).rfind(L'.', 0) == 0;
    // CREATE_NEW fails when the name exists, so an earlier file is not overwritten, and share mode
    // 0 keeps others out until the handle is closed.
    const HANDLE h = windows::ChamadasAtuais().criaArquivo(
        nome.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
        oculto ? FILE_ATTRIBUTE_HIDDEN : FILE_ATTRIBUTE_NORMAL, nullptr);
    return Arquivo(nativoDe(h), h == INVALID_HANDLE_VALUE ? ultimoErro() : 0);
}

bool Arquivo::Ausente() const {
    return !Aberto() && (erro_ == ERROR_FILE_NOT_FOUND || erro_ == ERROR_PATH_NOT_FOUND);
}

// A link is opened as itself here (FILE_FLAG_OPEN_REPARSE_POINT): Comum() refuses it.
bool Arquivo::Ligacao() const { return false; }

std::int64_t Arquivo::Tamanho() {
    LARGE_INTEGER tamanho{};
    if (!GetFileSizeEx(handleDe(nativo_), &tamanho)) {
        falhou();
        return -1;
    }
    return static_cast<std::int64_t>(tamanho.QuadPart);
}

bool Arquivo::Posiciona(std::int64_t onde) {
    LARGE_INTEGER posicao{};
    posicao.QuadPart = static_cast<LONGLONG>(onde);
    return SetFilePointerEx(handleDe(nativo_), posicao, nullptr, FILE_BEGIN) || falhou();
}

bool Arquivo::Comum() {
    BY_HANDLE_FILE_INFORMATION info{};
    // Pipes and consoles stop here, with erro_ left as it was.
    if (GetFileType(handleDe(nativo_)) != FILE_TYPE_DISK) {
        return false;
    }
    if (!GetFileInformationByHandle(handleDe(nativo_), &info)) {
        return falhou();
    }
    return (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

std::ptrdiff_t Arquivo::le(char* destino, std::size_t tamanho) {
    DWORD lidos = 0;
    if (!ReadFile(handleDe(nativo_), destino, static_cast<DWORD>(tamanho), &lidos, nullptr)) {
        falhou();
        return -1;
    }
    // Zero here is the end of the file.
    return static_cast<std::ptrdiff_t>(lidos);
}

bool Arquivo::Grava(std::string_view dados) {
    while (!dados.empty()) {
        // At most 1 MiB per call: 2.5 MiB go as 1, 1 and 0.5 when each write is complete. A short
        // write moves dados on by just what was written.
        const auto bloco = static_cast<DWORD>(std::min<std::size_t>(dados.size(), 1 << 20));
        DWORD escritos = 0;
        if (!windows::ChamadasAtuais().grava(handleDe(nativo_), dados.data(), bloco, &escritos,
                                             nullptr)) {
            return falhou();
        }
        // Success with nothing written would repeat this loop forever, so it becomes an error.
        if (escritos == 0) {
            erro_ = ERROR_WRITE_FAULT;
            return false;
        }
        dados.remove_prefix(escritos);
    }
    return true;
}

bool Arquivo::Sincroniza() {
    return windows::ChamadasAtuais().descarrega(handleDe(nativo_)) || falhou();
}

bool Arquivo::Fecha() {
    // nativo_ becomes -1 before the close, so the object cannot close the same handle again.
    const HANDLE h = handleDe(std::exchange(nativo_, -1));
    // The handle is gone even when closing reports an error: never retried.
    return windows::ChamadasAtuais().fecha(h) || falhou();
}

}  // namespace sistema
