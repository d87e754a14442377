// Two files of one folder that only make sense together (the settings file
// and its password file): replaced both or neither, whatever fails, and a
// run killed half-way put in order by the next.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "sistema/Gravacao.h"

namespace sistema {

struct Novo {
    std::string nome;  // in the folder
    std::string_view conteudo;
    Acesso acesso;
};

// Which file failed (0 the first, 1 the second) and why, in Portuguese, in
// lower case, to follow the file's name; empty motivo when both are in place.
struct FalhaJuntos {
    int arquivo = 0;
    std::string motivo;
};

// Each new file is written whole under a name of its own beside the old one
// (".<name>.novo"); then the first takes its name, then the second. When the
// second cannot, the first gets back `anterior` (its old content; nothing:
// there was no first file). Whatever fails before, the new files are removed
// and the old ones stay. pasta ends with its separator.
FalhaJuntos GravaJuntos(const std::string& pasta, const Novo& primeiro, const Novo& segundo,
                        const std::optional<std::string_view>& anterior);

// What a run killed half-way left: while the first new file is still there
// nothing was replaced, and both new files go; when only the second is left
// the first was replaced, and the second takes its name. Nothing happens in
// a folder without them. Empty, or why the second file could not be put in
// place (to follow its name).
std::string ArrumaJuntos(const std::string& pasta, const std::string& primeiro,
                         const std::string& segundo);

}  // namespace sistema
