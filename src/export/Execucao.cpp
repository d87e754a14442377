#include "export/Execucao.h"

#include <string>
#include <vector>

#include "comum/Texto.h"
#include "export/Exportacao.h"
#include "export/Registro.h"
#include "export/Textos.h"

namespace exportacao {

QString Status(Fase fase, const QString& codigo) {
    switch (fase) {
        case Fase::Processando:
            return textos::kProcessando;
        case Fase::GerandoRS:
            return textos::GerandoRS(codigo);
        case Fase::GerandoRC:
            return textos::GerandoRC(codigo);
    }
    return {};
}

namespace {

struct Parou {};

// A piece of work; when a stop was requested meanwhile, its error (a killed
// statement, an abandoned connection) is the stop's and not shown.
void trabalho(Observador& o, const std::function<void()>& t) {
    try {
        o.Trabalha(t);
    } catch (const db::Error&) {
        if (o.Parar()) {
            throw Parou{};
        }
        throw;
    }
    if (o.Parar()) {
        throw Parou{};
    }
}

std::vector<std::string> linhas(db::Query& temp, std::string (*linha)(const db::Query&),
                                Observador& o) {
    using Relogio = std::chrono::steady_clock;
    std::vector<std::string> out;
    o.Total(temp.recordCount());
    out.reserve(temp.recordCount());
    auto ultimo = Relogio::now();
    std::size_t mostradas = 0;
    for (temp.first(); !temp.eof(); temp.next()) {
        if (o.Parar()) {
            throw Parou{};
        }
        out.push_back(linha(temp));
        // The clock is cheap beside a line; the gauge and the message loop are not.
        const auto agora = Relogio::now();
        if (agora - ultimo >= o.intervalo) {
            ultimo = agora;
            mostradas = out.size();
            o.Progresso(mostradas);
        }
    }
    if (mostradas != out.size()) {
        o.Progresso(out.size());
    }
    return out;
}

}  // namespace

Execucao Executa(db::Connection& conexao, db::Query& temp, const Pedido& p, Observador& o) {
    Execucao r;
    // A stop of an earlier run is not this one's.
    conexao.clearStop();
    try {
        o.Inicio(Fase::Processando);
        r.nomeRS = NomeArquivo(p.pasta, "RS", p.codigo);
        r.nomeRC = NomeArquivo(p.pasta, "RC", p.codigo);
        trabalho(o, [&] {
            // Before anything else: a pair left half-replaced by a crash is
            // made whole, whatever this run ends with.
            if (!p.emMemoria) {
                ArrumaPasta(r.nomeRS, r.nomeRC);
            }
            // The connection may have gone since its last statement (server
            // restarted, dropped when idle): made again here, once.
            conexao.ensureAlive();
            AbreVendas(temp, p.inicio, p.fim, p.filial);
        });
        if (temp.isEmpty()) {
            r.resultado = Resultado::SemDados;
            return r;
        }
        o.Inicio(Fase::GerandoRS);
        std::vector<std::string> rs = linhas(temp, LinhaRS, o);

        o.Inicio(Fase::GerandoRC);
        // The period that passed the checks, as for the sales.
        trabalho(o, [&] { AbreCompras(temp, p.inicio, p.fim); });
        std::vector<std::string> rc = linhas(temp, LinhaRC, o);
        if (o.Parar()) {
            throw Parou{};
        }

        if (!p.emMemoria) {
            o.Gravando();
            // Large files take a while to reach the disk: where the work runs too.
            o.Trabalha([&] { SalvaArquivos(r.nomeRS, rs, r.nomeRC, rc); });
        }
        r.linhasRS = rs.size();
        r.linhasRC = rc.size();
        r.sha256RS = exportacao::registro::Sha256(rs);
        r.sha256RC = exportacao::registro::Sha256(rc);
        if (p.emMemoria) {
            r.rs = std::move(rs);
            r.rc = std::move(rc);
        }
        r.resultado = Resultado::Gravado;
    } catch (const Parou&) {
        r = Execucao{};
    }
    return r;
}

}  // namespace exportacao
