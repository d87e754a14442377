// The lines the fixture of farmacia.sql gives for branch 1, January and
// February 2013.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

namespace esperado {

// In file order (month text, bar code, product), which here is also their
// sorted order.
inline std::vector<std::string> linhasRS() {
    const std::string b(20, ' ');
    std::vector<std::string> linhas = {
        // 14-character bar code: every later field one position to the right
        "012013"
        "78912345678901"
        "0000000001"
        "000000000999"
        "000000000999"
        "000000000999"
        "000000000000"
        "00000000000000" +
            b,
        // negative quantity without its sign; entry 3.50 -> 350
        "012013"
        "7890000000012"
        "0000000015"
        "000000000003"
        "000000000003"
        "000000000003"
        "000000000350"
        "98765432000110" +
            b,
        // 3.50 -> 35, mid-point 8.13, 12.75 -> 1275; registration number digits only
        "012013"
        "7891234567895"
        "0000000003"
        "000000000035"
        "000000000813"
        "000000001275"
        "000000000210"
        "12345678000190" +
            b,
        // a byte above 127 in the bar code, written as that byte
        "012013"
        "789\xC9"
        "000000001"
        "0000000001"
        "000000000005"
        "000000000005"
        "000000000005"
        "000000000000"
        "00000000000000" +
            b,
        // letters and blanks copied; entry price 0 -> 000
        "012013"
        "AB 12345678X9"
        "0000000002"
        "000000000125"
        "000000000125"
        "000000000125"
        "000000000000"
        "11111111000111" +
            b,
        // 3.00 -> 3
        "022013"
        "7891234567895"
        "0000000001"
        "000000000003"
        "000000000003"
        "000000000003"
        "000000000210"
        "12345678000190" +
            b,
    };
    std::sort(linhas.begin(), linhas.end());
    return linhas;
}

// In file order: by month text.
inline std::vector<std::string> linhasRC() {
    const std::string b(20, ' ');
    return {
        "012013"
        "000000003500"
        "12345678000190" +
            b,
        "022013"
        "000000001250"
        "98765432000110" +
            b};
}

}  // namespace esperado
