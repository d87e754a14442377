// The pair's folder and file operations on POSIX systems (the steps are in
// ../Par.cpp): new files created exclusively, never through a symbolic link,
// with the mode of the file they replace; reserves as second links or copies;
// fsync of each file and of the folder; one run per folder through flock.
// Every code is taken from errno right after the call that set it.
#include "sistema/interno/PastaDoPar.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <array>
#include <cerrno>
#include <memory>
#include <string_view>

#include "sistema/Arquivo.h"
#include "sistema/interno/Marca.h"

namespace sistema {

namespace {

using marca::kMarca;
using marca::kTrava;
using par::Falha;

// 0 when the call worked, else the reason it failed.
int codigo(bool feito) { return feito ? 0 : errno; }

// "<folder>/<name>"
std::string em(const std::string& pasta, std::string_view nome) {
    std::string c = pasta;
    if (c.empty() || c.back() != '/') {
        c += '/';
    }
    c += nome;
    return c;
}

// The folder, open for its flushes.
class Diretorio {
  public:
    explicit Diretorio(const std::string& caminho) {
        fd_ = ::open(caminho.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ < 0) {
            throw Falha{0, errno};
        }
    }
    Diretorio(const Diretorio&) = delete;
    Diretorio& operator=(const Diretorio&) = delete;
    ~Diretorio() { ::close(fd_); }

    // The renames reach the disk too. A folder that cannot be synchronised at
    // all (EINVAL) has nothing to flush.
    int sincroniza() const {
        const int erro = codigo(::fsync(fd_) == 0);
        return erro == EINVAL ? 0 : erro;
    }

  private:
    int fd_ = -1;
};

// One run per folder: an exclusive flock on a file of ours, removed when the
// run ends.
class Trinco {
  public:
    explicit Trinco(std::string caminho) : caminho_(std::move(caminho)) {}
    Trinco(const Trinco&) = delete;
    Trinco& operator=(const Trinco&) = delete;
    ~Trinco() {
        if (fd_ >= 0) {
            // Removed while still held, so that a run waiting on this file
            // sees the name gone and takes a new one.
            ::unlink(caminho_.c_str());
            ::close(fd_);
        }
    }

    bool tenta() {
        fd_ = ::open(caminho_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd_ < 0) {
            const int erro = errno;
            struct stat s {};
            // Something else under the lock's name (a link, a folder) is
            // named itself; otherwise the folder refuses the pair's file.
            if (::lstat(caminho_.c_str(), &s) == 0 && !S_ISREG(s.st_mode)) {
                throw Falha{0, erro, kTrava, par::kNaoEhNosso};
            }
            throw Falha{0, erro};
        }
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
            // The run before may have removed the name between our open and
            // our flock, and a third run made a new file under it: what we
            // hold is ours only if it is still the file of that name.
            struct stat aberto {};
            struct stat nome {};
            if (::fstat(fd_, &aberto) != 0) {
                const int erro = errno;
                solta();
                throw Falha{0, erro};
            }
            if (::lstat(caminho_.c_str(), &nome) == 0 && nome.st_dev == aberto.st_dev &&
                nome.st_ino == aberto.st_ino) {
                return true;
            }
        } else if (const int erro = errno; erro != EWOULDBLOCK && erro != EINTR) {
            // A file system without locks: saving goes on as it did before
            // there was a lock.
            return true;
        }
        solta();
        return false;
    }

  private:
    void solta() {
        ::close(fd_);
        fd_ = -1;
    }

    std::string caminho_;
    int fd_ = -1;
};

// A copy of the earlier file (a regular file of its own, not behind a link),
// flushed, with its permissions: 0, or the code.
int copia(const std::string& de, const std::string& para) {
    struct stat atual {};
    if (::lstat(de.c_str(), &atual) != 0) {
        return errno;
    }
    if (!S_ISREG(atual.st_mode)) {
        return EINVAL;
    }
    Arquivo origem = Arquivo::ParaLer(de, true);
    if (!origem.Aberto()) {
        return origem.Erro();
    }
    struct stat s {};
    if (::fstat(static_cast<int>(origem.Nativo()), &s) != 0) {
        return errno;
    }
    Arquivo destino = Arquivo::Novo(para, s.st_mode & 0777);
    if (!destino.Aberto()) {
        return destino.Erro();
    }
    // The umask took bits off: an undo puts the earlier file back as it was.
    ::fchmod(static_cast<int>(destino.Nativo()), s.st_mode & 0777);
    std::array<char, 65536> buf{};
    int erro = 0;
    for (;;) {
        const ssize_t n = ::read(static_cast<int>(origem.Nativo()), buf.data(), buf.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            erro = errno;
            break;
        }
        if (n == 0) {
            if (!destino.Sincroniza() || !destino.Fecha()) {
                erro = destino.Erro();
            }
            break;
        }
        if (!destino.Grava(std::string_view(buf.data(), static_cast<std::size_t>(n)))) {
            erro = destino.Erro();
            break;
        }
    }
    if (erro != 0) {
        // Closed before the removal, as for the new files.
        destino = Arquivo{};
        ::unlink(para.c_str());
    }
    return erro;
}

// The folder and its lock, as the steps in ../Par.cpp use them.
class PastaPosix final : public par::Pasta {
  public:
    explicit PastaPosix(std::string caminho)
        : caminho_(std::move(caminho)), diretorio_(caminho_), trava_(de(kTrava)) {}

    std::string de(std::string_view nome) const { return em(caminho_, nome); }

    bool Trava() override { return trava_.tenta(); }
    bool Existe(std::string_view nome) const override {
        struct stat s {};
        if (::lstat(de(nome).c_str(), &s) == 0) {
            return true;
        }
        if (const int erro = errno; erro != ENOENT) {
            throw Falha{0, erro};
        }
        return false;
    }
    int Apaga(std::string_view nome) const override {
        return codigo(::unlink(de(nome).c_str()) == 0);
    }
    int PoeNoLugar(std::string_view origem, std::string_view para) const override {
        return codigo(::rename(de(origem).c_str(), de(para).c_str()) == 0);
    }
    int MarcaParaDesfazer() const override { return PoeNoLugar(kMarca, marca::kDesfaz); }
    int Sincroniza() const override { return diretorio_.sincroniza(); }
    std::vector<std::string> Nomes() const override;
    std::string LeMarca(const char* nome) const override { return par::LeMarca(de(nome), nome); }
    Arquivo Cria(std::string_view nome, unsigned modo, std::string_view modelo) const override;
    bool TemAnterior(std::string_view nome, int arquivo) const override;
    int Vincula(std::string_view nome, std::string_view reserva) const override {
        return codigo(::link(de(nome).c_str(), de(reserva).c_str()) == 0);
    }
    int Copia(std::string_view nome, std::string_view reserva) const override {
        return copia(de(nome), de(reserva));
    }

  private:
    std::string caminho_;
    Diretorio diretorio_;
    Trinco trava_;  // last: let go before the folder closes
};

// The earlier file's permissions carry over (its own, not those behind a
// symbolic link), never more than rw for all and never setuid, setgid or sticky.
Arquivo PastaPosix::Cria(std::string_view nome, unsigned modo, std::string_view modelo) const {
    Arquivo a = Arquivo::Novo(de(nome), modo);
    struct stat atual {};
    if (a.Aberto() && !modelo.empty() && ::lstat(de(modelo).c_str(), &atual) == 0 &&
        S_ISREG(atual.st_mode)) {
        ::fchmod(static_cast<int>(a.Nativo()), atual.st_mode & 0666);
    }
    return a;
}

bool PastaPosix::TemAnterior(std::string_view nome, int arquivo) const {
    struct stat atual {};
    if (::lstat(de(nome).c_str(), &atual) != 0) {
        if (const int erro = errno; erro != ENOENT) {
            throw Falha{arquivo, erro};
        }
        return false;
    }
    return !S_ISDIR(atual.st_mode);
}

std::vector<std::string> PastaPosix::Nomes() const {
    DIR* d = ::opendir(caminho_.c_str());
    if (d == nullptr) {
        throw Falha{0, errno};
    }
    std::vector<std::string> nomes;
    while (const dirent* e = ::readdir(d)) {
        nomes.emplace_back(e->d_name);
    }
    ::closedir(d);
    return nomes;
}

}  // namespace

bool par::JaExiste(int erro) { return erro == EEXIST; }
bool par::Ausente(int erro) { return erro == ENOENT; }
bool par::CopiaNaoAjuda(int erro) {
    return erro == ENOENT || erro == ENOSPC || erro == EROFS || erro == EIO;
}

std::unique_ptr<par::Pasta> par::Abre(const std::string& caminho) {
    return std::make_unique<PastaPosix>(caminho);
}

}  // namespace sistema
