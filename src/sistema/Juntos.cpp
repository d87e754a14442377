/*
 * Replaces two files of a folder as a pair, with the hidden new files themselves as the record of
 * progress. GravaJuntos settles an earlier run's leftovers through ArrumaJuntos, writes both new
 * files, then renames the first and after it the second. Up to the first rename a failure just
 * discards the new files; past it, the first file has to be brought back from the content the
 * caller supplied. A later run must find the new files, so their names are fixed, not drawn.
 */
#include "sistema/Juntos.h"

#include <filesystem>
#include <system_error>

#include "sistema/Erros.h"

namespace sistema {

namespace {

namespace fs = std::filesystem;

// UTF-8 both ways, whatever the system's own code page.
fs::path utf8(const std::string& texto) {
    return fs::path(std::u8string(texto.begin(), texto.end()));
}

std::string utf8(const fs::path& p) {
    const std::u8string texto = p.u8string();
    return std::string(texto.begin(), texto.end());
}

// Plain concatenation: without the final separator, "/etc/q" and "a.ini" would give "/etc/qa.ini",
// a file of the folder above.
fs::path caminho(const std::string& pasta, const std::string& nome) { return utf8(pasta + nome); }

std::string novo(const std::string& nome) {
    std::string n(1, '.');
    n += nome;
    n += ".novo";
    return n;
}

// The prefix of what GravaInteiro names while it writes the new file.
std::string restoDe(const std::string& nome) {
    // For "a.ini" this gives "..a.ini.novo."; the extra dots at both ends keep the finished
    // ".a.ini.novo" from matching, so apagaRestos leaves it alone.
    std::string r(1, '.');
    r += novo(nome);
    r += '.';
    return r;
}

// Only a generic_category number is an errno that Descricao can word; other categories number
// errors their own way and bring their own message.
std::string descricao(const std::error_code& erro) {
    return erro.category() == std::generic_category() ? sistema::erros::Descricao(erro.value())
                                                      : erro.message();
}

// What GravaInteiro may have left of the new files when killed (the
// password's among them, private but a copy all the same).
void apagaRestos(const std::string& pasta, const std::string& primeiro,
                 const std::string& segundo) {
    const std::string resto1 = restoDe(primeiro);
    const std::string resto2 = restoDe(segundo);
    std::error_code erro;
    for (fs::directory_iterator i(utf8(pasta), erro), fim; !erro && i != fim; i.increment(erro)) {
        const std::string nome = utf8(i->path().filename());
        if (nome.rfind(resto1, 0) == 0 || nome.rfind(resto2, 0) == 0) {
            std::error_code ignorado;
            fs::remove(i->path(), ignorado);
        }
    }
}

void apagaNovo(const std::string& pasta, const std::string& nome) {
    std::error_code erro;
    fs::remove(caminho(pasta, novo(nome)), erro);
}

bool existe(const fs::path& p) {
    std::error_code erro;
    // The link itself is looked at, so a dangling one still exists; a failure to look counts as
    // absent.
    return fs::symlink_status(p, erro).type() != fs::file_type::not_found && !erro;
}

}  // namespace

FalhaJuntos GravaJuntos(const std::string& pasta, const Novo& primeiro, const Novo& segundo,
                        const std::optional<std::string_view>& anterior) {
    if (std::string motivo = ArrumaJuntos(pasta, primeiro.nome, segundo.nome); !motivo.empty()) {
        return {1, motivo};
    }
    const auto desfaz = [&](int arquivo, std::string motivo) {
        apagaNovo(pasta, primeiro.nome);
        apagaNovo(pasta, segundo.nome);
        apagaRestos(pasta, primeiro.nome, segundo.nome);
        return FalhaJuntos{arquivo, std::move(motivo)};
    };
    // The first new file last removed: while it is there nothing was replaced.
    if (std::string motivo =
            GravaInteiro(pasta + novo(primeiro.nome), primeiro.conteudo, primeiro.acesso);
        !motivo.empty()) {
        return desfaz(0, motivo);
    }
    if (std::string motivo =
            GravaInteiro(pasta + novo(segundo.nome), segundo.conteudo, segundo.acesso);
        !motivo.empty()) {
        return desfaz(1, motivo);
    }
    std::error_code erro;
    fs::rename(caminho(pasta, novo(primeiro.nome)), caminho(pasta, primeiro.nome), erro);
    if (erro) {
        return desfaz(0, "não pôde ser substituído: " + descricao(erro));
    }
    // A run killed before this rename leaves just the second new file, which ArrumaJuntos then
    // puts in place.
    fs::rename(caminho(pasta, novo(segundo.nome)), caminho(pasta, segundo.nome), erro);
    if (!erro) {
        return {};
    }
    const std::string motivo = "não pôde ser substituído: " + descricao(erro);
    // The first file back as it was, then the second new one gone.
    std::string volta;
    if (anterior) {
        volta = GravaInteiro(pasta + primeiro.nome, *anterior, primeiro.acesso);
    } else {
        std::error_code e;
        // Removing a name that is already gone is no error, so volta stays empty then.
        fs::remove(caminho(pasta, primeiro.nome), e);
        volta = e ? descricao(e) : std::string();
    }
    if (!volta.empty()) {
        // Left for the next run to finish: the second new file stays.
        return {1, motivo + "; e " + primeiro.nome + " não pôde voltar ao que era (" + volta + ")"};
    }
    // Only once the first file is back: removed earlier, a kill in between would leave a new first
    // file beside an old second one, with nothing to tell the next run.
    apagaNovo(pasta, segundo.nome);
    return {1, motivo};
}

std::string ArrumaJuntos(const std::string& pasta, const std::string& primeiro,
                         const std::string& segundo) {
    const fs::path novo1 = caminho(pasta, novo(primeiro));
    const fs::path novo2 = caminho(pasta, novo(segundo));
    if (existe(novo1)) {
        apagaNovo(pasta, primeiro);
        apagaNovo(pasta, segundo);
    } else if (existe(novo2)) {
        std::error_code erro;
        // On failure the file keeps its hidden name, so the next call tries again.
        fs::rename(novo2, caminho(pasta, segundo), erro);
        if (erro) {
            return "novo, deixado por uma gravação interrompida, não pôde ser posto no lugar: " +
                   descricao(erro);
        }
    }
    apagaRestos(pasta, primeiro, segundo);
    return {};
}

}  // namespace sistema
