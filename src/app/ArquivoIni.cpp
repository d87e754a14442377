#include "app/ArquivoIni.h"

#include <string_view>

#include "comum/Texto.h"
#include "sistema/Arquivo.h"
#include "sistema/Erros.h"

namespace {
// A settings file is a few lines: anything bigger is not one.
constexpr std::size_t kMaximo = std::size_t{1} << 20;
}  // namespace

ArquivoIni::ArquivoIni(const QString& caminho) {
    sistema::Arquivo arquivo = sistema::Arquivo::ParaLer(caminho.toUtf8().toStdString());
    if (!arquivo.Aberto()) {
        problema_ = arquivo.Ausente() ? "não foi encontrado"
                                      : "não pode ser lido: " + erros::Descricao(arquivo.Erro());
        return;
    }
    // A device or a FIFO in its place (/dev/zero) would never end.
    if (!arquivo.Comum()) {
        problema_ = arquivo.Erro() != 0 ? "não pode ser lido: " + erros::Descricao(arquivo.Erro())
                                        : "não é um arquivo comum";
        return;
    }
    bool cortado = false;
    if (!arquivo.LeTudo(conteudo_, kMaximo, cortado)) {
        problema_ = "não pode ser lido: " + erros::Descricao(arquivo.Erro());
        return;
    }
    if (cortado) {
        conteudo_.clear();
        problema_ = "passa de 1 MiB e não foi lido";
        return;
    }
    // Editors that save UTF-8 may put a byte-order mark first.
    if (conteudo_.rfind("\xEF\xBB\xBF", 0) == 0) {
        conteudo_.erase(0, 3);
    }
}

std::string ArquivoIni::Le(const std::string& secao, const std::string& chave) const {
    return busca(secao, chave).value_or(std::string());
}

bool ArquivoIni::TemSecao(const std::string& secao) const {
    bool achada = false;
    busca(secao, {}, &achada);
    return achada;
}

bool ArquivoIni::TemChave(const std::string& secao, const std::string& chave) const {
    return busca(secao, chave).has_value();
}

std::optional<std::string> ArquivoIni::busca(const std::string& secao, const std::string& chave,
                                             bool* secaoAchada) const {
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
            if (naSecao && secaoAchada != nullptr) {
                *secaoAchada = true;
            }
            continue;
        }
        const auto igual = linha.find('=');
        if (!naSecao || igual == std::string::npos || chave.empty() ||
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
    return std::nullopt;
}
