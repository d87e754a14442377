/*
 * Builds the status lines for the two output files around a shared code formatter, and separately
 * turns arbitrary text into a bounded, single-line form.
 */
#include "export/Textos.h"

#include "comum/Texto.h"

namespace exportacao::textos {

namespace {
// Digits are picked out before padding: the other way round, "12-3" would fill to "0012-3" and end
// with five digits.
QString seisDigitos(const QString& codigo) {
    return QString::fromStdString(
        comum::texto::PreencheEsquerda(comum::texto::SoNumeros(codigo.toStdString()), "0", 6));
}
}  // namespace

QString GerandoRS(const QString& codigo) {
    return QStringLiteral("Gerando o arquivo RS") + seisDigitos(codigo) +
           QStringLiteral(". txt. Aguarde...");
}

QString GerandoRC(const QString& codigo) {
    return QStringLiteral("Gerando o arquivo RC") + seisDigitos(codigo) +
           QStringLiteral(".txt . Aguarde...");
}

QString Visivel(const QString& texto, qsizetype maximo) {
    QString out;
    qsizetype caracteres = 0;
    for (const QChar ch : texto) {
        // Tested before each character, so a text of exactly maximo gets no dots; the count is of
        // input characters, and escapes can make the result longer.
        if (caracteres >= maximo) {
            out += QStringLiteral("...");
            break;
        }
        const char32_t c = ch.unicode();
        switch (c) {
            case '\n':
                out += QStringLiteral("\\n");
                break;
            case '\r':
                out += QStringLiteral("\\r");
                break;
            case '\t':
                out += QStringLiteral("\\t");
                break;
            default:
                // Two hex digits are a minimum width: 0x1B gives \x1b, while U+2028 gives \x2028.
                if (c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x2028 || c == 0x2029) {
                    out +=
                        QStringLiteral("\\x%1").arg(static_cast<uint>(c), 2, 16, QLatin1Char('0'));
                } else {
                    out += ch;
                }
        }
        ++caracteres;
    }
    return out;
}

}  // namespace exportacao::textos
