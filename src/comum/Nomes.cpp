/*
 * Decides whether a server or database name has one of the accepted forms, and renders arbitrary
 * bytes as printable ASCII. A server name is tried as an IPv6 address, an IPv4 address and a host
 * name, each by a parser that must consume the whole text. The IPv6 parser hands a dotted tail to
 * the IPv4 one. The functions share no state, and character tests compare ASCII ranges, so the
 * locale plays no part.
 */
#include "comum/Nomes.h"

#include <algorithm>
#include <cstdio>

namespace comum::nomes {

namespace {

bool letraOuAlgarismo(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool hexa(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Labels of letters, digits and '-' (never first or last), one dot between.
bool nomeDeMaquina(std::string_view v) {
    std::size_t inicio = 0;
    // The <= lets a trailing dot be seen: in "a." the second pass starts at 2, the size, finds an
    // empty label and refuses it. Without a trailing dot, the start ends at size + 1 and the loop
    // stops.
    while (inicio <= v.size()) {
        std::size_t fim = v.find('.', inicio);
        if (fim == std::string_view::npos) {
            fim = v.size();
        }
        const std::string_view rotulo = v.substr(inicio, fim - inicio);
        if (rotulo.empty() || rotulo.front() == '-' || rotulo.back() == '-' ||
            !std::all_of(rotulo.begin(), rotulo.end(),
                         [](char c) { return letraOuAlgarismo(c) || c == '-'; })) {
            return false;
        }
        inicio = fim + 1;
    }
    return true;
}

bool ipv4(std::string_view v) {
    int partes = 0;
    std::size_t inicio = 0;
    while (inicio <= v.size()) {
        std::size_t fim = v.find('.', inicio);
        if (fim == std::string_view::npos) {
            fim = v.size();
        }
        const std::string_view parte = v.substr(inicio, fim - inicio);
        // The order matters: std::stoi runs only on one to three digits, so it can neither throw
        // nor overflow.
        if (parte.empty() || parte.size() > 3 ||
            !std::all_of(parte.begin(), parte.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
            std::stoi(std::string(parte)) > 255) {
            return false;
        }
        ++partes;
        inicio = fim + 1;
    }
    return partes == 4;
}

// Groups of up to four hexadecimal digits, at most one "::", and an IPv4
// address in place of the last two groups.
bool ipv6(std::string_view v) {
    if (v.size() < 2 || v.find(':') == std::string_view::npos) {
        return false;
    }
    const std::size_t duplo = v.find("::");
    // Searching from duplo + 1 also catches overlapping colons: ":::" has pairs at 0 and 1 and is
    // refused.
    if (duplo != std::string_view::npos && v.find("::", duplo + 1) != std::string_view::npos) {
        return false;
    }
    int grupos = 0;
    std::size_t i = 0;
    // A leading "::" has no group before it, so reading starts after it; for "::" alone the loop
    // never runs and zero groups are accepted.
    if (duplo == 0) {
        i = 2;
    }
    while (i < v.size()) {
        std::size_t fim = v.find(':', i);
        if (fim == std::string_view::npos) {
            fim = v.size();
        }
        const std::string_view grupo = v.substr(i, fim - i);
        if (grupo.empty()) {
            return false;
        }
        if (fim == v.size() && grupo.find('.') != std::string_view::npos) {
            if (!ipv4(grupo)) {
                return false;
            }
            grupos += 2;
        } else {
            if (grupo.size() > 4 || !std::all_of(grupo.begin(), grupo.end(), hexa)) {
                return false;
            }
            ++grupos;
        }
        if (fim == v.size()) {
            break;
        }
        // At the double colon both characters are skipped, and the text may end there, as in
        // "fe80::"; after a single colon another group must follow.
        if (fim == duplo) {
            i = fim + 2;
            if (i == v.size()) {
                break;
            }
        } else {
            i = fim + 1;
            if (i == v.size()) {
                return false;  // a single ':' at the end
            }
        }
    }
    // The "::" has to stand for at least one group, so at most seven may be written beside it;
    // without it exactly eight are needed.
    return duplo != std::string_view::npos ? grupos < 8 : grupos == 8;
}

}  // namespace

std::optional<std::string> Servidor(std::string_view valor) {
    constexpr std::size_t kMaximo = 255;
    if (valor.empty() || valor.size() > kMaximo) {
        return std::nullopt;
    }
    // A bracket at either end commits the value to the bracketed IPv6 form: "[::1]" gives "::1",
    // while "[host]" is refused.
    if (valor.front() == '[' || valor.back() == ']') {
        if (valor.size() < 2 || valor.front() != '[' || valor.back() != ']' ||
            !ipv6(valor.substr(1, valor.size() - 2))) {
            return std::nullopt;
        }
        return std::string(valor.substr(1, valor.size() - 2));
    }
    if (ipv6(valor) || ipv4(valor) || nomeDeMaquina(valor)) {
        return std::string(valor);
    }
    return std::nullopt;
}

bool Banco(std::string_view valor) {
    return !valor.empty() && std::all_of(valor.begin(), valor.end(), [](char c) {
        return letraOuAlgarismo(c) || c == '_' || c == '$' || static_cast<unsigned char>(c) >= 128;
    });
}

std::string Visivel(std::string_view valor) {
    std::string r = "'";
    for (const char c : valor) {
        const auto b = static_cast<unsigned char>(c);
        switch (c) {
            case '\n':
                r += "\\n";
                break;
            case '\r':
                r += "\\r";
                break;
            case '\t':
                r += "\\t";
                break;
            case '\'':
                r += "\\'";
                break;
            case '\\':
                r += "\\\\";
                break;
            default:
                // Tested on the unsigned value, since a plain char may be negative from 128 on:
                // byte 0xE7 becomes \xe7, four characters that fit the buffer with their
                // terminator.
                if (b < 32 || b >= 127) {
                    char hex[8];
                    std::snprintf(hex, sizeof hex, "\\x%02x", b);
                    r += hex;
                } else {
                    r += c;
                }
        }
    }
    return r + "'";
}

}  // namespace comum::nomes
