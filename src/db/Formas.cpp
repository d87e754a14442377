#include "db/Database.h"

#include <mysql.h>

#include <algorithm>
#include <array>
#include <charconv>

namespace db {

// ---------------------------------------------------------------- text forms

std::string numberForm(double value) {
    if (value == 0.0) {
        value = 0.0;  // no "-0"
    }
    std::array<char, 64> buf{};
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
    std::string out(text.substr(0, e));
    out += 'E';
    std::string_view exponent = text.substr(e + 1);
    if (!exponent.empty() && (exponent.front() == '+' || exponent.front() == '-')) {
        if (exponent.front() == '-') {
            out += '-';
        }
        exponent.remove_prefix(1);
    }
    while (exponent.size() > 1 && exponent.front() == '0') {
        exponent.remove_prefix(1);
    }
    out += exponent;
    return out;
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
    if ((inteira.empty() && fracao.empty()) || !digitos(inteira) || !digitos(fracao)) {
        return std::string(text);  // not a decimal's text: as it came
    }
    while (!inteira.empty() && inteira.front() == '0') {
        inteira.remove_prefix(1);
    }
    while (!fracao.empty() && fracao.back() == '0') {
        fracao.remove_suffix(1);
    }
    if (inteira.empty() && fracao.empty()) {
        return "0";
    }
    // Significant digits and the power of ten of the first one.
    std::string significativos(inteira);
    int expoente = static_cast<int>(inteira.size()) - 1;
    if (inteira.empty()) {
        const auto primeiro = fracao.find_first_not_of('0');
        expoente = -static_cast<int>(primeiro) - 1;
        significativos = std::string(fracao.substr(primeiro));
    } else {
        significativos += fracao;
    }
    while (significativos.size() > 1 && significativos.back() == '0') {
        significativos.pop_back();
    }
    if (expoente < 15 && significativos.size() <= 15) {
        // What a double holds exactly: the form of every other number.
        double valor = 0;
        const char* inicio = text.data();
        if (!text.empty() && text.front() == '+') {
            ++inicio;
        }
        std::from_chars(inicio, text.data() + text.size(), valor, std::chars_format::fixed);
        return numberForm(valor);
    }
    std::string out = negativo ? "-" : "";
    if (expoente < -4) {
        out += significativos.substr(0, 1);
        if (significativos.size() > 1) {
            out += '.';
            out += significativos.substr(1);
        }
        return out + "E" + std::to_string(expoente);
    }
    out += inteira.empty() ? std::string("0") : std::string(inteira);
    if (!fracao.empty()) {
        out += '.';
        out += fracao;
    }
    return out;
}

FieldKind fieldKindOf(const st_mysql_field& field) {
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
            return std::string(raw.substr(0, kMaxText));
        case FieldKind::Number: {
            double value = 0;
            auto [ptr, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), value);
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
    return std::string(raw);
}

}  // namespace db
