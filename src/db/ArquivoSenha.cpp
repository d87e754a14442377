#include "db/ArquivoSenha.h"

#include <algorithm>
#include <charconv>

#include "comum/Ini.h"
#include "db/Database.h"
#include "sistema/ArquivoPrivado.h"

namespace db {

namespace {

// The client library reads a line in pieces of about 4 KiB, each taken as a
// line of its own: in a longer line any piece may hold a directive.
constexpr std::size_t kPedacoDaBiblioteca = 4000;

bool contem(std::string_view texto, std::string_view parte, bool semCaixa) {
    auto igual = [semCaixa](char a, char b) {
        auto minuscula = [](char c) {
            return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
        };
        return semCaixa ? minuscula(a) == minuscula(b) : a == b;
    };
    return std::search(texto.begin(), texto.end(), parte.begin(), parte.end(), igual) !=
           texto.end();
}

// A key as the library compares it: "_" taken for "-".
std::string chaveDaBiblioteca(std::string_view chave) {
    std::string c(chave);
    std::replace(c.begin(), c.end(), '_', '-');
    return c;
}

}  // namespace

ConteudoSenha ConfereConteudo(std::string_view conteudo) {
    ConteudoSenha r;
    ini::Varre(conteudo, "#;", [&](const ini::Linha& l) {
        // Where the library may see a key or a directive: the start of the
        // line, or anywhere in a line longer than its pieces.
        const bool longa = l.texto.size() >= kPedacoDaBiblioteca;
        // The whole line: a group line cut short may hold the directive too.
        const std::string_view ondeOlhar =
            longa ? l.texto : (l.ehComentario ? std::string_view() : l.texto);
        const std::string linha = "(linha " + std::to_string(l.numero) + ")";
        if (contem(ondeOlhar, "!include", false)) {
            r.problema = "inclui outros arquivos " + linha +
                         ", que escapariam às verificações. Escreva as opções nele mesmo";
            return false;
        }
        if (contem(ondeOlhar, "restricted", true)) {
            r.problema = "escolhe os métodos de login (restricted-auth) " + linha +
                         ": o programa recusa por conta própria os que enviam a senha como "
                         "digitada sem um certificado verificado. Retire essa opção";
            return false;
        }
        // The client library crashes on this key when it is given a value.
        if (!l.ehComentario && l.temValor && chaveDaBiblioteca(l.chave) == "disable-local-infile") {
            r.problema = "dá um valor a disable-local-infile " + linha +
                         ", que a biblioteca do MySQL não aceita. Escreva só disable-local-infile";
            return false;
        }
        const bool grupoLido =
            l.grupo == "client" || l.grupo == "client-server" || l.grupo == "client-mariadb";
        if (grupoLido && l.temValor && chaveDaBiblioteca(l.chave) == "read-timeout") {
            unsigned segundos = 0;
            const auto fim = l.valor.data() + l.valor.size();
            if (std::from_chars(l.valor.data(), fim, segundos).ec == std::errc()) {
                r.tempoDeLeitura = segundos;
            }
        }
        return true;
    });
    return r;
}

std::unique_ptr<ArquivoSenha> ArquivoSenha::Abre(const std::string& caminho) {
    auto recusa = [&](const std::string& problema) {
        return Error("O arquivo de senha " + caminho + " " + problema);
    };
    std::string problema;
    auto arquivo = sistema::ArquivoPrivado::Abre(caminho, problema);
    if (!arquivo) {
        if (problema.empty()) {
            return nullptr;
        }
        throw recusa(problema);
    }
    std::string conteudo;
    if (!arquivo->Le(conteudo, problema)) {
        throw recusa(problema);
    }
    const ConteudoSenha c = ConfereConteudo(conteudo);
    if (!c.problema.empty()) {
        throw recusa(c.problema);
    }
    return std::unique_ptr<ArquivoSenha>(new ArquivoSenha(std::move(arquivo), c.tempoDeLeitura));
}

ArquivoSenha::ArquivoSenha(std::unique_ptr<sistema::ArquivoPrivado> arquivo,
                           unsigned tempoDeLeitura)
    : arquivo_(std::move(arquivo)), tempoDeLeitura_(tempoDeLeitura) {}

ArquivoSenha::~ArquivoSenha() = default;

const std::string& ArquivoSenha::Caminho() const { return arquivo_->Caminho(); }

}  // namespace db
