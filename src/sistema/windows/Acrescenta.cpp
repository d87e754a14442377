/*
 * Appends one line to a file that several processes may share. Acrescenta creates the folder and
 * the file when missing, turns away links and anything not on disk, and waits for an exclusive
 * lock. Only then does it look at the size and the last byte, because they decide what must
 * precede the line and another appender could change them. The result is 0, a system error code,
 * or one of kNaoComum, kLigacao and kOcupado.
 */
#include "sistema/Acrescenta.h"

#include <shlobj.h>

#include <filesystem>
#include <system_error>
#include <thread>

#include "sistema/windows/Windows.h"

namespace sistema {

namespace {

// Closes the handle however the append ends.
struct Alca {
    HANDLE h;
    ~Alca() {
        if (h != INVALID_HANDLE_VALUE) {
            CloseHandle(h);
        }
    }
};

// In a return statement this is evaluated before Alca's destructor, so CloseHandle cannot replace
// the code.
int erro() { return static_cast<int>(GetLastError()); }

// The lock is a byte far beyond any record's end: it keeps other appenders
// out and never bars a reader from the lines.
OVERLAPPED lugarDaTrava() {
    // Together the halves make offset 0x7FFFFFFF00000000; Windows allows locking a range past the
    // end of the file.
    OVERLAPPED o{};
    o.Offset = 0;
    o.OffsetHigh = 0x7FFFFFFF;
    return o;
}

}  // namespace

std::string Conta() {
    // 256 characters is the longest user name Windows allows, plus the terminator.
    wchar_t nome[257];
    DWORD n = 257;
    return GetUserNameW(nome, &n) ? windows::Utf8(nome) : std::string();
}

int Acrescenta(const std::string& arquivo, std::string_view cabecalho, std::string_view linha,
               std::chrono::milliseconds espera) {
    const std::wstring nome = windows::Nativo(arquivo);
    std::error_code falha;
    const std::filesystem::path caminho(nome);
    if (caminho.has_parent_path()) {
        std::filesystem::create_directories(caminho.parent_path(), falha);
        if (falha) {
            return falha.value();
        }
    }
    // FILE_APPEND_DATA without the general write right puts each write at the current end of the
    // file; the read right serves the last-byte check. The reparse flag opens a link itself
    // instead of its target, which lets the attribute test below see it.
    Alca a{CreateFileW(nome.c_str(), GENERIC_READ | FILE_APPEND_DATA,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)};
    if (a.h == INVALID_HANDLE_VALUE) {
        return erro();
    }
    if (GetFileType(a.h) != FILE_TYPE_DISK) {
        return kNaoComum;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(a.h, &info)) {
        return erro();
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return kLigacao;
    }
    OVERLAPPED trava = lugarDaTrava();
    const auto limite = std::chrono::steady_clock::now() + espera;
    // Fails at once rather than blocking, so that the time limit can be kept. The limit is tested
    // after a failed try, so even an espera of zero gets one attempt.
    while (!LockFileEx(a.h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &trava)) {
        if (GetLastError() != ERROR_LOCK_VIOLATION && GetLastError() != ERROR_IO_PENDING) {
            break;  // a file system without locks
        }
        if (std::chrono::steady_clock::now() >= limite) {
            return kOcupado;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        trava = lugarDaTrava();
    }
    LARGE_INTEGER tamanho{};
    if (!GetFileSizeEx(a.h, &tamanho)) {
        return erro();
    }
    std::string_view antes;
    // An empty file gets the header, whether it was just created or left empty earlier.
    if (tamanho.QuadPart == 0) {
        antes = cabecalho;
    } else {
        OVERLAPPED onde{};
        const auto ultimoByte = static_cast<ULONGLONG>(tamanho.QuadPart - 1);
        // The 64-bit position is split in two: a size of 0x100000001 gives Offset 0 and OffsetHigh
        // 1.
        onde.Offset = static_cast<DWORD>(ultimoByte & 0xFFFFFFFFu);
        onde.OffsetHigh = static_cast<DWORD>(ultimoByte >> 32);
        char ultimo = '\n';
        DWORD lidos = 0;
        if (!ReadFile(a.h, &ultimo, 1, &lidos, &onde) || lidos != 1) {
            return lidos != 1 ? ERROR_READ_FAULT : erro();
        }
        if (ultimo == '\r') {
            antes = "\n";  // cut between the two ends of a line
        } else if (ultimo != '\n') {
            // The last record was cut short; ending its line keeps the new one from being glued to
            // it.
            antes = "\r\n";
        }
    }
    // Joined first so that prefix and line go out in a single write.
    std::string dados;
    dados.reserve(antes.size() + linha.size());
    dados.append(antes).append(linha);
    DWORD escritos = 0;
    if (!WriteFile(a.h, dados.data(), static_cast<DWORD>(dados.size()), &escritos, nullptr)) {
        return erro();
    }
    if (escritos != dados.size()) {
        return ERROR_WRITE_FAULT;
    }
    if (!FlushFileBuffers(a.h)) {
        return erro();
    }
    // Unlocked only after the flush, and with the same range that was locked. The early returns
    // above leave the release to the closing of the handle.
    trava = lugarDaTrava();
    UnlockFileEx(a.h, 0, 1, 0, &trava);
    const HANDLE h = a.h;
    // Taken from Alca so that the handle is not closed twice and the result of CloseHandle can be
    // returned.
    a.h = INVALID_HANDLE_VALUE;
    return CloseHandle(h) ? 0 : erro();
}

}  // namespace sistema
