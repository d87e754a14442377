// The RS and RC line layouts, built from the column texts of one row. The
// layouts are pure (no database), so the rules can be checked and fuzzed on
// their own; LinhaRS/LinhaRC only read the columns of the current row.
#pragma once

#include <string>

namespace db {
class Query;
}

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

// Lines built from the current row of the open result.
std::string LinhaRS(const db::Query& temp);
std::string LinhaRC(const db::Query& temp);

}  // namespace exportacao
