// The pair on POSIX systems. The order of a save, under the folder's lock:
//   1. what an earlier run left is finished or undone (its marker), and every
//      hidden file of ours is removed;
//   2. each new file under a fresh hidden name, flushed to the disk, with the
//      mode of the file it replaces;
//   3. each earlier file kept under a reserve name: a second link, or a copy
//      where the file system has no links (FAT, exFAT);
//   4. the marker, naming the files of 2 and 3, flushed with the folder;
//   5. the renames, the folder flushed;
//   6. the marker and the reserves removed.
// A failure in 5 renames the marker to the undo marker and puts the earlier
// files back. A crash in 5 or 6 leaves the marker: the next run renames what
// is left over its target (a whole new pair), or with the undo marker puts the
// reserves back (a whole earlier pair).
#include "sistema/Par.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <array>
#include <cerrno>
#include <string_view>
#include <thread>

#include "sistema/Arquivo.h"
#include "sistema/Erros.h"
#include "sistema/Marca.h"

namespace sistema {

namespace {

using marca::Item;
using marca::kAntigo;
using marca::kDesfaz;
using marca::kMarca;
using marca::kNovo;
using marca::kTrava;

// The file a failure names and the system's error number.
struct Falha {
    int arquivo;
    int erro;
};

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

// The folder, open for its flushes and its lock.
class Pasta {
  public:
    explicit Pasta(std::string caminho) : caminho_(std::move(caminho)) {
        fd_ = ::open(caminho_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ < 0) {
            falha(0);
        }
    }
    Pasta(const Pasta&) = delete;
    Pasta& operator=(const Pasta&) = delete;
    ~Pasta() { ::close(fd_); }

    const std::string& caminho() const { return caminho_; }
    std::string de(std::string_view nome) const { return em(caminho_, nome); }

    // The renames reach the disk too. A folder that cannot be synchronised at
    // all (EINVAL) has nothing to flush.
    bool sincroniza() const { return ::fsync(fd_) == 0 || errno == EINVAL; }

  private:
    std::string caminho_;
    int fd_ = -1;
};

// One run per folder: an exclusive flock on a file of ours, removed when the
// run ends. A run that got the lock on a name already removed tries again.
class Trava {
  public:
    Trava(const Pasta& pasta, std::chrono::milliseconds espera) : caminho_(pasta.de(kTrava)) {
        const auto limite = std::chrono::steady_clock::now() + espera;
        for (;;) {
            fd_ = ::open(caminho_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd_ < 0) {
                falha(0);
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

std::string leArquivo(const std::string& caminho) {
    Arquivo a = Arquivo::ParaLer(caminho, true);
    std::string texto;
    bool cortado = false;
    if (!a.Aberto() || !a.Comum() || !a.LeTudo(texto, 4096, cortado) || cortado) {
        return {};
    }
    return texto;
}

// The files of one run: its new files and reserves that are still there.
void limpa(const Pasta& pasta, const std::array<Item, 2>& itens, int arquivo) {
    for (const Item& i : itens) {
        for (const std::string* n : {&i.novo, &i.reserva}) {
            if (!n->empty()) {
                remove(pasta.de(*n), arquivo);
            }
        }
    }
}

// Finishes (marker) or undoes (undo marker) an interrupted replacement and
// removes the files the marker names, then the marker. With `varre`, every
// other hidden file of ours in the folder goes too: only earlier runs can
// have left them, since this run holds the folder's lock.
void recupera(const Pasta& pasta, bool varre) {
    bool mudou = false;
    for (const char* qual : {kMarca, kDesfaz}) {
        const std::string caminho = pasta.de(qual);
        if (!existe(caminho, 0)) {
            continue;
        }
        mudou = true;
        std::array<Item, 2> itens;
        if (marca::Le(leArquivo(caminho), itens)) {
            const bool desfaz = qual == kDesfaz;
            std::array<bool, 2> instalado{};
            for (std::size_t i = 0; i < 2; ++i) {
                instalado[i] = !existe(pasta.de(itens[i].novo), 0);
            }
            // Nothing was renamed yet: the earlier pair is whole as it stands.
            if (instalado[0] || instalado[1]) {
                for (std::size_t i = 0; i < 2; ++i) {
                    const Item& item = itens[i];
                    if (!desfaz && !instalado[i]) {
                        if (::rename(pasta.de(item.novo).c_str(), pasta.de(item.nome).c_str()) !=
                            0) {
                            falha(0);
                        }
                    } else if (desfaz && instalado[i]) {
                        if (item.reserva.empty()) {
                            remove(pasta.de(item.nome), 0);
                        } else if (existe(pasta.de(item.reserva), 0) &&
                                   ::rename(pasta.de(item.reserva).c_str(),
                                            pasta.de(item.nome).c_str()) != 0) {
                            falha(0);
                        }
                    }
                }
                pasta.sincroniza();
            }
            // The marker goes first: without it the files left are plain
            // leftovers, removed by name pattern.
            remove(caminho, 0);
            limpa(pasta, itens, 0);
        } else {
            remove(caminho, 0);
        }
    }
    if (varre) {
        DIR* d = ::opendir(pasta.caminho().c_str());
        if (d == nullptr) {
            falha(0);
        }
        std::vector<std::string> nossos;
        while (const dirent* e = ::readdir(d)) {
            const std::string_view n(e->d_name);
            if (marca::Nosso(n, kNovo) || marca::Nosso(n, kAntigo)) {
                nossos.emplace_back(n);
            }
        }
        ::closedir(d);
        for (const std::string& n : nossos) {
            remove(pasta.de(n), 0);
        }
        mudou = mudou || !nossos.empty();
    }
    if (mudou) {
        pasta.sincroniza();
    }
}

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
std::string gravaNovo(const Pasta& pasta, const std::string& nome,
                      const std::vector<std::string>& linhas, int arquivo) {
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
    constexpr std::size_t kBloco = std::size_t{64} * 1024;
    std::string bloco;
    bloco.reserve(kBloco + 256);
    bool ok = true;
    for (const auto& linha : linhas) {
        bloco += linha;
        bloco += "\r\n";
        if (bloco.size() >= kBloco) {
            ok = a.Grava(bloco);
            if (!ok) {
                break;
            }
            bloco.clear();
        }
    }
    if (!ok || !a.Grava(bloco) || !a.Sincroniza() || !a.Fecha()) {
        const int erro = a.Erro();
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
    std::array<char, 65536> buf{};
    for (;;) {
        const ssize_t n = ::read(static_cast<int>(origem.Nativo()), buf.data(), buf.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 ||
            (n > 0 && !destino.Grava(std::string_view(buf.data(), static_cast<std::size_t>(n))))) {
            const int erro = n < 0 ? errno : destino.Erro();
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
        ::unlink(para.c_str());
        errno = erro;
        return false;
    }
    return true;
}

// The earlier file kept under a reserve name; empty when there is none.
std::string reserva(const Pasta& pasta, const std::string& nome, int arquivo) {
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
std::string reservaOuCopia(const Pasta& pasta, const std::string& nome, int arquivo) {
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

void escreveMarca(const Pasta& pasta, const std::array<Item, 2>& itens) {
    Arquivo m = Arquivo::Novo(pasta.de(kMarca), 0600);
    if (!m.Aberto() || !m.Grava(marca::Texto(itens)) || !m.Sincroniza() || !m.Fecha()) {
        const int erro = m.Erro();
        ::unlink(pasta.de(kMarca).c_str());
        falha(1, erro);
    }
    if (!pasta.sincroniza()) {
        const int erro = errno;
        ::unlink(pasta.de(kMarca).c_str());
        falha(1, erro);
    }
}

[[noreturn]] void relata(const Falha& f) { throw ErroPar(f.arquivo, erros::Descricao(f.erro)); }

}  // namespace

void RecuperaPasta(const std::string& caminho, std::chrono::milliseconds espera) {
    try {
        const Pasta pasta(caminho);
        const Trava trava(pasta, espera);
        recupera(pasta, true);
    } catch (const Falha& f) {
        relata(f);
    }
}

void GravaPar(const std::string& caminho, const std::string& nome1,
              const std::vector<std::string>& linhas1, const std::string& nome2,
              const std::vector<std::string>& linhas2, std::chrono::milliseconds espera) {
    try {
        const Pasta pasta(caminho);
        const Trava trava(pasta, espera);
        recupera(pasta, true);
        std::array<Item, 2> itens{Item{nome1, {}, {}}, Item{nome2, {}, {}}};
        const std::array<const std::vector<std::string>*, 2> linhas{&linhas1, &linhas2};
        bool marcado = false;
        try {
            for (int i = 0; i < 2; ++i) {
                itens[i].novo = gravaNovo(pasta, itens[i].nome, *linhas[i], i);
            }
            for (int i = 0; i < 2; ++i) {
                itens[i].reserva = reservaOuCopia(pasta, itens[i].nome, i);
            }
            escreveMarca(pasta, itens);
            marcado = true;
            for (int i = 0; i < 2; ++i) {
                if (::rename(pasta.de(itens[i].novo).c_str(), pasta.de(itens[i].nome).c_str()) !=
                    0) {
                    falha(i);
                }
            }
            if (!pasta.sincroniza()) {
                falha(1);
            }
        } catch (const Falha&) {
            // The earlier pair back. Where the undo cannot be recorded, the
            // marker stays as it is and the next run finishes the new pair.
            try {
                if (!marcado) {
                    limpa(pasta, itens, 0);
                } else if (::rename(pasta.de(kMarca).c_str(), pasta.de(kDesfaz).c_str()) == 0) {
                    recupera(pasta, false);
                }
            } catch (const Falha&) {
            }
            throw;
        }
        // The pair is in place; what is left is tidying up.
        try {
            recupera(pasta, false);
        } catch (const Falha&) {
        }
    } catch (const Falha& f) {
        relata(f);
    }
}

}  // namespace sistema
