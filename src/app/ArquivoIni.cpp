/*
 * Loads a settings file into memory once, at construction, and answers each later lookup from that
 * copy, so a change on disk is seen only by a new object. The constructor stops at the first
 * obstacle and puts its reason in problema_. Le, TemSecao and TemChave all go through busca, which
 * scans the text again on each call.
 */
#include "app/ArquivoIni.h"

#include <string_view>

#include "comum/Ini.h"
#include "comum/Texto.h"
#include "sistema/Arquivo.h"
#include "sistema/Erros.h"

namespace {
// A settings file is a few lines: anything bigger is not one.
constexpr std::size_t kMaximo = std::size_t{1} << 20;
}  // namespace

namespace app {

ArquivoIni::ArquivoIni(const QString& caminho) {
    sistema::Arquivo arquivo = sistema::Arquivo::ParaLer(caminho.toUtf8().toStdString());
    if (!arquivo.Aberto()) {
        problema_ = arquivo.Ausente()
                        ? "não foi encontrado"
                        : "não pode ser lido: " + sistema::erros::Descricao(arquivo.Erro());
        return;
    }
    // A device or a FIFO in its place (/dev/zero) would never end.
    if (!arquivo.Comum()) {
        problema_ = arquivo.Erro() != 0
                        ? "não pode ser lido: " + sistema::erros::Descricao(arquivo.Erro())
                        : "não é um arquivo comum";
        return;
    }
    bool cortado = false;
    if (!arquivo.LeTudo(conteudo_, kMaximo, cortado)) {
        problema_ = "não pode ser lido: " + sistema::erros::Descricao(arquivo.Erro());
        return;
    }
    if (cortado) {
        // Emptied so that a part of a file never answers as if it were the whole.
        conteudo_.clear();
        problema_ = "passa de 1 MiB e não foi lido";
        return;
    }
    // Editors that save UTF-8 may put a byte-order mark first.
    if (conteudo_.rfind("\xEF\xBB\xBF", 0) == 0) {
        // Left in place, the mark would be glued to the first line, and a section header there
        // would not match its name.
        conteudo_.erase(0, 3);
    }
}

std::string ArquivoIni::Le(const std::string& secao, const std::string& chave) const {
    return busca(secao, chave).value_or(std::string());
}

bool ArquivoIni::TemSecao(const std::string& secao) const {
    bool achada = false;
    // With an empty key no line can match, so the scan only notes whether the header was met.
    busca(secao, {}, &achada);
    return achada;
}

bool ArquivoIni::TemChave(const std::string& secao, const std::string& chave) const {
    return busca(secao, chave).has_value();
}

std::optional<std::string> ArquivoIni::busca(const std::string& secao, const std::string& chave,
                                             bool* secaoAchada) const {
    constexpr std::size_t kMax = 255;
    std::optional<std::string> valor;
    comum::ini::Varre(conteudo_, ";", [&](const comum::ini::Linha& l) {
        if (l.ehComentario || !comum::texto::MesmoNome(l.grupo, secao)) {
            return true;
        }
        if (l.ehGrupo) {
            if (secaoAchada != nullptr) {
                *secaoAchada = true;
            }
            return true;
        }
        if (!l.temValor || chave.empty() || !comum::texto::MesmoNome(l.chave, chave)) {
            return true;
        }
        // The first key with a value wins; false ends the scan.
        valor = std::string(l.valor);
        return false;
    });
    // Quotes go before the cut: 255 bytes inside quotes are 257 in the file and still come back
    // whole.
    if (valor && valor->size() >= 2 && (valor->front() == '"' || valor->front() == '\'') &&
        valor->back() == valor->front()) {
        *valor = valor->substr(1, valor->size() - 2);
    }
    if (valor) {
        *valor = valor->substr(0, kMax);
    }
    return valor;
}

}  // namespace app
