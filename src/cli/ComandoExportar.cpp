#include "cli/ComandoExportar.h"

#include <optional>

#include "cli/Opcoes.h"
#include "cli/Pedido.h"
#include "cli/Rodada.h"
#include "export/Exportacao.h"
#include "export/Registro.h"
#include "export/Textos.h"

namespace cli::linhadecomando {

namespace {

Saida exporta(const Pedido& p, const QStringList& pastasConfig, QTextStream& saida,
              QTextStream& erro) {
    exportacao::registro::Registro desfecho;  // the outcome of a failure
    exportacao::Execucao r;
    const std::optional<Saida> falhou = Roda(p, false, pastasConfig, erro, r, desfecho);
    Saida codigo = falhou.value_or(Saida::ArquivosGravados);
    if (!falhou && r.resultado == exportacao::Resultado::SemDados) {
        erro << exportacao::textos::kSemDados << '\n';
        desfecho.desfecho = exportacao::registro::Desfecho::SemDados;
        codigo = Saida::SemDados;
    } else if (!falhou) {
        erro << exportacao::textos::kSucesso << '\n';
        // One line per file, whatever the folder's name holds.
        saida << exportacao::Resumo(exportacao::textos::Visivel(r.nomeRS, 4096),
                                    static_cast<qsizetype>(r.linhasRS),
                                    exportacao::textos::Visivel(r.nomeRC, 4096),
                                    static_cast<qsizetype>(r.linhasRC))
              << '\n';
        desfecho.desfecho = exportacao::registro::Desfecho::Gravado;
        codigo = Saida::ArquivosGravados;
    }
    // The run's own exit code stands: the record's failure is only said.
    const exportacao::Pedido pedido{p.inicio, p.fim, p.filial, p.pasta, p.codigo};
    if (const QString naoAnotado = exportacao::registro::Anota(
            exportacao::registro::DaExecucao(pedido, exportacao::registro::kLinhaDeComando, {},
                                             desfecho.desfecho, desfecho.mensagem, r));
        !naoAnotado.isEmpty()) {
        erro << naoAnotado << '\n';
    }
    return codigo;
}

}  // namespace

Saida Exportar(const Contexto& c) {
    Pedido p;
    try {
        p = LePedido(c.parser, c.hoje);
    } catch (const Invalido& e) {
        c.erro << e.mensagem << '\n';
        return Saida::ArgumentoInvalido;
    }
    return exporta(p, c.pastasConfig, c.saida, c.erro);
}

}  // namespace cli::linhadecomando
