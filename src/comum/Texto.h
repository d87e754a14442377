// Text helpers on single-byte text: bytes above 127 pass through unchanged.
#pragma once

#include <string>
#include <string_view>

namespace comum::texto {

// The decimal digits of the text, in order; every other character dropped.
std::string SoNumeros(std::string_view text);

// pad repeated (width - length) times, then the text; never cuts.
std::string PreencheEsquerda(std::string_view text, std::string_view pad, std::size_t width);

// The text, then pad repeated (width - length) times; never cuts.
std::string PreencheDireita(std::string_view text, std::string_view pad, std::size_t width);

// Equal apart from the letter case of A-Z.
bool MesmoNome(std::string_view a, std::string_view b);

// Drops every character with a code of 32 or less from both ends.
std::string Trim(std::string_view text);

// The text with every control character (codes below 32, and 127) made a blank.
std::string SemControles(std::string text);

// The character of a Windows-1252 byte (as MySQL's latin1 reads it: a byte
// the code page leaves undefined stands for the code point of its number).
char16_t DeCp1252(unsigned char b);
// Windows-1252 text (what MySQL calls latin1) as UTF-8.
std::string Utf8DeCp1252(std::string_view text);

}  // namespace comum::texto
