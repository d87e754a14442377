/*
 * Checks, on strings alone, how hidden file names are recognised and how the marker listing two
 * files is read back. The first test draws names with Sorteia and gives handwritten ones to Nosso,
 * which must accept only the exact pattern for the role asked. The second writes a marker with
 * Texto, damages it in one place per case and expects Le to refuse every damaged form.
 */
#include "sistema/interno/Marca.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using sistema::marca::Item;

TEST(Marca, HiddenNamesAreKnownByTheirPattern) {
    const std::string novo = sistema::marca::Sorteia("RS5.txt", sistema::marca::kNovo);
    // rfind from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(novo.rfind(".RS5.txt.quadrel-novo-", 0), 0u);
    EXPECT_NE(novo, sistema::marca::Sorteia("RS5.txt", sistema::marca::kNovo));
    const struct {
        const char* nome;
        bool nosso;
    } cases[] = {
        {".RS5.txt.quadrel-novo-aB3dE9", true},
        {".RC.txt.quadrel-novo-000000", true},
        {".RS5.txt.quadrel-novo-aB3dE", false},     // five letters
        {".RS5.txt.quadrel-novo-aB3dE9x", false},   // seven
        {".RS5.txt.quadrel-novo-aB3d_9", false},    // not a letter
        {"RS5.txt.quadrel-novo-aB3dE9", false},     // not hidden
        {".quadrel-novo-aB3dE9", false},            // no target
        {".RS5.txt.quadrel-antigo-aB3dE9", false},  // the other role
        {".RS5.txt.aB3dE9", false},
        {"../RS5.txt.quadrel-novo-aB3dE9", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nome);
        EXPECT_EQ(sistema::marca::Nosso(c.nome, sistema::marca::kNovo), c.nosso);
    }
}

TEST(Marca, OnlyAWholeMarkerOfOursIsRead) {
    // The second item has no reserve, which the marker's text shows as a "-" line.
    const std::array<Item, 2> itens{
        Item{"RS5.txt", ".RS5.txt.quadrel-novo-aaaaaa", ".RS5.txt.quadrel-antigo-bbbbbb"},
        Item{"RC5.txt", ".RC5.txt.quadrel-novo-cccccc", ""}};
    const std::string inteira = sistema::marca::Texto(itens);
    // Changes only the first occurrence, and the searched text must be present: otherwise find
    // gives npos and replace throws. Searching "RC5.txt\n" with its line end hits the target's own
    // line, not the hidden name that contains it.
    auto trocada = [&](const std::string& de, const std::string& para) {
        std::string t = inteira;
        t.replace(t.find(de), de.size(), para);
        return t;
    };
    const struct {
        const char* what;
        std::string texto;
        bool lida;
    } cases[] = {
        {"whole", inteira, true},
        {"cut before its end line", inteira.substr(0, inteira.size() - 4), false},
        {"cut inside a line", inteira.substr(0, 30), false},
        {"empty", "", false},
        {"a target in another folder", trocada("RC5.txt\n", "../RC5.txt\n"), false},
        {"a new file for another target",
         trocada(".RC5.txt.quadrel-novo-", ".RS5.txt.quadrel-novo-"), false},
        {"a reserve that is not ours",
         trocada(".RS5.txt.quadrel-antigo-bbbbbb", "RS5.txt.anterior"), false},
        {"another header", trocada("quadrel 1", "quadrel 2"), false},
        // Undoing without a reserve removes the target: only "-" says so.
        {"an empty reserve line", trocada("cccccc\n-\n", "cccccc\n\n"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared inside the loop so that no case sees values read by an earlier one.
        std::array<Item, 2> lidos;
        EXPECT_EQ(sistema::marca::Le(c.texto, lidos), c.lida);
        // The items are compared only after a successful read; the "-" line must come back as an
        // empty reserve.
        if (c.lida) {
            EXPECT_EQ(lidos[0].reserva, itens[0].reserva);
            EXPECT_EQ(lidos[1].novo, itens[1].novo);
            EXPECT_EQ(lidos[1].reserva, "");
        }
    }
}

}  // namespace
