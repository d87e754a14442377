#include "app/ArquivoIni.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string_view>

#include "sistema/Erros.h"
#include "comum/Texto.h"

ArquivoIni::ArquivoIni(const QString& caminho) {
    // Non-blocking: a FIFO in its place reads as empty instead of hanging.
    const int fd =
        ::open(QFile::encodeName(caminho).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        problema_ = errno == ENOENT ? "não foi encontrado"
                                    : "não pode ser lido: " + erros::Descricao(errno);
        return;
    }
    std::array<char, 8192> buf{};
    for (;;) {
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            problema_ = "não pode ser lido: " + erros::Descricao(errno);
            conteudo_.clear();
            break;
        }
        if (n == 0) {
            break;
        }
        conteudo_.append(buf.data(), static_cast<std::size_t>(n));
    }
    ::close(fd);
    // Editors that save UTF-8 may put a byte-order mark first.
    if (conteudo_.rfind("\xEF\xBB\xBF", 0) == 0) {
        conteudo_.erase(0, 3);
    }
}

std::string ArquivoIni::Le(const std::string& secao, const std::string& chave) const {
    constexpr std::size_t kMax = 255;
    std::string_view resto(conteudo_);
    bool naSecao = false;
    while (!resto.empty()) {
        const auto fim = resto.find('\n');
        const std::string linha = texto::Trim(resto.substr(0, fim));
        resto = fim == std::string_view::npos ? std::string_view() : resto.substr(fim + 1);
        if (linha.empty() || linha[0] == ';') {
            continue;
        }
        if (linha[0] == '[') {
            const auto fecha = linha.find(']');
            naSecao = texto::MesmoNome(
                texto::Trim(std::string_view(linha).substr(
                    1, fecha == std::string::npos ? std::string::npos : fecha - 1)),
                secao);
            continue;
        }
        const auto igual = linha.find('=');
        if (!naSecao || igual == std::string::npos ||
            !texto::MesmoNome(texto::Trim(std::string_view(linha).substr(0, igual)), chave)) {
            continue;
        }
        std::string valor = texto::Trim(std::string_view(linha).substr(igual + 1));
        if (valor.size() >= 2 && (valor.front() == '"' || valor.front() == '\'') &&
            valor.back() == valor.front()) {
            valor = valor.substr(1, valor.size() - 2);
        }
        return valor.substr(0, kMax);
    }
    return {};
}
