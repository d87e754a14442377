/*
 * Wraps a POSIX descriptor for reading, writing and checking files. The opening functions store
 * either the descriptor or the errno of the failed open; later operations signal failure by their
 * result and leave its code in erro_. Success does not reset erro_, so read it only right after a
 * failure.
 */
#include "sistema/Arquivo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace sistema {

namespace {
int fdDe(std::intptr_t nativo) { return static_cast<int>(nativo); }
}  // namespace

void Arquivo::solta(std::intptr_t nativo) { ::close(fdDe(nativo)); }

// Call it right after the failing system call, before anything else changes errno. It returns
// false so that callers can end with "|| falhou()".
bool Arquivo::falhou() {
    erro_ = errno;
    return false;
}

Arquivo Arquivo::ParaLer(const std::string& caminho, bool semLigacao) {
    // O_NONBLOCK: opening a FIFO or a device must not hang the program.
    const int fd = ::open(caminho.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK |
                                               (semLigacao ? O_NOFOLLOW : 0));
    return Arquivo(fd, fd < 0 ? errno : 0);
}

Arquivo Arquivo::ParaConferir(const std::string& caminho) { return ParaLer(caminho); }

// With O_EXCL a name already taken fails with EEXIST, so an existing file is never overwritten.
// The umask still trims modo.
Arquivo Arquivo::Novo(const std::string& caminho, unsigned modo) {
    const int fd = ::open(caminho.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                          static_cast<mode_t>(modo));
    return Arquivo(fd, fd < 0 ? errno : 0);
}

bool Arquivo::Ausente() const { return !Aberto() && erro_ == ENOENT; }

// O_NOFOLLOW on a link: ELOOP on Linux, EMLINK on the BSDs.
bool Arquivo::Ligacao() const { return !Aberto() && (erro_ == ELOOP || erro_ == EMLINK); }

std::int64_t Arquivo::Tamanho() {
    struct stat info {};
    if (::fstat(fdDe(nativo_), &info) != 0) {
        falhou();
        return -1;
    }
    return static_cast<std::int64_t>(info.st_size);
}

bool Arquivo::Posiciona(std::int64_t onde) {
    return ::lseek(fdDe(nativo_), static_cast<off_t>(onde), SEEK_SET) >= 0 || falhou();
}

// False means either not a regular file or a failed fstat; only the second sets erro_.
bool Arquivo::Comum() {
    struct stat info {};
    if (::fstat(fdDe(nativo_), &info) != 0) {
        return falhou();
    }
    return S_ISREG(info.st_mode);
}

// Returns 0 at the end of the file and may return fewer bytes than asked for.
std::ptrdiff_t Arquivo::le(char* destino, std::size_t tamanho) {
    for (;;) {
        const ssize_t n = ::read(fdDe(nativo_), destino, tamanho);
        if (n >= 0) {
            return n;
        }
        if (errno != EINTR) {
            falhou();
            return -1;
        }
    }
}

bool Arquivo::Grava(std::string_view dados) {
    // write may take only part: of 10 bytes with n = 4, the other 6 go in the next turn.
    while (!dados.empty()) {
        const ssize_t n = ::write(fdDe(nativo_), dados.data(), dados.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return falhou();
        }
        // Without this a write that takes nothing would loop forever.
        if (n == 0) {
            erro_ = EIO;
            return false;
        }
        dados.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool Arquivo::Sincroniza() { return ::fsync(fdDe(nativo_)) == 0 || falhou(); }

bool Arquivo::Fecha() {
    const int fd = fdDe(std::exchange(nativo_, -1));
    // The descriptor is gone even when close reports an error: never retried.
    return ::close(fd) == 0 || falhou();
}

}  // namespace sistema
