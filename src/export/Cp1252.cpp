/*
 * Converts between Windows-1252 bytes and QString, one byte to one UTF-16 unit, with DeCp1252 as
 * the single table for both directions. DeMensagem tries UTF-8 first and falls back on Decodifica.
 */
#include "export/Cp1252.h"

#include <QStringDecoder>

#include "comum/Texto.h"

namespace exportacao::cp1252 {

QString Decodifica(std::string_view bytes) {
    QString out;
    out.reserve(static_cast<qsizetype>(bytes.size()));
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out += QChar(comum::texto::DeCp1252(b));
    }
    return out;
}

std::optional<std::string> Codifica(const QString& text) {
    std::string out;
    out.reserve(static_cast<std::size_t>(text.size()));
    for (QChar ch : text) {
        const char16_t u = ch.unicode();
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            out += static_cast<char>(u);
            continue;
        }
        bool found = false;
        // The table is searched backwards: U+20AC, the euro sign, is found at 0x80.
        for (unsigned b = 0x80; b < 0xA0; ++b) {
            if (comum::texto::DeCp1252(static_cast<unsigned char>(b)) == u) {
                out += static_cast<char>(b);
                found = true;
                break;
            }
        }
        // One character without a code discards the whole result; nothing is replaced or dropped.
        if (!found) {
            return std::nullopt;
        }
    }
    return out;
}

QString DeMensagem(std::string_view bytes) {
    // Stateless makes a sequence cut off at the end count as an error.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (!utf8.hasError()) {
        return text;
    }
    return Decodifica(bytes);
}

}  // namespace exportacao::cp1252
