#include "export/Execucao.h"

#include <memory>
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

// Before the streamed statements and the second session: the link decides
// whether they travel compressed.
void preparaConexao(db::Connection& conexao) {
    if (!conexao.connected() || conexao.fileCompression() >= 0) {
        // The connection may have gone since its last statement (server
        // restarted, dropped when idle): made again here, once.
        conexao.ensureAlive();
        db::AjustaCompressao(conexao);
        return;
    }
    // The link's measure is the first statement, so it tells whether the
    // connection is still there: no ping before it.
    try {
        db::AjustaCompressao(conexao);
    } catch (const db::Stopped&) {
        throw;
    } catch (const db::Error&) {
        // Gone since its last statement: made again here, once; another
        // error comes back from the second measure.
        conexao.ensureAlive();
        db::AjustaCompressao(conexao);
    }
}

// Where a run's lines come from, in file order.
class Fonte {
  public:
    virtual ~Fonte() = default;
    virtual std::size_t TotalRS() = 0;
    virtual std::string ProximaRS() = 0;
    // The purchases made ready, once the sales lines are made.
    virtual void AbreRC() {}
    virtual std::size_t TotalRC() = 0;
    virtual std::string ProximaRC() = 0;
};

// The summaries the program grouped.
class DosResumos final : public Fonte {
  public:
    explicit DosResumos(Resumos resumos) : resumos_(std::move(resumos)) {}
    std::size_t TotalRS() override { return resumos_.TotalRS(); }
    std::string ProximaRS() override { return MontaLinhaRS(resumos_.TiraRS()); }
    std::size_t TotalRC() override { return resumos_.TotalRC(); }
    std::string ProximaRC() override { return MontaLinhaRC(resumos_.RC(rc_++)); }

  private:
    Resumos resumos_;
    std::size_t rc_ = 0;
};

// The server's statements' results, open on the query object one at a time.
class DoServidor final : public Fonte {
  public:
    DoServidor(db::Query& temp, const Pedido& p) : temp_(temp), p_(p) {}
    std::size_t TotalRS() override { return temp_.recordCount(); }
    std::string ProximaRS() override { return proxima(LinhaRS(temp_)); }
    // The period that passed the checks, as for the sales.
    void AbreRC() override { AbreCompras(temp_, p_.inicio, p_.fim); }
    std::size_t TotalRC() override { return temp_.recordCount(); }
    std::string ProximaRC() override { return proxima(LinhaRC(temp_)); }

  private:
    std::string proxima(std::string linha) {
        temp_.next();
        return linha;
    }
    db::Query& temp_;
    const Pedido& p_;
};

// Both summaries read by the program where it can give the server's numbers;
// else the server's statements', the sales summary open on the query object.
std::unique_ptr<Fonte> abreFonte(db::Query& temp, const Pedido& p) {
    std::optional<Resumos> resumos = LeResumos(temp, p.inicio, p.fim, p.filial);
    if (resumos) {
        return std::make_unique<DosResumos>(std::move(*resumos));
    }
    return std::make_unique<DoServidor>(temp, p);
}

}  // namespace

Execucao Executa(db::Connection& conexao, db::Query& temp, const Pedido& p, Observador& o) {
    Execucao r;
    std::unique_ptr<Fonte> fonte;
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
            preparaConexao(conexao);
            fonte = abreFonte(temp, p);
        });
        const std::size_t totalRS = fonte->TotalRS();
        if (totalRS == 0) {
            r.resultado = Resultado::SemDados;
            return r;
        }
        o.Inicio(Fase::GerandoRS);
        std::vector<std::string> rs = linhas(
            totalRS, [&] { return fonte->ProximaRS(); }, o);

        o.Inicio(Fase::GerandoRC);
        trabalho(o, [&] { fonte->AbreRC(); });
        std::vector<std::string> rc = linhas(
            fonte->TotalRC(), [&] { return fonte->ProximaRC(); }, o);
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
