/*
 * Holds content in a file with no name and exposes it as a /proc/self/fd path, so that it can be
 * read by path without an entry in any folder. Cria makes the file, restricts it, fills it, seals
 * it and checks the path, in that order, since a sealed file takes no more writes. The object owns
 * the descriptor, and the path is good only while the object lives.
 */
#include "sistema/CopiaDeSegredo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/mman.h>
#endif

#include <cerrno>
#include <cstdlib>

#include "sistema/Erros.h"

namespace sistema {

struct CopiaDeSegredo::Dados {
    int fd = -1;
    ~Dados() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

namespace {

// A file with no name: memory first; O_TMPFILE where memfd is missing.
int semNome(int& erro) {
#if defined(__linux__)
    // MFD_ALLOW_SEALING is what lets Cria add its seals later; without it the kernel refuses them.
    const int memoria = ::memfd_create("quadrel-senha", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (memoria >= 0) {
        return memoria;
    }
    erro = errno;
#if defined(O_TMPFILE)
    const char* tmp = std::getenv("TMPDIR");
    // Only an absolute TMPDIR counts; unset, empty or relative, it gives way to /tmp.
    const std::string pasta = tmp != nullptr && *tmp == '/' ? tmp : "/tmp";
    const int anonimo = ::open(pasta.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (anonimo >= 0) {
        return anonimo;
    }
    erro = errno;
#endif
#else
    erro = ENOSYS;
#endif
    return -1;
}

}  // namespace

std::unique_ptr<CopiaDeSegredo> CopiaDeSegredo::Cria(std::string_view conteudo,
                                                     std::string& problema) {
    problema.clear();
    auto dados = std::make_unique<Dados>();
    int erro = 0;
    dados->fd = semNome(erro);
    // Every failure after this point returns null, and the destructor of Dados closes the
    // descriptor.
    const auto falha = [&](const char* passo, int e) {
        problema = std::string("não pôde ser criado na memória (") + passo +
                   "): " + sistema::erros::Descricao(e);
        return nullptr;
    };
    if (dados->fd < 0) {
        return falha("criação", erro);
    }
    // The account's only, as the checks of a password file ask.
    if (::fchmod(dados->fd, 0600) != 0) {
        return falha("permissões", errno);
    }
    // feito counts the bytes already written, so a partial write resumes where it stopped. Empty
    // content skips the loop and leaves an empty file.
    for (std::size_t feito = 0; feito < conteudo.size();) {
        const ssize_t n = ::write(dados->fd, conteudo.data() + feito, conteudo.size() - feito);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return falha("escrita", n < 0 ? errno : EIO);
        }
        feito += static_cast<std::size_t>(n);
    }
#if defined(__linux__)
    // What was checked is what the library reads: no more changes.
    ::fcntl(dados->fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
#endif
    std::string caminho = "/proc/self/fd/" + std::to_string(dados->fd);
    struct stat viaProc {};
    struct stat proprio {};
    // Matching device and inode prove that the path leads to this very file; where /proc is not
    // mounted the copy is of no use and creation fails.
    if (::stat(caminho.c_str(), &viaProc) != 0 || ::fstat(dados->fd, &proprio) != 0 ||
        viaProc.st_ino != proprio.st_ino || viaProc.st_dev != proprio.st_dev) {
        return falha("/proc", errno != 0 ? errno : ENOENT);
    }
    return std::unique_ptr<CopiaDeSegredo>(
        new CopiaDeSegredo(std::move(dados), std::move(caminho)));
}

CopiaDeSegredo::CopiaDeSegredo(std::unique_ptr<Dados> dados, std::string caminho)
    : dados_(std::move(dados)), caminho_(std::move(caminho)) {}

CopiaDeSegredo::~CopiaDeSegredo() = default;

}  // namespace sistema
