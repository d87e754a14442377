// The RS and RC line layouts, built from the column texts of one row. Pure:
// no database, so the rules can be checked and fuzzed on their own.
#pragma once

#include <string>

namespace exportacao {

// Column texts of one row of the sales summary.
struct ColunasRS {
    std::string data, barras, qtde, menor, medio, maior, precoEntrada, cgc;
};

// Column texts of one row of the purchases summary.
struct ColunasRC {
    std::string data, total, cgc;
};

// Fields padded, never cut; a control character copied from a value (CR, LF,
// tab...) becomes a blank, so a line never breaks inside its record.
std::string MontaLinhaRS(const ColunasRS& c);
std::string MontaLinhaRC(const ColunasRC& c);

}  // namespace exportacao
