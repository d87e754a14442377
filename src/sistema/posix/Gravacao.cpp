/*
 * Replaces a file as a whole: the content goes to a temporary file in the same folder, is flushed,
 * and is renamed over the target, so a reader finds either the old file or the new one.
 * GravaInteiro returns an empty string on success, else the failed step and its reason. The folder
 * questions need no existing folder: they climb to the nearest ancestor that answers.
 */
#include "sistema/Gravacao.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "sistema/Arquivo.h"
#include "sistema/Erros.h"

namespace sistema {

namespace {

// The final slash stays: "/a/b.txt" gives "/a/" and "/b.txt" gives "/", while a bare "b.txt" gives
// ".".
std::string pastaDe(const std::string& caminho) {
    const auto barra = caminho.rfind('/');
    return barra == std::string::npos ? std::string(".") : caminho.substr(0, barra + 1);
}

std::string falha(const char* passo, int erro) {
    return std::string("não pôde ser gravado (") + passo + "): " + sistema::erros::Descricao(erro);
}

}  // namespace

std::string GravaInteiro(const std::string& caminho, std::string_view conteudo, Acesso acesso) {
    const bool privado = acesso != Acesso::Comum;
    const auto barra = caminho.rfind('/');
    const std::string nome = barra == std::string::npos ? caminho : caminho.substr(barra + 1);
    std::random_device aleatorio;
    std::string temporario;
    Arquivo arquivo;
    // Only a name already taken earns another draw, up to 16 in all; any other error would just
    // repeat.
    for (int tentativa = 0; tentativa < 16 && !arquivo.Aberto(); ++tentativa) {
        temporario = pastaDe(caminho) + "." + nome + "." + std::to_string(aleatorio() % 1000000);
        // Private from its creation: the secret is never readable by others.
        arquivo = Arquivo::Novo(temporario, privado ? 0600 : 0666);
        if (!arquivo.Aberto() && arquivo.Erro() != EEXIST) {
            break;
        }
    }
    if (!arquivo.Aberto()) {
        return falha("criação", arquivo.Erro());
    }
    const int fd = static_cast<int>(arquivo.Nativo());
    const auto desfaz = [&](const char* passo, int erro) {
        ::unlink(temporario.c_str());
        return falha(passo, erro);
    };
    // A umask never widens 0600, but a folder's default ACL could.
    if (privado && ::fchmod(fd, 0600) != 0) {
        return desfaz("permissões", errno);
    }
    if (!arquivo.Grava(conteudo) || !arquivo.Sincroniza()) {
        return desfaz("escrita", arquivo.Erro());
    }
    // Closed before the rename because close can still report a failed write, and until then the
    // earlier file is untouched.
    if (!arquivo.Fecha()) {
        return desfaz("escrita", arquivo.Erro());
    }
    // The rename is atomic because both names are in one folder, hence on one file system.
    if (::rename(temporario.c_str(), caminho.c_str()) != 0) {
        return desfaz("troca pelo anterior", errno);
    }
    // The new name on the disk too.
    const int pasta = ::open(pastaDe(caminho).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The new content is already in place, so failing to flush the folder is not reported as a
    // failure.
    if (pasta >= 0) {
        ::fsync(pasta);
        ::close(pasta);
    }
    return {};
}

bool PodeGravar(const std::string& pasta) {
    std::string atual = pasta;
    // A missing "/a/b/" is cut to "/a/b" and then to "/a/", which is tried next. After "/" or a
    // bare relative name nothing is left, and the loop ends.
    while (!atual.empty()) {
        struct stat info {};
        if (::stat(atual.c_str(), &info) == 0) {
            // Creating an entry in a folder takes both write and search permission on it.
            return S_ISDIR(info.st_mode) && ::access(atual.c_str(), W_OK | X_OK) == 0;
        }
        while (!atual.empty() && atual.back() == '/') {
            atual.pop_back();
        }
        const auto barra = atual.rfind('/');
        atual = barra == std::string::npos ? std::string() : atual.substr(0, barra + 1);
    }
    return false;
}

// Climbs as PodeGravar does. False also covers the case where no ancestor answered, so it does not
// prove that the folder can be written.
bool SomenteLeitura(const std::string& pasta) {
    std::string atual = pasta;
    while (!atual.empty()) {
        struct statvfs sistema {};
        if (::statvfs(atual.c_str(), &sistema) == 0) {
            return (sistema.f_flag & ST_RDONLY) != 0;
        }
        while (!atual.empty() && atual.back() == '/') {
            atual.pop_back();
        }
        const auto barra = atual.rfind('/');
        atual = barra == std::string::npos ? std::string() : atual.substr(0, barra + 1);
    }
    return false;
}

bool Administrador() { return ::geteuid() == 0; }

}  // namespace sistema
