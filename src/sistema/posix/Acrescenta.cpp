/*
 * Appends one record to a shared text file and finds the name of the account running the program.
 * The append creates the folder, opens the file and refuses what is not a regular file, then takes
 * an flock, and only then looks at the size and last byte to choose what goes before the record.
 * The descriptor's owner closes it on the early returns, which also drops the lock.
 */
#include "sistema/Acrescenta.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

namespace sistema {

namespace {

// Closes the descriptor however the append ends.
struct Descritor {
    int fd;
    ~Descritor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

// Returns 0 or the errno of the failed write. A short write goes on from the first byte not taken;
// a write of zero bytes becomes EIO, or the loop would never end.
int escreve(int fd, std::string_view dados) {
    while (!dados.empty()) {
        const ssize_t n = ::write(fd, dados.data(), dados.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (n == 0) {
            return EIO;
        }
        dados.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

}  // namespace

std::string Conta() {
    std::array<char, 4096> buf{};
    passwd pw{};
    passwd* achado = nullptr;
    if (getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &achado) == 0 && achado != nullptr &&
        achado->pw_name != nullptr) {
        return achado->pw_name;
    }
    // No passwd entry for the effective user: its number in decimal stands in for the name.
    return std::to_string(::geteuid());
}

int Acrescenta(const std::string& arquivo, std::string_view cabecalho, std::string_view linha,
               std::chrono::milliseconds espera) {
    std::error_code erro;
    const std::filesystem::path caminho(arquivo);
    if (caminho.has_parent_path()) {
        std::filesystem::create_directories(caminho.parent_path(), erro);
        if (erro) {
            return erro.value();
        }
    }
    // O_NONBLOCK: a FIFO or a device at the path must not hang the run's end.
    Descritor d{::open(arquivo.c_str(),
                       O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY,
                       0644)};
    if (d.fd < 0) {
        if (errno == ELOOP || errno == EMLINK) {
            return kLigacao;
        }
        return errno == EISDIR ? kNaoComum : errno;
    }
    // Checked on the descriptor, not the path, so the file examined is the one written.
    struct stat info {};
    if (::fstat(d.fd, &info) != 0) {
        return errno;
    }
    if (!S_ISREG(info.st_mode)) {
        return kNaoComum;
    }
    // LOCK_NB with a retry every 20 ms keeps the wait bounded, which a blocking flock would not;
    // with a zero wait there is still one attempt.
    const auto limite = std::chrono::steady_clock::now() + espera;
    while (::flock(d.fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) {
            // A file system without locks: one write of a line is the best there is.
            break;
        }
        if (std::chrono::steady_clock::now() >= limite) {
            return kOcupado;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Under the lock: the size and the last byte are no other run's half.
    if (::fstat(d.fd, &info) != 0) {
        return errno;
    }
    std::string_view antes;
    // Decided under the lock, so of two runs that find the file empty only the first writes the
    // header.
    if (info.st_size == 0) {
        antes = cabecalho;
    } else {
        char ultimo = '\n';
        if (::pread(d.fd, &ultimo, 1, info.st_size - 1) != 1) {
            return errno != 0 ? errno : EIO;
        }
        // A file ending in "abc\r" gets only "\n", one ending in "abc" gets "\r\n", and a whole
        // last line gets nothing.
        if (ultimo == '\r') {
            antes = "\n";  // cut between the two ends of a line
        } else if (ultimo != '\n') {
            antes = "\r\n";
        }
    }
    std::string dados;
    dados.reserve(antes.size() + linha.size());
    dados.append(antes).append(linha);
    if (const int e = escreve(d.fd, dados); e != 0) {
        return e;
    }
    if (::fsync(d.fd) != 0) {
        return errno;
    }
    // Given up by the owner first, so the descriptor is not closed twice and the error of this
    // close can be returned.
    const int fd = d.fd;
    d.fd = -1;
    return ::close(fd) == 0 ? 0 : errno;
}

}  // namespace sistema
