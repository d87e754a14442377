#include "cli/ComandoExportar.h"

#include <QDateTime>
#include <QDir>

#include <cstdint>
#include <optional>

#include "cli/Opcoes.h"
#include "cli/Pedido.h"
#include "cli/Rodada.h"
#include "export/Exportacao.h"
#include "export/Registro.h"
#include "export/Textos.h"
#include "sistema/Registro.h"

namespace cli::linhadecomando {

namespace {

Saida exporta(const Pedido& p, const QStringList& pastasConfig, QTextStream& saida,
              QTextStream& erro) {
    exportacao::registro::Registro anotado;
    anotado.conta = QString::fromStdString(sistema::Conta());
    anotado.origem = exportacao::registro::kLinhaDeComando;
    anotado.filial = p.filial;
    anotado.inicio = p.inicio;
    anotado.fim = p.fim;
    anotado.codigo = p.codigo;
    anotado.pasta = QDir::toNativeSeparators(p.pasta);
    anotado.versao = QStringLiteral(QUADREL_VERSAO);
    exportacao::Execucao r;
    const std::optional<Saida> falhou = Roda(p, false, pastasConfig, erro, r, anotado);
    Saida codigo = falhou.value_or(Saida::ArquivosGravados);
    if (!falhou && r.resultado == exportacao::Resultado::SemDados) {
        erro << exportacao::textos::kSemDados << '\n';
        anotado.desfecho = exportacao::registro::Desfecho::SemDados;
        codigo = Saida::SemDados;
    } else if (!falhou) {
        erro << exportacao::textos::kSucesso << '\n';
        // One line per file, whatever the folder's name holds.
        saida << exportacao::Resumo(exportacao::textos::Visivel(r.nomeRS, 4096),
                                    static_cast<qsizetype>(r.linhasRS),
                                    exportacao::textos::Visivel(r.nomeRC, 4096),
                                    static_cast<qsizetype>(r.linhasRC))
              << '\n';
        anotado.desfecho = exportacao::registro::Desfecho::Gravado;
        anotado.linhasRS = static_cast<std::int64_t>(r.linhasRS);
        anotado.linhasRC = static_cast<std::int64_t>(r.linhasRC);
        anotado.sha256RS = r.sha256RS;
        anotado.sha256RC = r.sha256RC;
        codigo = Saida::ArquivosGravados;
    }
    // The run's own exit code stands: the record's failure is only said.
    anotado.quando = QDateTime::currentDateTime();
    if (const QString naoAnotado = exportacao::registro::Anota(anotado); !naoAnotado.isEmpty()) {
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
