/*
 * Walks the text once, line by line, and hands the callback views into it, so the text must
 * outlive whatever the callback keeps. The current group is the one state carried between lines.
 */
#include "comum/Ini.h"

namespace comum::ini {

namespace {
std::string_view apara(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= 32) {
        s.remove_prefix(1);
    }
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= 32) {
        s.remove_suffix(1);
    }
    return s;
}
}  // namespace

void Varre(std::string_view conteudo, std::string_view comentarios,
           const std::function<bool(const Linha&)>& ver) {
    std::string_view grupo;
    std::size_t numero = 0;
    while (!conteudo.empty()) {
        const auto fim = conteudo.find('\n');
        Linha l;
        l.numero = ++numero;
        l.texto = apara(conteudo.substr(0, fim));
        conteudo = fim == std::string_view::npos ? std::string_view() : conteudo.substr(fim + 1);
        // The test for empty comes first: front() needs at least one character, here and in the
        // group test below.
        l.ehComentario =
            l.texto.empty() || comentarios.find(l.texto.front()) != std::string_view::npos;
        if (!l.ehComentario && l.texto.front() == '[') {
            const auto fecha = l.texto.find(']');
            // For "[ab] x" the bracket is at 3, so two characters are taken, "ab"; without a
            // bracket npos takes the rest.
            grupo = apara(l.texto.substr(1, fecha == std::string_view::npos ? fecha : fecha - 1));
            l.ehGrupo = true;
        }
        l.grupo = grupo;
        if (!l.ehComentario && !l.ehGrupo) {
            const auto igual = l.texto.find('=');
            l.temValor = igual != std::string_view::npos;
            l.chave = apara(l.texto.substr(0, igual));
            if (l.temValor) {
                l.valor = apara(l.texto.substr(igual + 1));
            }
        }
        if (!ver(l)) {
            return;
        }
    }
}

}  // namespace comum::ini
