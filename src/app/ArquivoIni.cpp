#include "app/ArquivoIni.h"

#include <QFile>

#include <string_view>

#include "comum/Texto.h"

ArquivoIni::ArquivoIni(const QString& caminho) {
    QFile f(caminho);
    if (f.open(QIODevice::ReadOnly)) {
        conteudo_ = f.readAll().toStdString();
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
