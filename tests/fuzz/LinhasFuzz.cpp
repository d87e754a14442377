// RS and RC lines from arbitrary column texts: one line per record (no CR, LF
// or other control character inside), fields in order, padded but never cut.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Confere.h"
#include "comum/Texto.h"
#include "export/Linhas.h"

namespace {

struct Campo {
    const std::string* valor;
    std::size_t largura;
    bool digitos;
};

// Walks the line field by field and checks each one in its place.
void confere(const std::string& linha, const std::vector<Campo>& campos) {
    for (unsigned char c : linha) {
        CONFERE(c >= 32 && c != 127);
    }
    std::size_t pos = 0;
    for (const auto& campo : campos) {
        const std::string esperado = campo.digitos ? comum::texto::SoNumeros(*campo.valor)
                                                   : comum::texto::SemControles(*campo.valor);
        const std::size_t tamanho = std::max(esperado.size(), campo.largura);
        CONFERE(pos + tamanho <= linha.size());
        const std::string lido = linha.substr(pos, tamanho);
        // The value whole at the right, zeros before it.
        CONFERE(lido.compare(tamanho - esperado.size(), esperado.size(), esperado) == 0);
        CONFERE(lido.find_first_not_of('0') >= tamanho - esperado.size());
        pos += tamanho;
    }
    CONFERE(linha.size() == pos + 20);
    CONFERE(linha.substr(pos) == std::string(20, ' '));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    exportacao::ColunasRS rs;
    for (std::string* s : {&rs.data, &rs.barras, &rs.qtde, &rs.menor, &rs.medio, &rs.maior,
                           &rs.precoEntrada, &rs.cgc}) {
        *s = in.ConsumeRandomLengthString(40);
    }
    exportacao::ColunasRC rc;
    for (std::string* s : {&rc.data, &rc.total, &rc.cgc}) {
        *s = in.ConsumeRandomLengthString(40);
    }

    const std::string linhaRS = exportacao::MontaLinhaRS(rs);
    confere(linhaRS, {{&rs.data, 6, false},
                      {&rs.barras, 13, false},
                      {&rs.qtde, 10, true},
                      {&rs.menor, 12, true},
                      {&rs.medio, 12, true},
                      {&rs.maior, 12, true},
                      {&rs.precoEntrada, 12, true},
                      {&rs.cgc, 14, true}});
    const std::string linhaRC = exportacao::MontaLinhaRC(rc);
    confere(linhaRC, {{&rc.data, 6, false}, {&rc.total, 12, true}, {&rc.cgc, 14, true}});
    return 0;
}
