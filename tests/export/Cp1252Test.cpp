#include "export/Cp1252.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Cp1252, EveryByteComesBackUnchanged) {
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        const std::string byte(1, static_cast<char>(b));
        const QString texto = exportacao::cp1252::Decodifica(byte);
        ASSERT_EQ(texto.size(), 1);
        EXPECT_EQ(exportacao::cp1252::Codifica(texto), byte);
    }
}

TEST(Cp1252, HighControlRangeMapsAsWindowsDoes) {
    const struct {
        unsigned char byte;
        char16_t unicode;
    } cases[] = {
        {0x80, 0x20AC},  // euro sign
        {0x81, 0x0081},  // undefined: the control character of the same code
        {0x8A, 0x0160},  // S with caron
        {0x8D, 0x008D}, {0x8F, 0x008F}, {0x90, 0x0090}, {0x96, 0x2013},  // en dash
        {0x9D, 0x009D}, {0x9E, 0x017E},                                  // z with caron
        {0x9F, 0x0178},                                                  // Y with diaeresis
        {0xE9, 0x00E9},  // e with acute, as in Latin-1
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.byte));
        EXPECT_EQ(exportacao::cp1252::Decodifica(std::string(1, static_cast<char>(c.byte))),
                  QString(QChar(c.unicode)));
        EXPECT_EQ(exportacao::cp1252::Codifica(QString(QChar(c.unicode))),
                  std::string(1, static_cast<char>(c.byte)));
    }
    EXPECT_EQ(exportacao::cp1252::Codifica(QStringLiteral("Ł")), std::nullopt);
}

TEST(Cp1252, MessagesKeepTheirAccents) {
    // Our own texts are UTF-8; the server's are single-byte.
    EXPECT_EQ(exportacao::cp1252::DeMensagem("Não foi possível gravar o arquivo"),
              QStringLiteral("Não foi possível gravar o arquivo"));
    EXPECT_EQ(exportacao::cp1252::DeMensagem("Tabela 'farm\xE1"
                                             "cia' \x80"),
              QStringLiteral("Tabela 'farmácia' €"));
}

}  // namespace
