#include "db/Enlace.h"

#include <string>

#include "db/Consulta.h"

namespace db {

bool Comprime(const Enlace& enlace, int doArquivo) {
    if (doArquivo >= 0) {
        return doArquivo == 1;
    }
    return enlace.taxa > 0 && enlace.taxa < kTaxaQueCompensa;
}

Enlace MedeEnlace(Connection& conexao) {
    using Relogio = std::chrono::steady_clock;
    using std::chrono::duration_cast;
    using std::chrono::microseconds;
    // A train of rows sent back to back: the time from the first to the
    // last is the link's, whatever the round trip and the server's own time.
    constexpr int kLinhas = 32;
    constexpr std::size_t kBytes = 2048;
    std::string sql;
    for (int i = 0; i < kLinhas; ++i) {
        sql += std::string(i == 0 ? "" : " union all ") + "select repeat('x', " +
               std::to_string(kBytes) + ") b";
    }
    Query q(conexao, "Enlace");
    q.setSql(sql);
    const auto inicio = Relogio::now();
    q.openStream();
    auto primeira = inicio;
    auto ultima = inicio;
    for (int i = 0; q.fetch(); ++i) {
        ultima = Relogio::now();
        if (i == 0) {
            primeira = ultima;
        }
    }
    Enlace e;
    e.idaEVolta = duration_cast<microseconds>(primeira - inicio);
    const auto trem = duration_cast<microseconds>(ultima - primeira);
    // Faster than the clock tells: as fast as a link gets.
    constexpr double kMuitoRapido = 1e12;
    e.taxa = trem.count() > 0 ? static_cast<double>(kBytes * (kLinhas - 1)) * 1e6 /
                                    static_cast<double>(trem.count())
                              : kMuitoRapido;
    return e;
}

Enlace AjustaCompressao(Connection& conexao) {
    if (conexao.fileCompression() >= 0) {
        return {};
    }
    if (conexao.compressed()) {
        conexao.setCompression(false);
        conexao.connect();
    }
    const Enlace e = MedeEnlace(conexao);
    if (Comprime(e, -1)) {
        conexao.setCompression(true);
        conexao.connect();
    }
    return e;
}

}  // namespace db
