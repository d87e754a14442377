#include "comum/Texto.h"

#include <algorithm>

namespace texto {

std::string SoNumeros(std::string_view text) {
    std::string digits;
    digits.reserve(text.size());
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            digits += c;
        }
    }
    return digits;
}

namespace {
std::string repeated(std::string_view pad, std::size_t times) {
    std::string out;
    out.reserve(pad.size() * times);
    for (std::size_t i = 0; i < times; ++i) {
        out += pad;
    }
    return out;
}
}  // namespace

std::string PreencheEsquerda(std::string_view text, std::string_view pad, std::size_t width) {
    if (text.size() >= width) {
        return std::string(text);
    }
    return repeated(pad, width - text.size()) + std::string(text);
}

std::string PreencheDireita(std::string_view text, std::string_view pad, std::size_t width) {
    if (text.size() >= width) {
        return std::string(text);
    }
    return std::string(text) + repeated(pad, width - text.size());
}

bool MesmoNome(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return lower(x) == lower(y); });
}

std::string Trim(std::string_view text) {
    auto blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && blank(text[begin])) {
        ++begin;
    }
    while (end > begin && blank(text[end - 1])) {
        --end;
    }
    return std::string(text.substr(begin, end - begin));
}

std::string SemControles(std::string text) {
    for (char& c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 32 || b == 127) {
            c = ' ';
        }
    }
    return text;
}

}  // namespace texto
