/*
 * Runs an export or a check under one clock, which covers the preliminary step, the settings, the
 * connection, the branch lookup and the execution, in that order. A failure leaves by one path
 * that prints the text, fills the record and gives the exit code. The clock's flag is shared: the
 * observer reads it while the run is under way, and the handlers read it afterwards to tell a
 * spent limit from a failure of the server.
 */
#include "cli/Rodada.h"

#include <exception>

#include "app/LocalizaConfiguracao.h"
#include "app/UDM.h"
#include "cli/Relogio.h"
#include "db/Consulta.h"
#include "export/Arquivos.h"
#include "export/Cadastro.h"
#include "export/Conferencia.h"
#include "export/Cp1252.h"
#include "export/Salvamento.h"
#include "export/Textos.h"

namespace cli::linhadecomando {

namespace {

QString mensagem(const std::exception& e) { return exportacao::cp1252::DeMensagem(e.what()); }

// Stands in for the window during the run: its one answer comes from the clock, held by reference,
// so the clock must outlive it.
class SemJanela : public exportacao::Observador {
  public:
    explicit SemJanela(const Relogio& relogio) : relogio_(relogio) {}
    bool Parar() override { return relogio_.Esgotado(); }

  private:
    const Relogio& relogio_;
};

}  // namespace

std::optional<Saida> Roda(const Pedido& p, bool emMemoria, const QStringList& pastasConfig,
                          QTextStream& erro, exportacao::Execucao& r,
                          exportacao::registro::Registro& anotado,
                          const std::function<void(const std::function<bool()>&)>& antes) {
    // The text printed and the text recorded are the same string, so the two cannot disagree.
    const auto falha = [&](exportacao::registro::Desfecho d, const QString& texto, Saida codigo) {
        std::optional<Saida> saida = codigo;
        erro << texto << '\n';
        anotado.desfecho = d;
        anotado.mensagem = texto;
        return saida;
    };
    // Declared before the clock, which refers to its connection: locals die in reverse order, so
    // the watchdog thread is joined while the connection still exists.
    TDM dm;
    // Kept outside the try, since the last handler asks it to explain the failure, even one that
    // came before the settings were read.
    app::localizaconfiguracao::Origem origem;
    // From the connect on: a silent server at any step is bounded too.
    Relogio relogio(dm.Conexao, p.minutos);
    const auto esgotado = [&] {
        return falha(exportacao::registro::Desfecho::Parado,
                     QStringLiteral("Tempo limite de %1 minuto(s) esgotado (--tempo-limite): a "
                                    "exportação foi interrompida e nada foi gravado.")
                         .arg(p.minutos),
                     Saida::ErroBanco);
    };
    try {
        // An empty function would throw when called. Inside the try, what this step throws gets
        // the same exit codes as the rest.
        if (antes) {
            antes([&relogio] { return relogio.Esgotado(); });
        }
        if (!emMemoria) {
            // Before the server is asked anything: a pair left half-replaced
            // by a crash is made whole, whatever this run ends with.
            exportacao::ArrumaPasta(exportacao::NomeArquivo(p.pasta, "RS", p.codigo),
                                    exportacao::NomeArquivo(p.pasta, "RC", p.codigo));
        }
        origem = app::localizaconfiguracao::Configura(dm.Conexao, pastasConfig);
        dm.Conexao.connect();
        // The window's own branch list: only these can be chosen there.
        bool listada = false;
        db::Query filiais{dm.Conexao};
        for (const auto& f : exportacao::Filiais(filiais)) {
            listada = listada || f.numero == p.filial;
        }
        // Learned from the database, yet reported as a bad argument: the connection worked and the
        // number given is what has to change.
        if (!listada) {
            return falha(
                exportacao::registro::Desfecho::Erro,
                exportacao::textos::kDefinaFilial + QLatin1Char('\n') +
                    QStringLiteral("A filial %1 não está no cadastro (--filial).").arg(p.filial),
                Saida::ArgumentoInvalido);
        }
        SemJanela observador(relogio);
        exportacao::Pedido pedido{p.inicio, p.fim, p.filial, p.pasta, p.codigo};
        pedido.emMemoria = emMemoria;
        db::Query Temp{dm.Conexao};
        r = exportacao::Executa(dm.Conexao, Temp, pedido, observador);
    } catch (const exportacao::ErroArquivo& e) {
        // Reported as a file error without asking the clock, unlike the two handlers below.
        return falha(exportacao::registro::Desfecho::Erro, mensagem(e), Saida::ErroArquivo);
    } catch (const exportacao::conferencia::ErroConferencia& e) {
        if (relogio.Esgotado()) {
            return esgotado();
        }
        return falha(exportacao::registro::Desfecho::Erro,
                     exportacao::textos::Visivel(QString::fromStdString(e.what()), 4096),
                     Saida::ErroArquivo);
    } catch (const std::exception& e) {
        // A stop can surface here as an ordinary exception from the abandoned connection, so the
        // clock is asked before the database is blamed.
        if (relogio.Esgotado()) {
            return esgotado();
        }
        QString texto = mensagem(e);
        // Which settings the run used and what they lack, where it looked.
        if (const QString nota = origem.Explica(e); !nota.isEmpty()) {
            texto += QLatin1Char('\n') + nota;
        }
        return falha(exportacao::registro::Desfecho::Erro, texto, Saida::ErroBanco);
    }
    // A stop may also end the run without an exception, as a result; both ways give the same
    // message and code.
    if (r.resultado == exportacao::Resultado::Parado) {
        return esgotado();
    }
    return std::nullopt;
}

}  // namespace cli::linhadecomando
