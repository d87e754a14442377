// The number form of any finite double, the decimal form of any decimal text,
// and the text form of any raw value.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Confere.h"
#include "comum/Texto.h"
#include "db/Formas.h"

namespace {

std::string semZerosAEsquerda(std::string d) {
    d.erase(0, std::min(d.find_first_not_of('0'), d.size()));
    return d;
}

std::string semZerosADireita(std::string d) {
    d.erase(d.find_last_not_of('0') + 1);
    return d;
}

// Written out, canonical: a minus sign only before a value other than zero,
// no leading zeros before the separator ("0" alone when nothing else), no
// trailing zeros after it, no separator without decimals, no exponent.
void confereCanonica(const std::string& texto) {
    CONFERE(!texto.empty());
    const std::string corpo = texto.substr(texto[0] == '-' ? 1 : 0);
    CONFERE(!corpo.empty() && corpo.find_first_not_of("0123456789.") == std::string::npos);
    const auto ponto = corpo.find('.');
    const std::string inteira = corpo.substr(0, ponto);
    CONFERE(!inteira.empty() && (inteira == "0" || inteira[0] != '0'));
    if (ponto != std::string::npos) {
        const std::string fracao = corpo.substr(ponto + 1);
        CONFERE(!fracao.empty() && fracao.back() != '0');
        CONFERE(fracao.find('.') == std::string::npos);
    }
    if (texto[0] == '-') {
        CONFERE(corpo.find_first_of("123456789") != std::string::npos);
    }
}

// The digits of the value rounded to 15 significant digits, as printf's
// "%.14e" gives them, placed by its exponent: what the lines must show.
std::string digitosDeReferencia(double valor) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.14e", valor);
    const std::string t = buf;
    const auto e = t.find('e');
    const int expoente = std::atoi(t.c_str() + e + 1);
    const std::string mantissa = semZerosADireita(comum::texto::SoNumeros(t.substr(0, e)));
    if (mantissa.empty()) {
        return "0";
    }
    if (expoente < 0) {
        return std::string(static_cast<std::size_t>(-expoente), '0') + mantissa;
    }
    const auto inteiros = static_cast<std::size_t>(expoente) + 1;
    return mantissa + std::string(inteiros > mantissa.size() ? inteiros - mantissa.size() : 0, '0');
}

void confereNumero(double valor) {
    const std::string texto = db::numberForm(valor);
    confereCanonica(texto);
    CONFERE((texto[0] == '-') == (valor < 0));
    CONFERE(comum::texto::SoNumeros(texto) == digitosDeReferencia(valor));
    // Where printf writes no exponent either, exactly its text.
    char geral[64];
    std::snprintf(geral, sizeof geral, "%.15g", valor);
    if (valor != 0 && std::string(geral).find('e') == std::string::npos) {
        CONFERE(texto == geral);
    }

    // Reads back as the value, to 15 significant digits.
    char* fim = nullptr;
    const double lido = std::strtod(texto.c_str(), &fim);
    CONFERE(fim == texto.c_str() + texto.size());
    if (std::isinf(lido)) {
        // Only the largest doubles round up past the last finite one.
        CONFERE(std::fabs(valor) > 1.7976931348623e308);
        return;
    }
    CONFERE(std::fabs(lido - valor) <= std::fabs(valor) * 5.1e-15);
    // A second pass changes nothing.
    CONFERE(db::numberForm(lido) == texto);
}

// A decimal column's text: every digit kept, and the same text as the
// number form of its double whenever a double holds the value.
void confereDecimal(const std::string& decimal) {
    const std::string forma = db::decimalForm(decimal);
    confereCanonica(forma);
    const std::string digitos = comum::texto::SoNumeros(decimal);
    const std::string significativos = semZerosADireita(semZerosAEsquerda(digitos));
    CONFERE(semZerosADireita(semZerosAEsquerda(comum::texto::SoNumeros(forma))) == significativos);
    const double valor = std::strtod(decimal.c_str(), nullptr);
    CONFERE(std::strtod(forma.c_str(), nullptr) == valor);
    if (significativos.size() <= 15) {
        CONFERE(forma == db::numberForm(valor));
    }
    CONFERE(db::decimalForm(forma) == forma);
}

// Decimal digits from bytes, zeros frequent.
std::string digitosDe(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        out += static_cast<char>('0' + (c % 13 < 10 ? c % 13 : 0));
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const double valor = in.ConsumeFloatingPoint<double>();
    if (std::isfinite(valor)) {
        confereNumero(valor);
    }

    // A decimal as the server writes it: sign, integer part, fraction.
    std::string decimal = in.ConsumeBool() ? "-" : "";
    decimal += digitosDe(in.ConsumeRandomLengthString(40));
    const std::string fracao = digitosDe(in.ConsumeRandomLengthString(40));
    if (decimal.empty() || decimal == "-") {
        decimal += '0';
    }
    if (!fracao.empty()) {
        decimal += '.' + fracao;
    }
    confereDecimal(decimal);

    const auto kind = in.PickValueInArray({db::FieldKind::Text, db::FieldKind::Integer,
                                           db::FieldKind::Number, db::FieldKind::Decimal,
                                           db::FieldKind::DecimalText, db::FieldKind::Date});
    const bool nulo = in.ConsumeBool();
    const std::string bruto = in.ConsumeRemainingBytesAsString();
    const std::string texto = db::textForm(kind, bruto, nulo);
    if (nulo) {
        CONFERE(texto.empty());
    } else if (kind == db::FieldKind::Text) {
        CONFERE(texto == bruto.substr(0, 512));
    } else if (kind == db::FieldKind::Decimal) {
        // A decimal's text in its form, anything else as it came.
        CONFERE(texto == db::decimalForm(bruto));
        CONFERE(texto.find('E') == std::string::npos || texto == bruto);
    } else if (kind != db::FieldKind::Number) {
        CONFERE(texto == bruto);
    } else if (bruto.find_first_not_of("0123456789.-E") == std::string::npos) {
        // Number text as the server sends it, or as the number form writes it;
        // an exponent only when the text was not read as a number.
        CONFERE(texto.find('E') == std::string::npos || texto == bruto);
        const double lido = std::strtod(texto.c_str(), nullptr);
        if (std::isfinite(lido)) {
            CONFERE(db::textForm(kind, texto, false) == texto);
        }
    }
    return 0;
}
