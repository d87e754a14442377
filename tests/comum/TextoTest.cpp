/*
 * Runs the text helpers over one table of inputs and compares four results for each: the digits
 * kept, the padding to six on either side, and the trimming. Lengths are counted in bytes, so a
 * Latin-1 letter counts as one. A second test pins down what happens when the padding text is
 * longer than one character.
 */
#include "comum/Texto.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* what;
    std::string input;
    std::string soNumeros;
    std::string esquerda6;  // PreencheEsquerda(input, "0", 6)
    std::string direita6;   // PreencheDireita(input, " ", 6)
    std::string trimmed;
};

TEST(Texto, TableOfCases) {
    // Three bytes; with the 9 they make four, so two zeros fill the width of 6.
    const std::string high = "\xC7\xE3o";  // Latin-1 bytes above 127
    const Case cases[] = {
        {"empty", "", "", "000000", "      ", ""},
        {"digits only", "123", "123", "000123", "123   ", "123"},
        {"mixed", " 12.345,6-7 ", "1234567", " 12.345,6-7 ", " 12.345,6-7 ", "12.345,6-7"},
        {"all non-digit", "abc-/.", "", "abc-/.", "abc-/.", "abc-/."},
        {"exactly the width", "ABCDEF", "", "ABCDEF", "ABCDEF", "ABCDEF"},
        {"longer: never cut", "1234567890", "1234567890", "1234567890", "1234567890", "1234567890"},
        {"bytes above 127", high + "9", "9", "00" + high + "9", high + "9  ", high + "9"},
        {"control characters", "\t\r\n x \x01\x1f", "", "\t\r\n x \x01\x1f", "\t\r\n x \x01\x1f",
         "x"},
        {"NBSP is not trimmed", "\xA0x\xA0", "", "000\xA0x\xA0", "\xA0x\xA0   ", "\xA0x\xA0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(comum::texto::SoNumeros(c.input), c.soNumeros);
        EXPECT_EQ(comum::texto::PreencheEsquerda(c.input, "0", 6), c.esquerda6);
        EXPECT_EQ(comum::texto::PreencheDireita(c.input, " ", 6), c.direita6);
        EXPECT_EQ(comum::texto::Trim(c.input), c.trimmed);
    }
}

TEST(Texto, PadTextIsRepeatedWhole) {
    // Two short of the width 3, so two whole copies of ab go on and the result is 5 long.
    EXPECT_EQ(comum::texto::PreencheEsquerda("7", "ab", 3), "abab7");
    EXPECT_EQ(comum::texto::PreencheDireita("7", "ab", 3), "7abab");
    EXPECT_EQ(comum::texto::PreencheEsquerda("", "0", 0), "");
}

}  // namespace
