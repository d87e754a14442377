// The record file, read from any bytes and written from any texts: reading
// never fails, a record read writes back to a line that reads as the same
// record, and a record of any texts stays one line that reads back exactly.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

#include "Confere.h"
#include "export/Registro.h"

namespace {

QString texto(FuzzedDataProvider& in) {
    return QString::fromUtf8(in.ConsumeRandomLengthString(60));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);

    // Any bytes, as a hand or a power cut may leave them.
    const std::string bytes = in.ConsumeRandomLengthString(2000);
    for (const auto& r : exportacao::registro::LeTexto(QByteArray::fromStdString(bytes))) {
        const QByteArray linha = exportacao::registro::Linha(r);
        CONFERE(linha.count('\n') == 1 && linha.endsWith("\r\n"));
        const auto de_novo = exportacao::registro::LeTexto(linha);
        CONFERE(de_novo.size() == 1);
        CONFERE(exportacao::registro::Campos(de_novo[0]) == exportacao::registro::Campos(r));
    }

    // Any texts in a record written by the program.
    exportacao::registro::Registro r;
    r.quando = QDateTime(QDate(2026, 12, 17), QTime(6, 30));
    r.conta = texto(in);
    r.operador = texto(in);
    r.origem = texto(in);
    r.filial = in.ConsumeIntegral<std::int64_t>();
    r.inicio = QDate(2026, 11, 1);
    r.fim = QDate(2026, 11, 30);
    r.codigo = texto(in);
    r.pasta = texto(in);
    r.desfecho = in.ConsumeBool() ? exportacao::registro::Desfecho::Gravado
                                  : exportacao::registro::Desfecho::Erro;
    r.mensagem = texto(in);
    r.linhasRS = in.ConsumeIntegral<std::int64_t>();
    r.linhasRC = in.ConsumeIntegral<std::int64_t>();
    r.sha256RS = QString(64, QLatin1Char('a'));
    r.sha256RC = QString(64, QLatin1Char('b'));
    r.versao = QStringLiteral("1.2");
    const QByteArray linha = exportacao::registro::Linha(r);
    CONFERE(linha.count('\n') == 1 && linha.endsWith("\r\n"));
    const auto lidos = exportacao::registro::LeTexto(linha);
    CONFERE(lidos.size() == 1);
    CONFERE(exportacao::registro::Campos(lidos[0]) == exportacao::registro::Campos(r));
    return 0;
}
