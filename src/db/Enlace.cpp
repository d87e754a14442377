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

using Relogio = std::chrono::steady_clock;

std::chrono::microseconds leitura(Query& q, std::size_t bytes) {
    q.setSql("select repeat('x', " + std::to_string(bytes) + ") b");
    const auto inicio = Relogio::now();
    q.open();
    const auto fim = Relogio::now();
    q.close();
    return std::chrono::duration_cast<std::chrono::microseconds>(fim - inicio);
}

}  // namespace

Enlace MedeEnlace(Connection& conexao) {
    constexpr int kIdasEVoltas = 3;
    constexpr std::size_t kAquecimento = std::size_t{64} * 1024;
    constexpr std::size_t kMedida = std::size_t{256} * 1024;
    Query q(conexao, "Enlace");
    Enlace e;
    e.idaEVolta = std::chrono::microseconds::max();
    for (int i = 0; i < kIdasEVoltas; ++i) {
        q.setSql("select 1 u");
        const auto inicio = Relogio::now();
        q.open();
        const auto fim = Relogio::now();
        q.close();
        e.idaEVolta = std::min(e.idaEVolta,
                               std::chrono::duration_cast<std::chrono::microseconds>(fim - inicio));
    }
    (void)leitura(q, kAquecimento);
    // The server's own time for the statement counts as one round trip.
    const auto tempo = leitura(q, kMedida) - e.idaEVolta;
    // Faster than the clock tells: as fast as a link gets.
    constexpr double kMuitoRapido = 1e12;
    e.taxa = tempo.count() > 0
                 ? static_cast<double>(kMedida) * 1e6 / static_cast<double>(tempo.count())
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
