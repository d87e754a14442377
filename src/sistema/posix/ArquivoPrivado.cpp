#include "sistema/ArquivoPrivado.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>

#include "sistema/Arquivo.h"
#include "sistema/Erros.h"

namespace sistema {

struct ArquivoPrivado::Descritor {
    Arquivo arquivo;
};

namespace {

std::string ilegivel(int erro) { return "não pode ser lido: " + sistema::erros::Descricao(erro); }

std::string nomeDoUsuario(uid_t uid) {
    std::array<char, 4096> buf{};
    passwd pw{};
    passwd* achado = nullptr;
    if (getpwuid_r(uid, &pw, buf.data(), buf.size(), &achado) == 0 && achado != nullptr) {
        return achado->pw_name;
    }
    return "uid " + std::to_string(uid);
}

std::string octal(mode_t modo) {
    std::array<char, 8> buf{};
    std::snprintf(buf.data(), buf.size(), "%04o", static_cast<unsigned>(modo & 07777));
    return buf.data();
}

}  // namespace

std::unique_ptr<ArquivoPrivado> ArquivoPrivado::Abre(const std::string& caminho,
                                                     std::string& problema) {
    problema.clear();
    struct stat nome {};
    if (::lstat(caminho.c_str(), &nome) != 0) {
        if (errno != ENOENT) {
            problema = ilegivel(errno);
        }
        return nullptr;
    }
    // O_NONBLOCK: a FIFO or a device in its place must not hang the program;
    // every check is made on what was opened, not on the name again.
    auto descritor = std::make_unique<Descritor>();
    descritor->arquivo = Arquivo::ParaConferir(caminho);
    if (!descritor->arquivo.Aberto()) {
        problema = ilegivel(descritor->arquivo.Erro());
        return nullptr;
    }
    const int fd = static_cast<int>(descritor->arquivo.Nativo());
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        problema = ilegivel(errno);
        return nullptr;
    }
    if (!S_ISREG(info.st_mode)) {
        problema = "não é um arquivo comum";
        return nullptr;
    }
    if (info.st_uid != ::geteuid() && info.st_uid != 0) {
        problema = "pertence a outro usuário (" + nomeDoUsuario(info.st_uid) +
                   "): ele deve ser do usuário que executa o programa ou do root";
        return nullptr;
    }
    // Group read alone is how root shares one file with a group of operators.
    const mode_t grupo = info.st_mode & S_IRWXG;
    const bool grupoLeitor = info.st_uid == 0 && grupo == S_IRGRP;
    // A set-id or sticky bit has no business on a file of options.
    const bool especial = (info.st_mode & (S_ISUID | S_ISGID | S_ISVTX)) != 0;
    if (especial || (info.st_mode & S_IRWXO) != 0 || (grupo != 0 && !grupoLeitor)) {
        problema = (especial ? "tem os bits set-uid, set-gid ou sticky (modo "
                             : "dá acesso a outros usuários (modo ") +
                   octal(info.st_mode) + "). Restrinja-o ao dono (chmod 600)";
        if (info.st_uid == 0) {
            problema += " ou, sendo do root, à leitura pelo grupo dos operadores (chmod 640)";
        }
        return nullptr;
    }
    std::string porDescritor = "/proc/self/fd/" + std::to_string(fd);
    // Without /proc the name is all there is; it was checked a moment ago.
    struct stat viaProc {};
    if (::stat(porDescritor.c_str(), &viaProc) != 0 || viaProc.st_ino != info.st_ino ||
        viaProc.st_dev != info.st_dev) {
        porDescritor = caminho;
    }
    return std::unique_ptr<ArquivoPrivado>(
        new ArquivoPrivado(std::move(descritor), std::move(porDescritor)));
}

ArquivoPrivado::ArquivoPrivado(std::unique_ptr<Descritor> descritor, std::string caminho)
    : descritor_(std::move(descritor)), caminho_(std::move(caminho)) {}

ArquivoPrivado::~ArquivoPrivado() = default;

bool ArquivoPrivado::Le(std::string& conteudo, std::string& problema) const {
    conteudo.clear();
    Arquivo& arquivo = descritor_->arquivo;
    if (::lseek(static_cast<int>(arquivo.Nativo()), 0, SEEK_SET) < 0) {
        problema = ilegivel(errno);
        return false;
    }
    bool cortado = false;
    // Whole: an option past any cap would escape the checks.
    if (!arquivo.LeTudo(conteudo, std::string::npos - 1, cortado)) {
        problema = ilegivel(arquivo.Erro());
        return false;
    }
    return true;
}

}  // namespace sistema
