#include "export/Linhas.h"

#include <string_view>

#include "comum/Texto.h"

namespace exportacao {

namespace {

std::string copia(std::string_view valor, std::size_t largura) {
    return comum::texto::PreencheEsquerda(valor, "0", largura);
}

std::string digitos(std::string_view valor, std::size_t largura) {
    return comum::texto::PreencheEsquerda(comum::texto::SoNumeros(valor), "0", largura);
}

std::string brancos(std::size_t largura) {
    return comum::texto::PreencheDireita(" ", " ", largura);
}

}  // namespace

std::string MontaLinhaRS(const ColunasRS& c) {
    return comum::texto::SemControles(copia(c.data, 6) + copia(c.barras, 13) + digitos(c.qtde, 10) +
                                      digitos(c.menor, 12) + digitos(c.medio, 12) +
                                      digitos(c.maior, 12) + digitos(c.precoEntrada, 12) +
                                      digitos(c.cgc, 14) + brancos(20));
}

std::string MontaLinhaRC(const ColunasRC& c) {
    return comum::texto::SemControles(copia(c.data, 6) + digitos(c.total, 12) + digitos(c.cgc, 14) +
                                      brancos(20));
}

}  // namespace exportacao
