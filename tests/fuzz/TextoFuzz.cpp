// The text helpers on arbitrary bytes.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "Confere.h"
#include "comum/Texto.h"

namespace {

// Compares against the ASCII range instead of calling isdigit, so neither the locale nor a byte
// above 127 can change the answer.
bool digito(char c) { return c >= '0' && c <= '9'; }
// Counts every control byte up to 31, NUL included, and the space; 127 is not blank. Without the
// cast, a byte such as 0xE9 would be negative where char is signed and would pass as blank.
bool branco(char c) { return static_cast<unsigned char>(c) <= 32; }

// Every character of a appears in b in the same order.
bool subsequencia(const std::string& a, const std::string& b) {
    // Taking the earliest match for each character is enough: "13" in "a1b3" moves j to 1, then 2.
    // An empty a is found in any b.
    std::size_t j = 0;
    for (char c : b) {
        if (j < a.size() && a[j] == c) {
            ++j;
        }
    }
    return j == a.size();
}

// The text is pad repeated n times.
bool repeticao(const std::string& text, const std::string& pad, std::size_t n) {
    // Comparing sizes first keeps every offset in the loop within the text. An empty pad passes
    // only when the text is empty too.
    if (text.size() != pad.size() * n) {
        return false;
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (text.compare(i * pad.size(), pad.size(), pad) != 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    // The text must be taken last, since it uses up all the remaining input.
    const std::string pad = in.ConsumeRandomLengthString(4);
    const auto width = in.ConsumeIntegralInRange<std::size_t>(0, 300);
    const std::string outro = in.ConsumeRandomLengthString(64);
    const std::string text = in.ConsumeRemainingBytesAsString();

    const std::string numeros = comum::texto::SoNumeros(text);
    CONFERE(std::all_of(numeros.begin(), numeros.end(), digito));
    // With the digit check above and the order check below, this count leaves one possible result:
    // all the digits of the text, in order.
    CONFERE(numeros.size() ==
            static_cast<std::size_t>(std::count_if(text.begin(), text.end(), digito)));
    CONFERE(subsequencia(numeros, text));

    // Never cut: the text stays whole, the rest is whole copies of the pad.
    const std::size_t falta = width > text.size() ? width - text.size() : 0;
    // The shortfall counts copies of the pad, not bytes: "ab" with pad "xy" and width 5 lacks 3,
    // so "xyxyxyab" is expected, 8 bytes long.
    const std::string esquerda = comum::texto::PreencheEsquerda(text, pad, width);
    // Checked before the size subtraction below, which would wrap around on a shorter result.
    CONFERE(esquerda.size() >= text.size());
    CONFERE(esquerda.compare(esquerda.size() - text.size(), text.size(), text) == 0);
    CONFERE(repeticao(esquerda.substr(0, esquerda.size() - text.size()), pad, falta));
    const std::string direita = comum::texto::PreencheDireita(text, pad, width);
    CONFERE(direita.compare(0, text.size(), text) == 0);
    CONFERE(repeticao(direita.substr(text.size()), pad, falta));
    // Only a one-byte pad lands exactly on the width; a longer one may pass it and an empty one
    // adds nothing.
    if (pad.size() == 1) {
        CONFERE(esquerda.size() == std::max(text.size(), width));
    }

    const std::string aparado = comum::texto::Trim(text);
    CONFERE(text.find(aparado) != std::string::npos);
    CONFERE(aparado.empty() || (!branco(aparado.front()) && !branco(aparado.back())));
    // all_of is true for an empty range, so an empty text must also trim to empty.
    CONFERE(aparado.empty() == std::all_of(text.begin(), text.end(), branco));
    CONFERE(comum::texto::Trim(aparado) == aparado);

    std::string maiusculas = text;
    for (char& c : maiusculas) {
        if (c >= 'a' && c <= 'z') {
            // Upper case lies 32 below lower case in ASCII: 'a' is 97, 'A' is 65. Bytes outside
            // a-z, accented letters included, stay as they are.
            c = static_cast<char>(c - 32);
        }
    }
    CONFERE(comum::texto::MesmoNome(text, text));
    CONFERE(comum::texto::MesmoNome(text, maiusculas));
    CONFERE(comum::texto::MesmoNome(text, outro) == comum::texto::MesmoNome(outro, text));
    CONFERE(!comum::texto::MesmoNome(text, outro) || text.size() == outro.size());

    const std::string limpo = comum::texto::SemControles(text);
    CONFERE(limpo.size() == text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Unsigned, so the bytes of a UTF-8 accented letter (128 and up) are not taken for
        // controls below 32.
        const auto b = static_cast<unsigned char>(text[i]);
        const bool controle = b < 32 || b == 127;
        CONFERE(limpo[i] == (controle ? ' ' : text[i]));
    }
    return 0;
}
