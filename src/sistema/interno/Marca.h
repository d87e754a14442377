// The names and the marker a save of the pair leaves in the folder, the same
// on every system, so that a stick moved from one machine to another after a
// crash is put in order by the next run there. Used by each system's side of
// Par.h; nothing above the system room needs it.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace sistema::marca {

// The lock file, held while a run saves.
inline constexpr const char* kTrava = ".quadrel-trava";
// Names the files of a run whose renames may have begun.
inline constexpr const char* kMarca = ".quadrel-gravando";
// The same, once the run has failed and puts the earlier pair back.
inline constexpr const char* kDesfaz = ".quadrel-desfazendo";
// Roles of the hidden files beside a target: its new contents, its earlier file.
inline constexpr std::string_view kNovo = ".quadrel-novo-";
inline constexpr std::string_view kAntigo = ".quadrel-antigo-";

// ".<target>.quadrel-novo-<six letters or digits>", a fresh name each call.
std::string Sorteia(const std::string& alvo, std::string_view papel);
// Whether a name is one Sorteia gives for some target in that role.
bool Nosso(std::string_view nome, std::string_view papel);

// One file of the pair: its name, the hidden name of its new contents, the
// hidden name of the earlier file (empty when there was none).
struct Item {
    std::string nome;
    std::string novo;
    std::string reserva;
};

// The marker's text: a header, three lines per file, an end line; a marker
// without its end line was cut before the renames began.
std::string Texto(const std::array<Item, 2>& itens);
// The files a marker names; false unless the text is a whole marker whose
// every name is a plain name and every hidden name one of ours for its target.
bool Le(std::string_view texto, std::array<Item, 2>& itens);

}  // namespace sistema::marca
