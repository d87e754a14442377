/*
 * Cleans, pads and compares text byte by byte, and converts Windows-1252 to UTF-8. Widths and
 * lengths count bytes, which equal characters as long as the text is single-byte, so padding
 * belongs before the conversion to UTF-8. Character classes are tested by ASCII value, independent
 * of the locale.
 */
#include "comum/Texto.h"

#include <algorithm>

namespace comum::texto {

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
    // Also guards the subtraction below, which is unsigned and would wrap to a huge count for a
    // longer text.
    if (text.size() >= width) {
        return std::string(text);
    }
    // The count is of whole pads, so the width is exact for a pad of one byte: "7" with "ab" to
    // width 3 gives "abab7".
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
    // The sizes are compared first because std::equal takes no end for b and would read past a
    // shorter one.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return lower(x) == lower(y); });
}

std::string Trim(std::string_view text) {
    // The cast keeps bytes from 128 on, negative where char is signed, from passing as blanks.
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

}  // namespace comum::texto

namespace comum::texto {

char16_t DeCp1252(unsigned char b) {
    // 0x80-0x9F of Windows-1252; 0 where the code page has no character,
    // which MySQL's latin1 then takes as the code point of the same number.
    static constexpr char16_t kAltos[32] = {
        0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    // 0x80 gives 0x20AC; 0x81 has a zero in the table and falls through to 0x81, as do bytes
    // outside this range.
    if (b >= 0x80 && b < 0xA0 && kAltos[b - 0x80] != 0) {
        return kAltos[b - 0x80];
    }
    return b;
}

std::string Utf8DeCp1252(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const char32_t u = DeCp1252(static_cast<unsigned char>(c));
        // One to three bytes are enough, as no value here exceeds 0xFFFF: 0xE7 becomes C3 A7, and
        // 0x80, through 0x20AC, becomes E2 82 AC.
        if (u < 0x80) {
            out += static_cast<char>(u);
        } else if (u < 0x800) {
            out += static_cast<char>(0xC0 | (u >> 6));
            out += static_cast<char>(0x80 | (u & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (u >> 12));
            out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return out;
}

}  // namespace comum::texto
