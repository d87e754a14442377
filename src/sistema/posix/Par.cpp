// The pair's folder and file operations on POSIX systems (the steps are in
// ../Par.cpp): new files created exclusively, never through a symbolic link,
// with the mode of the file they replace; reserves as second links; fsync of
// each file and of the folder; one run per folder through flock.
#include "sistema/Par.h"
#include "sistema/PastaDoPar.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <array>
#include <cerrno>
#include <memory>
#include <string_view>
#include <thread>

#include "sistema/Arquivo.h"
#include "sistema/Erros.h"
#include "sistema/Marca.h"

namespace sistema {

namespace {

using marca::Item;
using marca::kAntigo;
using marca::kMarca;
using marca::kNovo;
using marca::kTrava;

using par::Falha;

[[noreturn]] void falha(int arquivo, int erro = errno) { throw Falha{arquivo, erro}; }

// "<folder>/<name>"
std::string em(const std::string& pasta, std::string_view nome) {
    std::string c = pasta;
    if (c.empty() || c.back() != '/') {
        c += '/';
    }
    c += nome;
    return c;
}

bool existe(const std::string& caminho, int arquivo) {
    struct stat s {};
    if (::lstat(caminho.c_str(), &s) == 0) {
        return true;
    }
    if (errno != ENOENT) {
        falha(arquivo);
    }
    return false;
}

void remove(const std::string& caminho, int arquivo) {
    if (::unlink(caminho.c_str()) != 0 && errno != ENOENT) {
        falha(arquivo);
    }
}

// The folder, open for its flushes.
class Diretorio {
  public:
    explicit Diretorio(const std::string& caminho) {
        fd_ = ::open(caminho.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ < 0) {
            falha(0);
        }
    }
    Diretorio(const Diretorio&) = delete;
    Diretorio& operator=(const Diretorio&) = delete;
    ~Diretorio() { ::close(fd_); }

    // The renames reach the disk too. A folder that cannot be synchronised at
    // all (EINVAL) has nothing to flush.
    bool sincroniza() const { return ::fsync(fd_) == 0 || errno == EINVAL; }

  private:
    int fd_ = -1;
};

// One run per folder: an exclusive flock on a file of ours, removed when the
// run ends. A run that got the lock on a name already removed tries again.
class Trava {
  public:
    Trava(std::string caminho, std::chrono::milliseconds espera) : caminho_(std::move(caminho)) {
        const auto limite = std::chrono::steady_clock::now() + espera;
        for (;;) {
            fd_ = ::open(caminho_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd_ < 0) {
                const int erro = errno;
                struct stat s {};
                // Something else under the lock's name (a link, a folder) is
                // named itself; otherwise the folder refuses the pair's file.
                if (::lstat(caminho_.c_str(), &s) == 0 && !S_ISREG(s.st_mode)) {
                    throw Falha{0, erro, kTrava, par::kNaoEhNosso};
                }
                falha(0, erro);
            }
            if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
                struct stat aberto {};
                struct stat nome {};
                if (::fstat(fd_, &aberto) != 0) {
                    const int erro = errno;
                    ::close(fd_);
                    falha(0, erro);
                }
                if (::lstat(caminho_.c_str(), &nome) == 0 && nome.st_dev == aberto.st_dev &&
                    nome.st_ino == aberto.st_ino) {
                    return;
                }
            } else if (errno != EWOULDBLOCK && errno != EINTR) {
                // A file system without locks: saving goes on as it did
                // before there was a lock.
                return;
            }
            ::close(fd_);
            fd_ = -1;
            if (std::chrono::steady_clock::now() >= limite) {
                throw ErroPar(0, kPastaOcupada, true);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    Trava(const Trava&) = delete;
    Trava& operator=(const Trava&) = delete;
    ~Trava() {
        // Removed while still held, so that a run waiting on this file sees
        // the name gone and takes a new one.
        ::unlink(caminho_.c_str());
        ::close(fd_);
    }

  private:
    std::string caminho_;
    int fd_ = -1;
};

// The folder and its lock, as the steps in ../Par.cpp use them.
class PastaPosix final : public par::Pasta {
  public:
    PastaPosix(std::string caminho, std::chrono::milliseconds espera)
        : caminho_(std::move(caminho)), diretorio_(caminho_), trava_(de(kTrava), espera) {}

    std::string de(std::string_view nome) const { return em(caminho_, nome); }
    bool sincroniza() const { return diretorio_.sincroniza(); }

    [[noreturn]] void Falhou(int arquivo) const override { falha(arquivo); }
    bool Existe(std::string_view nome) const override { return existe(de(nome), 0); }
    void Remove(std::string_view nome, int arquivo) const override { remove(de(nome), arquivo); }
    bool PoeNoLugar(std::string_view origem, std::string_view para) const override {
        return ::rename(de(origem).c_str(), de(para).c_str()) == 0;
    }
    bool Sincroniza() const override { return sincroniza(); }
    std::vector<std::string> Nomes() const override;
    std::string LeMarca(const char* nome) const override { return par::LeMarca(de(nome), nome); }
    std::string GravaNovo(const std::string& nome, const std::vector<std::string>& linhas,
                          int arquivo) const override;
    std::string Reserva(const std::string& nome, int arquivo) const override;
    void EscreveMarca(const std::array<Item, 2>& itens) const override;
    bool MarcaParaDesfazer() const override {
        return ::rename(de(kMarca).c_str(), de(marca::kDesfaz).c_str()) == 0;
    }

  private:
    std::string caminho_;
    Diretorio diretorio_;
    Trava trava_;  // last: let go before the folder closes
};

// A fresh hidden name that `cria` could make: an existing file is never touched.
template <typename Cria>
std::string livre(const std::string& nome, std::string_view papel, int arquivo, Cria cria) {
    for (int tentativa = 0; tentativa < 100; ++tentativa) {
        std::string n = marca::Sorteia(nome, papel);
        if (cria(n)) {
            return n;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    falha(arquivo);
}

// The new contents, flushed and closed, with the earlier file's permissions
// (its own, not those behind a symbolic link), never more than rw for all and
// never setuid, setgid or sticky.
std::string PastaPosix::GravaNovo(const std::string& nome, const std::vector<std::string>& linhas,
                                  int arquivo) const {
    const PastaPosix& pasta = *this;
    Arquivo a;
    std::string n = livre(nome, kNovo, arquivo, [&](const std::string& c) {
        a = Arquivo::Novo(pasta.de(c), 0666);
        errno = a.Erro();
        return a.Aberto();
    });
    struct stat atual {};
    if (::lstat(pasta.de(nome).c_str(), &atual) == 0 && S_ISREG(atual.st_mode)) {
        ::fchmod(static_cast<int>(a.Nativo()), atual.st_mode & 0666);
    }
    if (!par::GravaLinhas(a, linhas) || !a.Sincroniza() || !a.Fecha()) {
        const int erro = a.Erro();
        // Closed first: a FUSE file system keeps a file removed while open
        // under a hidden name of its own.
        if (a.Aberto()) {
            a.Fecha();
        }
        ::unlink(pasta.de(n).c_str());
        falha(arquivo, erro);
    }
    return n;
}

// A copy of the earlier file, for file systems without links.
bool copia(const std::string& de, const std::string& para) {
    Arquivo origem = Arquivo::ParaLer(de, true);
    struct stat s {};
    if (!origem.Aberto() || ::fstat(static_cast<int>(origem.Nativo()), &s) != 0) {
        errno = origem.Erro() != 0 ? origem.Erro() : errno;
        return false;
    }
    Arquivo destino = Arquivo::Novo(para, s.st_mode & 0777);
    if (!destino.Aberto()) {
        errno = destino.Erro();
        return false;
    }
    // The umask took bits off: an undo puts the earlier file back as it was.
    ::fchmod(static_cast<int>(destino.Nativo()), s.st_mode & 0777);
    std::array<char, 65536> buf{};
    for (;;) {
        const ssize_t n = ::read(static_cast<int>(origem.Nativo()), buf.data(), buf.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 ||
            (n > 0 && !destino.Grava(std::string_view(buf.data(), static_cast<std::size_t>(n))))) {
            const int erro = n < 0 ? errno : destino.Erro();
            destino.Fecha();
            ::unlink(para.c_str());
            errno = erro;
            return false;
        }
        if (n == 0) {
            break;
        }
    }
    if (!destino.Sincroniza() || !destino.Fecha()) {
        const int erro = destino.Erro();
        if (destino.Aberto()) {
            destino.Fecha();
        }
        ::unlink(para.c_str());
        errno = erro;
        return false;
    }
    return true;
}

// The earlier file kept under a reserve name; empty when there is none.
std::string reserva(const PastaPosix& pasta, const std::string& nome, int arquivo) {
    const std::string alvo = pasta.de(nome);
    struct stat atual {};
    if (::lstat(alvo.c_str(), &atual) != 0) {
        if (errno != ENOENT) {
            falha(arquivo);
        }
        return {};
    }
    if (S_ISDIR(atual.st_mode)) {
        return {};  // its rename fails before anything changes
    }
    // A second link costs no space and leaves the name in place.
    return livre(nome, kAntigo, arquivo, [&](const std::string& c) {
        return ::link(alvo.c_str(), pasta.de(c).c_str()) == 0;
    });
}

// As reserva, copying where links are refused (FAT, exFAT, some network
// shares): the earlier name never goes away.
std::string PastaPosix::Reserva(const std::string& nome, int arquivo) const {
    const PastaPosix& pasta = *this;
    try {
        return reserva(pasta, nome, arquivo);
    } catch (const Falha& f) {
        if (f.erro == ENOENT || f.erro == ENOSPC || f.erro == EROFS || f.erro == EIO) {
            throw;
        }
    }
    const std::string alvo = pasta.de(nome);
    struct stat atual {};
    if (::lstat(alvo.c_str(), &atual) != 0) {
        falha(arquivo);
    }
    if (!S_ISREG(atual.st_mode)) {
        falha(arquivo, EINVAL);
    }
    return livre(nome, kAntigo, arquivo,
                 [&](const std::string& c) { return copia(alvo, pasta.de(c)); });
}

void PastaPosix::EscreveMarca(const std::array<Item, 2>& itens) const {
    const PastaPosix& pasta = *this;
    Arquivo m = Arquivo::Novo(pasta.de(kMarca), 0600);
    if (!m.Aberto() || !m.Grava(marca::Texto(itens)) || !m.Sincroniza() || !m.Fecha()) {
        const int erro = m.Erro();
        if (m.Aberto()) {
            m.Fecha();  // before the removal, as for the new files
        }
        ::unlink(pasta.de(kMarca).c_str());
        falha(1, erro);
    }
    if (!pasta.sincroniza()) {
        const int erro = errno;
        ::unlink(pasta.de(kMarca).c_str());
        falha(1, erro);
    }
}

std::vector<std::string> PastaPosix::Nomes() const {
    DIR* d = ::opendir(caminho_.c_str());
    if (d == nullptr) {
        falha(0);
    }
    std::vector<std::string> nomes;
    while (const dirent* e = ::readdir(d)) {
        nomes.emplace_back(e->d_name);
    }
    ::closedir(d);
    return nomes;
}

}  // namespace

std::unique_ptr<par::Pasta> par::Abre(const std::string& caminho,
                                      std::chrono::milliseconds espera) {
    return std::make_unique<PastaPosix>(caminho, espera);
}

}  // namespace sistema
