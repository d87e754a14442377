// One scanner for the two files of settings kept as lines, groups and keys:
// the program's settings (sistema_zul.ini) and the database password file
// (sistema_zul.cnf). Each reader decides what its keys mean.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

namespace comum::ini {

struct Linha {
    std::size_t numero = 0;     // from 1
    std::string_view texto;     // the line, blanks (codes of 32 or less) dropped from both ends
    std::string_view grupo;     // the last "[name]" above, trimmed; empty before any
    bool ehGrupo = false;       // the line is itself a "[name]"
    bool ehComentario = false;  // empty, or starts with one of the comment characters
    std::string_view chave;     // before the first "=" (the whole line without one), trimmed
    std::string_view valor;     // after the first "=", trimmed; empty without one
    bool temValor = false;      // the line has an "="
};

// Calls ver for each line of the text (lines end at "\n"; a "\r" before it is
// a blank); ver returns false to stop. A "[" line without "]" names the rest of
// the line.
void Varre(std::string_view conteudo, std::string_view comentarios,
           const std::function<bool(const Linha&)>& ver);

}  // namespace comum::ini
