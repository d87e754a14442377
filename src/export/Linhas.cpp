/*
 * Builds fixed-layout lines by padding each column text to its width, joining the fields in order
 * and cleaning the whole line of control characters last, so that values copied unfiltered are
 * covered too.
 */
#include "export/Linhas.h"

#include <string_view>

#include "comum/Texto.h"
#include "db/Consulta.h"

namespace exportacao {

namespace {

std::string copia(std::string_view valor, std::size_t largura) {
    return comum::texto::PreencheEsquerda(valor, "0", largura);
}

// Punctuation goes before the padding: "12,50" at width 12 becomes "000000001250". The decimal
// mark is lost, so the number of decimals must already be fixed in the text.
std::string digitos(std::string_view valor, std::size_t largura) {
    return comum::texto::PreencheEsquerda(comum::texto::SoNumeros(valor), "0", largura);
}

std::string brancos(std::size_t largura) {
    return comum::texto::PreencheDireita(" ", " ", largura);
}

}  // namespace

// 6 + 13 + 10 + 4 x 12 + 14 + 20 = 111 characters; a value wider than its field lengthens the line
// and shifts what follows.
std::string MontaLinhaRS(const ColunasRS& c) {
    return comum::texto::SemControles(copia(c.data, 6) + copia(c.barras, 13) + digitos(c.qtde, 10) +
                                      digitos(c.menor, 12) + digitos(c.medio, 12) +
                                      digitos(c.maior, 12) + digitos(c.precoEntrada, 12) +
                                      digitos(c.cgc, 14) + brancos(20));
}

// 6 + 12 + 14 + 20 = 52 characters when every value fits.
std::string MontaLinhaRC(const ColunasRC& c) {
    return comum::texto::SemControles(copia(c.data, 6) + digitos(c.total, 12) + digitos(c.cgc, 14) +
                                      brancos(20));
}

std::string LinhaRS(const db::Query& temp) {
    return MontaLinhaRS({temp.fieldText("data"), temp.fieldText("barras"), temp.fieldText("qtde"),
                         temp.fieldText("menor"), temp.fieldText("medio"), temp.fieldText("maior"),
                         temp.fieldText("preco_entrada"), temp.fieldText("cgc")});
}

std::string LinhaRC(const db::Query& temp) {
    return MontaLinhaRC({temp.fieldText("data"), temp.fieldText("total"), temp.fieldText("cgc")});
}

}  // namespace exportacao
