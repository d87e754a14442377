#include "export/Execucao.h"

#include <optional>
#include <string>
#include <vector>

#include "comum/Texto.h"
#include "db/Conexao.h"
#include "db/Consulta.h"
#include "db/Enlace.h"
#include "db/Erro.h"
#include "export/Arquivos.h"
#include "export/Comandos.h"
#include "export/Linhas.h"
#include "export/Registro.h"
#include "export/Resumos.h"
#include "export/Salvamento.h"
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

// The lines of a summary of n rows, taken in order.
std::vector<std::string> linhas(std::size_t n, const std::function<std::string()>& proxima,
                                Observador& o) {
    using Relogio = std::chrono::steady_clock;
    std::vector<std::string> out;
    o.Total(n);
    out.reserve(n);
    auto ultimo = Relogio::now();
    std::size_t mostradas = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (o.Parar()) {
            throw Parou{};
        }
        out.push_back(proxima());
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
    std::optional<Resumos> resumos;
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
            // Before the streamed statements and the second session: the
            // link decides whether they travel compressed.
            db::AjustaCompressao(conexao);
            resumos = LeResumos(temp, p.inicio, p.fim, p.filial);
        });
        // Without summaries, the server's statements' results are open on temp.
        const std::size_t totalRS = resumos ? resumos->TotalRS() : temp.recordCount();
        if (totalRS == 0) {
            r.resultado = Resultado::SemDados;
            return r;
        }
        o.Inicio(Fase::GerandoRS);
        std::size_t i = 0;
        std::vector<std::string> rs = linhas(
            totalRS,
            [&] {
                if (resumos) {
                    return MontaLinhaRS(resumos->TiraRS());
                }
                std::string l = LinhaRS(temp);
                temp.next();
                return l;
            },
            o);

        o.Inicio(Fase::GerandoRC);
        // The period that passed the checks, as for the sales.
        trabalho(o, [&] {
            if (!resumos) {
                AbreCompras(temp, p.inicio, p.fim);
            }
        });
        i = 0;
        std::vector<std::string> rc = linhas(
            resumos ? resumos->TotalRC() : temp.recordCount(),
            [&] {
                if (resumos) {
                    return MontaLinhaRC(resumos->RC(i++));
                }
                std::string l = LinhaRC(temp);
                temp.next();
                return l;
            },
            o);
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
