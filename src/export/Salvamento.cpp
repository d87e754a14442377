// Saving the RS and RC files: both reach the disk complete before either gets
// its name, and a failure at any step leaves the earlier pair as it was.
#include <QFile>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>
#include <string_view>

#include "sistema/Erros.h"
#include "export/Exportacao.h"

namespace exportacao {

namespace {

// The error number met while saving the named file.
struct Falha {
    QString nome;
    int erro;
};

[[noreturn]] void falha(const QString& nome) { throw Falha{nome, errno}; }

std::string local(const QString& nome) { return QFile::encodeName(nome).toStdString(); }

std::string pastaDe(const std::string& caminho) {
    const auto barra = caminho.rfind('/');
    if (barra == std::string::npos) {
        return ".";
    }
    return barra == 0 ? "/" : caminho.substr(0, barra);
}

// "<folder>/.<name>.<six letters>": a hidden name beside the target.
std::string candidato(const std::string& alvo) {
    static constexpr std::string_view kLetras =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937 sorteio{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> letra(0, kLetras.size() - 1);
    const auto barra = alvo.rfind('/');
    const std::size_t inicio = barra == std::string::npos ? 0 : barra + 1;
    std::string nome = alvo.substr(0, inicio) + "." + alvo.substr(inicio) + ".";
    for (int i = 0; i < 6; ++i) {
        nome += kLetras[letra(sorteio)];
    }
    return nome;
}

// Tries fresh names until one is free: an existing file is never touched.
template <typename Cria>
bool nomeLivre(const std::string& alvo, std::string& nome, Cria cria) {
    for (int tentativa = 0; tentativa < 100; ++tentativa) {
        nome = candidato(alvo);
        if (cria(nome)) {
            return true;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    nome.clear();
    return false;
}

class Descritor {
  public:
    Descritor() = default;
    Descritor(const Descritor&) = delete;
    Descritor& operator=(const Descritor&) = delete;
    ~Descritor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    void assume(int fd) { fd_ = fd; }
    int fd() const { return fd_; }
    // Delayed write errors show up here too.
    bool fecha() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

  private:
    int fd_ = -1;
};

bool gravaTudo(int fd, std::string_view dados) {
    while (!dados.empty()) {
        const ssize_t n = ::write(fd, dados.data(), dados.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        dados.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// The new contents under a hidden name beside the target, removed unless it
// was given the target's name.
class Temporario {
  public:
    explicit Temporario(const QString& nome) : nome_(nome), alvo_(local(nome)) {
        int fd = -1;
        const bool criado = nomeLivre(alvo_, caminho_, [&fd](const std::string& n) {
            fd = ::open(n.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
            return fd >= 0;
        });
        if (!criado) {
            falha(nome_);
        }
        arquivo_.assume(fd);
        // The replaced file's permissions carry over, as an editor keeps them.
        struct stat atual {};
        if (::stat(alvo_.c_str(), &atual) == 0 && S_ISREG(atual.st_mode)) {
            ::fchmod(fd, atual.st_mode & 07777);
        }
    }
    Temporario(const Temporario&) = delete;
    Temporario& operator=(const Temporario&) = delete;
    ~Temporario() {
        if (!caminho_.empty()) {
            ::unlink(caminho_.c_str());
        }
    }

    // Every line and its CR LF, then flushed to the disk and closed.
    void escreve(const std::vector<std::string>& linhas) {
        constexpr std::size_t kBloco = std::size_t{64} * 1024;
        std::string bloco;
        bloco.reserve(kBloco + 256);
        for (const auto& linha : linhas) {
            bloco += linha;
            bloco += "\r\n";
            if (bloco.size() >= kBloco) {
                if (!gravaTudo(arquivo_.fd(), bloco)) {
                    falha(nome_);
                }
                bloco.clear();
            }
        }
        if (!gravaTudo(arquivo_.fd(), bloco) || ::fsync(arquivo_.fd()) != 0 || !arquivo_.fecha()) {
            falha(nome_);
        }
    }

    void instala() {
        if (::rename(caminho_.c_str(), alvo_.c_str()) != 0) {
            falha(nome_);
        }
        caminho_.clear();
    }

  private:
    QString nome_;
    std::string alvo_;
    std::string caminho_;
    Descritor arquivo_;
};

// The earlier file kept under a second, fresh name until both new files have
// their names, so that a late failure can bring it back.
class Anterior {
  public:
    explicit Anterior(const QString& nome) : alvo_(local(nome)) {
        struct stat atual {};
        if (::lstat(alvo_.c_str(), &atual) != 0) {
            if (errno != ENOENT) {
                falha(nome);
            }
            return;
        }
        if (S_ISDIR(atual.st_mode)) {
            return;  // its rename fails before anything changes
        }
        existia_ = true;
        // A second link costs no space and leaves the name in place.
        if (nomeLivre(alvo_, reserva_, [this](const std::string& n) {
                return ::link(alvo_.c_str(), n.c_str()) == 0;
            })) {
            return;
        }
        // Where links are not supported the file moves aside for the moment.
        if (!nomeLivre(alvo_, reserva_, [this](const std::string& n) {
                return ::renameat2(AT_FDCWD, alvo_.c_str(), AT_FDCWD, n.c_str(),
                                   RENAME_NOREPLACE) == 0;
            })) {
            falha(nome);
        }
        afastado_ = true;
    }
    Anterior(const Anterior&) = delete;
    Anterior& operator=(const Anterior&) = delete;
    ~Anterior() {
        if (!confirmado_) {
            restaura();
        }
        // A reserve whose file could not go back keeps it.
        if (!reserva_.empty() && (confirmado_ || (!substituido_ && !afastado_))) {
            ::unlink(reserva_.c_str());
        }
    }

    void substituido() { substituido_ = true; }
    // Both new files are in place: the earlier one may go.
    void confirma() { confirmado_ = true; }

    // The earlier file back under its name, or the new one removed when there
    // was none.
    void restaura() {
        if (existia_ && (substituido_ || afastado_)) {
            if (::rename(reserva_.c_str(), alvo_.c_str()) != 0) {
                return;
            }
            reserva_.clear();
        } else if (!existia_ && substituido_) {
            ::unlink(alvo_.c_str());
        }
        substituido_ = false;
        afastado_ = false;
    }

  private:
    std::string alvo_;
    std::string reserva_;
    bool existia_ = false;
    bool afastado_ = false;
    bool substituido_ = false;
    bool confirmado_ = false;
};

// The renames reach the disk too. A folder that cannot be synchronised at all
// (EINVAL) has nothing to flush.
bool sincronizaPasta(const std::string& pasta) {
    Descritor d;
    d.assume(::open(pasta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (d.fd() < 0) {
        return false;
    }
    return (::fsync(d.fd()) == 0 || errno == EINVAL) && d.fecha();
}

}  // namespace

void SalvaArquivos(const QString& nomeRS, const std::vector<std::string>& linhasRS,
                   const QString& nomeRC, const std::vector<std::string>& linhasRC) {
    try {
        Temporario rs(nomeRS);
        rs.escreve(linhasRS);
        Temporario rc(nomeRC);
        rc.escreve(linhasRC);

        Anterior anteriorRS(nomeRS);
        Anterior anteriorRC(nomeRC);
        const std::string pastaRS = pastaDe(local(nomeRS));
        const std::string pastaRC = pastaDe(local(nomeRC));
        try {
            rs.instala();
            anteriorRS.substituido();
            rc.instala();
            anteriorRC.substituido();
            if (!sincronizaPasta(pastaRS) || (pastaRC != pastaRS && !sincronizaPasta(pastaRC))) {
                falha(nomeRC);
            }
        } catch (const Falha&) {
            anteriorRC.restaura();
            anteriorRS.restaura();
            sincronizaPasta(pastaRS);
            throw;
        }
        anteriorRS.confirma();
        anteriorRC.confirma();
    } catch (const Falha& f) {
        throw ErroArquivo(QStringLiteral("Não foi possível gravar o arquivo %1: %2")
                              .arg(f.nome, QString::fromStdString(erros::Descricao(f.erro)))
                              .toStdString());
    }
}

}  // namespace exportacao
