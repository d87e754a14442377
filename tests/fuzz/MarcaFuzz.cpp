// The crash note's parser: it reads a file that may come from a shared stick
// and decides what gets renamed or removed. Whatever the text, an accepted
// note names only plain names in the folder, and hidden names of ours for
// exactly those targets; and a note written by Texto reads back the same.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Confere.h"
#include "sistema/interno/Marca.h"

namespace {

using sistema::marca::Item;

bool simples(const std::string& n) {
    return !n.empty() && n != "." && n != ".." && n.find_first_of("/\\:\n") == std::string::npos;
}

// ".<target><role><six letters or digits>"
bool deste(const std::string& oculto, const std::string& alvo, std::string_view papel) {
    return sistema::marca::Nosso(oculto, papel) &&
           oculto.size() == 1 + alvo.size() + papel.size() + 6 &&
           oculto.compare(1, alvo.size(), alvo) == 0 &&
           oculto.compare(1 + alvo.size(), papel.size(), papel) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view texto(reinterpret_cast<const char*>(data), size);
    std::array<Item, 2> itens;
    if (!sistema::marca::Le(texto, itens)) {
        return 0;
    }
    for (const Item& i : itens) {
        CONFERE(simples(i.nome));
        CONFERE(deste(i.novo, i.nome, sistema::marca::kNovo));
        CONFERE(i.reserva.empty() || deste(i.reserva, i.nome, sistema::marca::kAntigo));
    }
    // What was accepted is written back as it came.
    CONFERE(sistema::marca::Texto(itens) == texto);
    std::array<Item, 2> denovo;
    CONFERE(sistema::marca::Le(sistema::marca::Texto(itens), denovo));
    for (std::size_t k = 0; k < 2; ++k) {
        CONFERE(denovo[k].nome == itens[k].nome && denovo[k].novo == itens[k].novo &&
                denovo[k].reserva == itens[k].reserva);
    }
    return 0;
}
