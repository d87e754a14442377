// How a result column's value becomes text (Formas.cpp).
#pragma once

#include <string>
#include <string_view>

struct st_mysql_field;

namespace db {

// How a column's value becomes text.
enum class FieldKind {
    Text,         // as stored, at most 512 characters
    Integer,      // plain decimal integer
    Number,       // shortest form, 15 significant digits, never an exponent
    Decimal,      // a table's decimal column: the same form, every digit kept
    DecimalText,  // the server's own text, all decimal places kept
    Date,         // the server's text
};

// Shortest decimal form with at most 15 significant digits, written out at
// every magnitude (1E-5 as 0.00001, 1.5E20 as 150000000000000000000): no
// exponent, no trailing zeros after the separator, no separator for whole
// values.
std::string numberForm(double value);

// The server's text of a decimal value in numberForm's form, every digit
// kept: the same text as numberForm of the value's double whenever a double
// holds it.
std::string decimalForm(std::string_view text);

// Kind of a result column from its description (type and original table).
FieldKind fieldKindOf(const st_mysql_field& field);

// The text of a raw value of the given kind; null gives empty text.
std::string textForm(FieldKind kind, std::string_view raw, bool isNull);

}  // namespace db
