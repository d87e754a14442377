// The number form of any finite double, and the text form of any raw value.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Confere.h"
#include "db/Database.h"

namespace {

void confereNumero(double valor) {
    const std::string texto = db::numberForm(valor);
    CONFERE(!texto.empty());
    CONFERE(texto.find_first_not_of("0123456789.-E") == std::string::npos);
    CONFERE(texto != "-0");

    const auto e = texto.find('E');
    const std::string mantissa = texto.substr(0, e);
    // No trailing zeros after the separator, no separator without decimals.
    if (mantissa.find('.') != std::string::npos) {
        CONFERE(mantissa.back() != '0' && mantissa.back() != '.');
    }
    int significativos = 0;
    bool comecou = false;
    for (char c : mantissa) {
        if (c >= '1' && c <= '9') {
            comecou = true;
        }
        if (comecou && c >= '0' && c <= '9') {
            ++significativos;
        }
    }
    CONFERE(significativos <= 15);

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

    // Exponent only below 0.0001 or from 1E15 on: one digit before the
    // separator, then an exponent without plus sign or leading zeros.
    const double magnitude = std::fabs(lido);
    const bool expoente = magnitude != 0 && (magnitude < 1e-4 || magnitude >= 1e15);
    CONFERE((e != std::string::npos) == expoente);
    if (expoente) {
        const std::string digitos = mantissa.substr(mantissa[0] == '-' ? 1 : 0);
        CONFERE(digitos[0] >= '1' && digitos[0] <= '9');
        CONFERE(digitos.size() == 1 || digitos[1] == '.');
        const std::string exp = texto.substr(e + 1);
        const std::string absExp = exp.substr(!exp.empty() && exp[0] == '-' ? 1 : 0);
        CONFERE(!absExp.empty() && absExp[0] != '0');
        CONFERE(absExp.find_first_not_of("0123456789") == std::string::npos);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const double valor = in.ConsumeFloatingPoint<double>();
    if (std::isfinite(valor)) {
        confereNumero(valor);
    }

    const auto kind =
        in.PickValueInArray({db::FieldKind::Text, db::FieldKind::Integer, db::FieldKind::Number,
                             db::FieldKind::DecimalText, db::FieldKind::Date});
    const bool nulo = in.ConsumeBool();
    const std::string bruto = in.ConsumeRemainingBytesAsString();
    const std::string texto = db::textForm(kind, bruto, nulo);
    if (nulo) {
        CONFERE(texto.empty());
    } else if (kind == db::FieldKind::Text) {
        CONFERE(texto == bruto.substr(0, 512));
    } else if (kind != db::FieldKind::Number) {
        CONFERE(texto == bruto);
    } else if (bruto.find_first_not_of("0123456789.-E") == std::string::npos) {
        // Number text as the server sends it, or as the number form writes it.
        const double lido = std::strtod(texto.c_str(), nullptr);
        if (std::isfinite(lido)) {
            CONFERE(db::textForm(kind, texto, false) == texto);
        }
    }
    return 0;
}
