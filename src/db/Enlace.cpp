#include "db/Enlace.h"

#include <algorithm>
#include <string>

#include "db/Consulta.h"

namespace db {

bool Comprime(const Enlace& enlace, int doArquivo) {
    if (doArquivo >= 0) {
        return doArquivo == 1;
    }
    return enlace.taxa > 0 && enlace.taxa < kTaxaQueCompensa;
}

namespace {

// A train of rows sent back to back: from the first to the last, the gaps
// are the link's, whatever the round trip and the server's own time.
Enlace trem(Connection& conexao) {
    using Relogio = std::chrono::steady_clock;
    using std::chrono::duration_cast;
    using std::chrono::microseconds;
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
    int linhas = 0;
    while (q.fetch()) {
        ultima = Relogio::now();
        if (linhas++ == 0) {
            primeira = ultima;
        }
    }
    Enlace e;
    if (linhas < 2) {
        return e;
    }
    e.idaEVolta = duration_cast<microseconds>(primeira - inicio);
    const auto tempo = std::chrono::duration<double>(ultima - primeira).count();
    // Faster than the clock tells: as fast as a link gets.
    constexpr double kMuitoRapido = 1e12;
    e.taxa = tempo > 0 ? static_cast<double>(kBytes) * (linhas - 1) / tempo : kMuitoRapido;
    return e;
}

}  // namespace

Enlace MedeEnlace(Connection& conexao) {
    Enlace e = trem(conexao);
    if (e.taxa > 0 && e.taxa < kTaxaQueCompensa) {
        // Slow once may be a pause of this machine (a link's bursts are
        // there every time): a second train, and the faster of the two.
        const Enlace outro = trem(conexao);
        e.taxa = std::max(e.taxa, outro.taxa);
        e.idaEVolta = std::min(e.idaEVolta, outro.idaEVolta);
    }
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
