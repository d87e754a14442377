#include "cli/ComandoConferir.h"

#include <functional>
#include <optional>

#include "cli/Opcoes.h"
#include "cli/Pedido.h"
#include "cli/Rodada.h"
#include "export/Conferencia.h"
#include "export/Registro.h"

namespace cli::linhadecomando {

namespace {

// The pair in the folder against the lines the database gives now; nothing
// is written, and no record is kept.
Saida confere(const Pedido& p, const QStringList& pastasConfig, QTextStream& saida,
              QTextStream& erro) {
    exportacao::conferencia::Par arquivos;
    // Under the time limit, before the server is asked: a missing file needs
    // no database.
    const auto le = [&](const std::function<bool()>& parar) {
        arquivos = exportacao::conferencia::LePar(p.pasta, p.codigo, parar);
    };
    exportacao::registro::Registro ignorado;
    exportacao::Execucao r;
    if (const std::optional<Saida> falhou = Roda(p, true, pastasConfig, erro, r, ignorado, le)) {
        return *falhou;
    }
    const auto c = exportacao::conferencia::ComparaPar(arquivos, r.rs, r.rc);
    if (c.Confere()) {
        erro << exportacao::conferencia::kConferem << '\n';
        return Saida::ArquivosGravados;
    }
    erro << exportacao::conferencia::kDiferem << '\n';
    saida << exportacao::conferencia::Resumo(c.rs) << '\n'
          << exportacao::conferencia::Resumo(c.rc) << '\n';
    return Saida::Diferente;
}

}  // namespace

Saida Conferir(const Contexto& c) {
    Pedido p;
    try {
        p = LePedido(c.parser, c.hoje);
    } catch (const Invalido& e) {
        c.erro << e.mensagem << '\n';
        return Saida::ArgumentoInvalido;
    }
    return confere(p, c.pastasConfig, c.saida, c.erro);
}

}  // namespace cli::linhadecomando
