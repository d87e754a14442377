#include "db/ArquivoSenha.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>

#include "sistema/Erros.h"
#include "comum/Texto.h"
#include "db/Database.h"

namespace db {

namespace {

[[noreturn]] void recusa(const std::string& caminho, const std::string& problema) {
    throw Error("O arquivo de senha " + caminho + " " + problema);
}

[[noreturn]] void ilegivel(const std::string& caminho, int erro) {
    recusa(caminho, "não pode ser lido: " + erros::Descricao(erro));
}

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

// An option file is small; anything past this is not read for the TLS check.
constexpr std::size_t kMaximo = 1 << 20;

std::string le(int fd, const std::string& caminho) {
    std::string conteudo;
    std::array<char, 8192> buf{};
    while (conteudo.size() < kMaximo) {
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            ilegivel(caminho, errno);
        }
        if (n == 0) {
            break;
        }
        conteudo.append(buf.data(), static_cast<std::size_t>(n));
    }
    return conteudo;
}

std::string normaliza(std::string_view chave) {
    std::string out = texto::Trim(chave);
    for (char& c : out) {
        if (c == '_') {
            c = '-';
        } else if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c + 32);
        }
    }
    if (out.rfind("loose-", 0) == 0) {
        out.erase(0, 6);
    }
    return out;
}

bool desligado(std::string valor) {
    valor = normaliza(valor);
    return valor == "0" || valor == "off" || valor == "false" || valor == "no";
}

}  // namespace

OpcoesTls LeTls(std::string_view conteudo) {
    OpcoesTls tls;
    // The groups the client library reads besides our own "client".
    bool lida = false;
    while (!conteudo.empty()) {
        const auto fim = conteudo.find('\n');
        const std::string linha = texto::Trim(conteudo.substr(0, fim));
        conteudo = fim == std::string_view::npos ? std::string_view() : conteudo.substr(fim + 1);
        if (linha.empty() || linha[0] == '#' || linha[0] == ';' || linha[0] == '!') {
            continue;
        }
        if (linha[0] == '[') {
            const std::string grupo = normaliza(linha.substr(1, linha.find(']') - 1));
            lida = grupo == "client" || grupo == "client-server" || grupo == "client-mariadb";
            continue;
        }
        if (!lida) {
            continue;
        }
        const auto igual = linha.find('=');
        const std::string chave = normaliza(linha.substr(0, igual));
        if (chave != "ssl" && chave != "tls" && chave.rfind("ssl-", 0) != 0 &&
            chave.rfind("tls-", 0) != 0) {
            continue;
        }
        const bool ligado = igual == std::string::npos || !desligado(linha.substr(igual + 1));
        if (ligado) {
            tls.pedido = true;
        } else if (chave == "ssl-verify-server-cert" || chave == "tls-verify-peer") {
            tls.semVerificacao = true;
        }
    }
    return tls;
}

std::unique_ptr<ArquivoSenha> ArquivoSenha::Abre(const std::string& caminho) {
    struct stat nome {};
    if (::lstat(caminho.c_str(), &nome) != 0) {
        if (errno == ENOENT) {
            return nullptr;
        }
        ilegivel(caminho, errno);
    }
    // O_NONBLOCK: a FIFO or a device in its place must not hang the program;
    // every check is made on what was opened, not on the name again.
    const int fd = ::open(caminho.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        ilegivel(caminho, errno);
    }
    std::unique_ptr<ArquivoSenha> arquivo(
        new ArquivoSenha(fd, "/proc/self/fd/" + std::to_string(fd)));
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        ilegivel(caminho, errno);
    }
    if (!S_ISREG(info.st_mode)) {
        recusa(caminho, "não é um arquivo comum");
    }
    if (info.st_uid != ::geteuid() && info.st_uid != 0) {
        recusa(caminho, "pertence a outro usuário (" + nomeDoUsuario(info.st_uid) +
                            "): ele deve ser do usuário que executa o programa ou do root");
    }
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        recusa(caminho, "dá acesso a outros usuários (modo " + octal(info.st_mode) +
                            "). Restrinja-o ao dono (chmod 600)");
    }
    arquivo->tls_ = LeTls(le(fd, caminho));
    // Without /proc the name is all there is; it was checked a moment ago.
    if (::access(arquivo->caminho_.c_str(), R_OK) != 0) {
        arquivo->caminho_ = caminho;
    }
    return arquivo;
}

ArquivoSenha::ArquivoSenha(int fd, std::string caminho) : fd_(fd), caminho_(std::move(caminho)) {}

ArquivoSenha::~ArquivoSenha() { ::close(fd_); }

}  // namespace db
