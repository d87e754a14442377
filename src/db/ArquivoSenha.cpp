#include "db/ArquivoSenha.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <vector>

#include "comum/Ini.h"
#include "db/Erro.h"
#include "sistema/ArquivoPrivado.h"

namespace db {

namespace {

// The client library reads a line in pieces of about 4 KiB, each taken as a
// line of its own: in a longer line any piece may hold a directive or a key.
constexpr std::size_t kPedacoDaBiblioteca = 4000;

// Asked of the library itself: the names it reads (tests/db/ArquivoSenhaTest).
constexpr ChaveTls kChavesTls[] = {
    {"ssl-ca", false},
    {"ssl-capath", false},
    {"ssl-cert", false},
    {"ssl-cipher", false},
    {"ssl-crl", false},
    {"ssl-crlpath", false},
    {"ssl-enforce", true},
    {"ssl-fp", false},
    {"ssl-fp-list", false},
    {"ssl-fplist", false},
    {"ssl-key", false},
    {"ssl-passphrase", false},
    {"ssl-verify-server-cert", true},
    {"tls-ca", false},
    {"tls-capath", false},
    {"tls-cert", false},
    {"tls-cipher", false},
    {"tls-crl", false},
    {"tls-crlpath", false},
    {"tls-enforce", true},
    {"tls-fp", false},
    {"tls-fplist", false},
    {"tls-key", false},
    {"tls-passphrase", false},
    {"tls-verify-peer", true},
    {"tls-version", false},
};

char minuscula(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool contem(std::string_view texto, std::string_view parte, bool semCaixa) {
    auto igual = [semCaixa](char a, char b) {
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

// As the library would compare it, were its names not case-sensitive.
std::string semCaixa(std::string_view texto) {
    std::string c = chaveDaBiblioteca(texto);
    std::transform(c.begin(), c.end(), c.begin(), minuscula);
    return c;
}

std::string escreva(const ChaveTls& k) {
    const std::string nome(k.nome);
    return k.liga ? "escreva " + nome + "=1 para ligar ou " + nome + "=0 para desligar"
                  : "escreva " + nome + "=…";
}

// Every switch checked: the TLS ones and compression.
const ChaveTls* chave(std::string_view procurado) {
    if (procurado == kChaveCompressao.nome) {
        return &kChaveCompressao;
    }
    const auto k = std::find_if(std::begin(kChavesTls), std::end(kChavesTls),
                                [&](const ChaveTls& c) { return c.nome == procurado; });
    return k == std::end(kChavesTls) ? nullptr : &*k;
}

// A TLS option (or compress) in a line of a group the library reads that it
// would ignore (a name in capitals or followed by anything but "=", a switch
// without a value) or take otherwise than the text says (a switch set to "on").
std::string confereTls(const comum::ini::Linha& l, const std::string& linha) {
    const std::string_view nome = l.chave.substr(
        0, l.chave.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-_"));
    const ChaveTls* k = chave(semCaixa(nome));
    if (k == nullptr) {
        return {};
    }
    const std::string proprio(k->nome);
    if (chaveDaBiblioteca(l.chave) != proprio) {
        return "escreve o nome " + proprio +
               " de um jeito que a biblioteca do MySQL não reconhece " + linha +
               " e ela ignoraria a opção: " + escreva(*k) + ", em minúsculas";
    }
    if (!k->liga) {
        return {};
    }
    if (!l.temValor) {
        return "escreve " + proprio + " sem valor " + linha +
               " e a biblioteca do MySQL ignoraria a opção: " + escreva(*k);
    }
    if (l.valor != "0" && l.valor != "1" && k == &kChaveCompressao) {
        return "dá a compress um valor que não é 0 nem 1 " + linha +
               " e a biblioteca do MySQL ligaria a compressão com qualquer valor: " + escreva(*k);
    }
    if (l.valor != "0" && l.valor != "1") {
        return "dá a " + proprio + " um valor que não é 0 nem 1 " + linha +
               " e a biblioteca do MySQL o leria como um número (\"on\", \"yes\" e \"true\" "
               "valeriam 0, desligado): " +
               escreva(*k);
    }
    return {};
}

// Any piece of a long line may start with a TLS option: a switch there, or a
// name in capitals, is refused; a name as the library spells it is read as
// any other line (and decided on as the library reads it).
std::string confereTlsEmPedacos(std::string_view texto, const std::string& linha) {
    const std::string comparavel = semCaixa(texto);
    std::vector<ChaveTls> chaves(std::begin(kChavesTls), std::end(kChavesTls));
    chaves.push_back(kChaveCompressao);
    for (const ChaveTls& k : chaves) {
        for (auto pos = comparavel.find(k.nome); pos != std::string::npos;
             pos = comparavel.find(k.nome, pos + 1)) {
            if (k.liga || chaveDaBiblioteca(texto.substr(pos, k.nome.size())) != k.nome) {
                return "tem " + std::string(k.nome) + " numa linha longa demais " + linha +
                       ", que a biblioteca do MySQL leria em pedaços; numa linha própria, " +
                       escreva(k);
            }
        }
    }
    return {};
}

}  // namespace

std::span<const ChaveTls> ChavesTls() { return kChavesTls; }

ConteudoSenha ConfereConteudo(std::string_view conteudo) {
    ConteudoSenha r;
    // The line as the library reads it, blanks included: they count in its pieces.
    std::string_view resto = conteudo;
    // A piece of a long line may open a group: until the next group line,
    // any group may be the one the library is in.
    bool grupoIncerto = false;
    comum::ini::Varre(conteudo, "#;", [&](const comum::ini::Linha& l) {
        const std::string_view crua = resto.substr(0, resto.find('\n'));
        resto.remove_prefix(std::min(resto.size(), crua.size() + 1));
        const bool longa = crua.size() >= kPedacoDaBiblioteca;
        const std::string linha = "(linha " + std::to_string(l.numero) + ")";
        // The library reads each line as a C string: a NUL byte cuts it
        // where our reading does not (and has crashed it).
        if (crua.find('\0') != std::string_view::npos) {
            r.problema = "tem um caractere nulo " + linha +
                         ", que a biblioteca do MySQL lê de outro modo. Salve o arquivo como texto";
            return false;
        }
        // Keys and directives only, never values: anywhere in a long line,
        // else the start of the line and the key.
        if (longa ? contem(crua, "!include", false) : l.texto.starts_with("!include")) {
            r.problema = "inclui outros arquivos " + linha +
                         ", que escapariam às verificações. Escreva as opções nele mesmo";
            return false;
        }
        if (contem(longa ? crua : l.chave, "restricted", true)) {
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
        if (longa) {
            grupoIncerto = grupoIncerto || crua.find('[') != std::string_view::npos;
            r.problema = confereTlsEmPedacos(crua, linha);
        } else if (l.ehGrupo) {
            grupoIncerto = false;
        }
        const bool grupoLido =
            l.grupo == "client" || l.grupo == "client-server" || l.grupo == "client-mariadb";
        if (r.problema.empty() && (grupoLido || grupoIncerto) && !l.ehComentario && !l.ehGrupo) {
            r.problema = confereTls(l, linha);
        }
        if (!r.problema.empty()) {
            return false;
        }
        if (grupoLido && l.temValor && chaveDaBiblioteca(l.chave) == "read-timeout") {
            unsigned segundos = 0;
            const auto fim = l.valor.data() + l.valor.size();
            if (std::from_chars(l.valor.data(), fim, segundos).ec == std::errc()) {
                r.tempoDeLeitura = segundos;
            }
        }
        // Checked above: in these groups, written 0 or 1.
        if (grupoLido && l.temValor && l.chave == kChaveCompressao.nome) {
            r.compressao = l.valor == "1" ? 1 : 0;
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
    return std::unique_ptr<ArquivoSenha>(new ArquivoSenha(std::move(arquivo), c));
}

ArquivoSenha::ArquivoSenha(std::unique_ptr<sistema::ArquivoPrivado> arquivo, ConteudoSenha conteudo)
    : arquivo_(std::move(arquivo)), conteudo_(std::move(conteudo)) {}

ArquivoSenha::~ArquivoSenha() = default;

const std::string& ArquivoSenha::Caminho() const { return arquivo_->Caminho(); }

}  // namespace db
