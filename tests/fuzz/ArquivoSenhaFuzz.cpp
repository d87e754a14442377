// What reads the password file and decides TLS, on arbitrary file contents:
// the checks of our own, then the client library's reading of the same file
// and the decision taken from it. A file that includes another is always
// refused; verification is never decided on unless the library holds TLS
// options; nothing connects anywhere.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

#include "Confere.h"
#include "db/ArquivoSenha.h"
#include "db/Politica.h"

namespace {

const std::string& caminho() {
    static const std::string c = "/tmp/quadrel-fuzz-senha-" + std::to_string(::getpid()) + ".cnf";
    return c;
}

struct Remove {
    ~Remove() { std::remove(caminho().c_str()); }
} remove;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view conteudo(reinterpret_cast<const char*>(data), size);
    const db::ConteudoSenha c = db::ConfereConteudo(conteudo);
    // A line that starts with the directive, after blanks, is one the library
    // acts on; so is any line it reads in pieces that holds it.
    for (std::string_view resto = conteudo; !resto.empty();) {
        const std::string_view linha = resto.substr(0, resto.find('\n'));
        resto.remove_prefix(std::min(resto.size(), linha.size() + 1));
        std::string_view inicio = linha;
        while (!inicio.empty() && static_cast<unsigned char>(inicio.front()) <= 32) {
            inicio.remove_prefix(1);
        }
        if (inicio.starts_with("!include") ||
            (linha.size() >= 4096 && linha.find("!include") != std::string_view::npos)) {
            CONFERE(!c.problema.empty());
        }
    }
    if (!c.problema.empty()) {
        return 0;
    }
    std::ofstream(caminho(), std::ios::binary | std::ios::trunc) << conteudo;
    const db::OpcoesLidas lidas = db::LeOpcoes(caminho());
    const db::PoliticaTls p = db::DecideTls(lidas);
    CONFERE(!p.verificada || p.exigida);
    CONFERE(p.exigida == (lidas.tls || lidas.verifica == 1));
    CONFERE(!lidas.tls || p.verificada == (lidas.verifica != 0));
    return 0;
}
