/*
 * Turns a result column's raw value into text: fieldKindOf picks a kind from the column's
 * description, and textForm passes the value through, cuts it or normalizes it by that kind.
 * Doubles go through numberForm and decimals through decimalForm, which agree on one shape: no
 * trailing zeros, and a plain "0" for zero of either sign. Nothing is shared between calls, and
 * text that does not parse comes back as it arrived.
 */
#include "db/Formas.h"

#include <mysql.h>

#include <algorithm>
#include <array>
#include <charconv>

namespace db {

namespace {

// Significant digits (no leading or trailing zeros), the first one standing
// for 10 to the given power, written out around the decimal point: the lines
// keep only the digits, and an exponent's digits would read as others.
std::string porExtenso(bool negativo, std::string_view digitos, int expoente) {
    std::string out = negativo ? "-" : "";
    // Digits "15" with exponent -5 get four zeros after the point: 0.000015.
    if (expoente < 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-expoente - 1), '0');
        out += digitos;
        return out;
    }
    const auto inteiros = static_cast<std::size_t>(expoente) + 1;
    // Digits "15" with exponent 20 need 21 integer places, so 19 zeros are appended; without them
    // the magnitude would be lost.
    if (digitos.size() <= inteiros) {
        out += digitos;
        out.append(inteiros - digitos.size(), '0');
    } else {
        out += digitos.substr(0, inteiros);
        out += '.';
        out += digitos.substr(inteiros);
    }
    return out;
}

}  // namespace

std::string numberForm(double value) {
    // Negative zero compares equal to 0.0, so it enters here too and loses its sign.
    if (value == 0.0) {
        value = 0.0;  // no "-0"
    }
    std::array<char, 64> buf{};
    // General format with precision 15 rounds noise away (0.1 + 0.2 gives 0.3) and switches to an
    // exponent below 1e-4 or from 1e15 up; only those results need the rewriting further down.
    auto [end, ec] =
        std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::general, 15);
    if (ec != std::errc()) {
        return {};
    }
    std::string_view text(buf.data(), static_cast<std::size_t>(end - buf.data()));
    const auto e = text.find('e');
    if (e == std::string_view::npos) {
        return std::string(text);
    }
    // "d.ddde+XX": the mantissa has no trailing zeros.
    std::string_view mantissa = text.substr(0, e);
    const bool negativo = mantissa.front() == '-';
    if (negativo) {
        mantissa.remove_prefix(1);
    }
    std::string digitos(mantissa.substr(0, 1));
    // A one-digit mantissa has no point; otherwise index 1 is the point and is skipped, so "1.5"
    // becomes "15".
    if (mantissa.size() > 2) {
        digitos += mantissa.substr(2);
    }
    std::string_view exponent = text.substr(e + 1);
    // from_chars accepts a minus sign but not a plus.
    if (exponent.front() == '+') {
        exponent.remove_prefix(1);
    }
    int expoente = 0;
    std::from_chars(exponent.data(), exponent.data() + exponent.size(), expoente);
    return porExtenso(negativo, digitos, expoente);
}

std::string decimalForm(std::string_view text) {
    std::string_view t = text;
    const bool negativo = !t.empty() && t.front() == '-';
    if (!t.empty() && (t.front() == '-' || t.front() == '+')) {
        t.remove_prefix(1);
    }
    const auto ponto = t.find('.');
    std::string_view inteira = t.substr(0, ponto);
    std::string_view fracao =
        ponto == std::string_view::npos ? std::string_view() : t.substr(ponto + 1);
    auto digitos = [](std::string_view d) {
        return std::all_of(d.begin(), d.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    // An empty side is allowed, so "-.50" gives "-0.5"; a lone sign or point, or an exponent, is
    // returned untouched.
    if ((inteira.empty() && fracao.empty()) || !digitos(inteira) || !digitos(fracao)) {
        return std::string(text);  // not a decimal's text: as it came
    }
    while (!inteira.empty() && inteira.front() == '0') {
        inteira.remove_prefix(1);
    }
    while (!fracao.empty() && fracao.back() == '0') {
        fracao.remove_suffix(1);
    }
    // Tested before the sign is written, so "-0.00" gives "0".
    if (inteira.empty() && fracao.empty()) {
        return "0";
    }
    // Every digit kept: the form numberForm gives the same value's double
    // whenever a double holds it (at most 15 significant digits).
    std::string out = negativo ? "-" : "";
    out += inteira.empty() ? std::string_view("0") : inteira;
    if (!fracao.empty()) {
        out += '.';
        out += fracao;
    }
    return out;
}

FieldKind fieldKindOf(const st_mysql_field& field) {
    // A computed column, such as a sum, has no original table. Its decimals keep their places
    // (12.50 stays 12.50), while a table's column is trimmed to 12.5.
    const bool fromTable = field.org_table != nullptr && field.org_table[0] != '\0';
    switch (field.type) {
        case MYSQL_TYPE_TINY:
        case MYSQL_TYPE_SHORT:
        case MYSQL_TYPE_LONG:
        case MYSQL_TYPE_LONGLONG:
        case MYSQL_TYPE_INT24:
        case MYSQL_TYPE_YEAR:
            return FieldKind::Integer;
        case MYSQL_TYPE_FLOAT:
        case MYSQL_TYPE_DOUBLE:
            return FieldKind::Number;
        case MYSQL_TYPE_DECIMAL:
            return FieldKind::Decimal;
        case MYSQL_TYPE_NEWDECIMAL:
            return fromTable ? FieldKind::Decimal : FieldKind::DecimalText;
        case MYSQL_TYPE_DATE:
        case MYSQL_TYPE_NEWDATE:
        case MYSQL_TYPE_DATETIME:
        case MYSQL_TYPE_TIMESTAMP:
        case MYSQL_TYPE_TIME:
            return FieldKind::Date;
        default:
            return FieldKind::Text;
    }
}

std::string textForm(FieldKind kind, std::string_view raw, bool isNull) {
    constexpr std::size_t kMaxText = 512;
    if (isNull) {
        return {};
    }
    switch (kind) {
        case FieldKind::Text:
            // The limit counts bytes.
            return std::string(raw.substr(0, kMaxText));
        case FieldKind::Number: {
            double value = 0;
            auto [ptr, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), value);
            // Empty or out-of-range text fails here and is kept as the server sent it.
            if (ec != std::errc()) {
                return std::string(raw);
            }
            return numberForm(value);
        }
        case FieldKind::Decimal:
            return decimalForm(raw);
        case FieldKind::Integer:
        case FieldKind::DecimalText:
        case FieldKind::Date:
            break;
    }
    // Integer, DecimalText and Date arrive here unchanged.
    return std::string(raw);
}

}  // namespace db
