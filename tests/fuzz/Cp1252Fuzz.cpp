// Windows-1252 both ways: the same characters as Qt's own codec, every byte
// string survives the round trip, and text that encodes comes back unchanged.
#include <QString>
#include <QStringDecoder>
#include <QStringEncoder>

#include <cstdint>
#include <string>
#include <string_view>

#include "Confere.h"
#include "export/Cp1252.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    const QString texto = exportacao::cp1252::Decodifica(bytes);
    CONFERE(texto.size() == static_cast<qsizetype>(size));
    // Qt's own codec (ICU) agrees, the five undefined bytes included.
    QStringDecoder qt("windows-1252");
    if (qt.isValid()) {
        CONFERE(texto == QString(qt.decode(QByteArrayView(data, static_cast<qsizetype>(size)))));
    }
    const auto volta = exportacao::cp1252::Codifica(texto);
    CONFERE(volta.has_value());
    CONFERE(*volta == bytes);

    // The same bytes read as UTF-16 text: when they encode, they decode back.
    const QString utf16(reinterpret_cast<const QChar*>(data), static_cast<qsizetype>(size / 2));
    if (const auto codificado = exportacao::cp1252::Codifica(utf16)) {
        CONFERE(codificado->size() == static_cast<std::size_t>(utf16.size()));
        CONFERE(exportacao::cp1252::Decodifica(*codificado) == utf16);
        QStringEncoder qtEnc("windows-1252");
        if (qtEnc.isValid()) {
            const QByteArray deQt = qtEnc.encode(utf16);
            CONFERE(std::string_view(deQt.constData(), static_cast<std::size_t>(deQt.size())) ==
                    *codificado);
        }
    }

    // Valid UTF-8 is taken as UTF-8 (a leading byte-order mark dropped);
    // anything else as Windows-1252.
    const QString mensagem = exportacao::cp1252::DeMensagem(bytes);
    const QByteArray comoUtf8 = mensagem.toUtf8();
    std::string_view semBom = bytes;
    if (semBom.substr(0, 3) == "\xEF\xBB\xBF") {
        semBom.remove_prefix(3);
    }
    if (std::string_view(comoUtf8.constData(), static_cast<std::size_t>(comoUtf8.size())) !=
        semBom) {
        CONFERE(mensagem == texto);
    }
    return 0;
}
