#include "cli/LinhaDeComando.h"

#include <QCommandLineParser>

#include "cli/Comando.h"
#include "cli/ComandoAgendar.h"
#include "cli/ComandoConferir.h"
#include "cli/ComandoConfigurar.h"
#include "cli/ComandoExportar.h"
#include "cli/ComandoHistorico.h"
#include "cli/Opcoes.h"
#include "export/Textos.h"

namespace cli::linhadecomando {

namespace {

// The option that picks each command, the first set wins; none set is an
// export (which says what is missing).
struct Escolha {
    const char* opcao;
    Comando comando;
};
constexpr Escolha kComandos[] = {
    {"configurar", Configurar}, {"historico", Historico},   {"conferir", Conferir},
    {"agendar", Agendar},       {"desagendar", Desagendar}, {"agendamentos", Agendamentos},
};

}  // namespace

Destino DestinoDe(const QStringList& argumentos) {
    if (argumentos.size() <= 1) {
        return Destino::Janela;
    }
    // One option that opens a window, alone; anything else, a mistyped
    // option included, is for the command line, which says what is wrong.
    if (argumentos.size() == 2) {
        for (const Opcao& o : Opcoes()) {
            if (o.abreJanela && o.nomes.contains(NomeEscrito(argumentos[1])) &&
                argumentos[1].startsWith(QLatin1Char('-')) &&
                !argumentos[1].contains(QLatin1Char('='))) {
                return Destino::Dialogo;
            }
        }
    }
    return Destino::LinhaDeComando;
}

int Executa(const QStringList& argumentos, QDate hoje, const QStringList& pastasConfig,
            QTextStream& saida, QTextStream& erro) {
    if (const QString recusa = RecusaDasOpcoes(argumentos); !recusa.isEmpty()) {
        erro << recusa << '\n';
        return static_cast<int>(Saida::ArgumentoInvalido);
    }
    QCommandLineParser parser;
    Configura(parser);
    if (!parser.parse(argumentos)) {
        // What is left (a value missing, a value given to a switch) names
        // the option only.
        erro << exportacao::textos::Visivel(parser.errorText(), 200) << '\n';
        return static_cast<int>(Saida::ArgumentoInvalido);
    }
    if (parser.isSet(QStringLiteral("help"))) {
        saida << parser.helpText();
        return static_cast<int>(Saida::ArquivosGravados);
    }
    if (parser.isSet(QStringLiteral("version"))) {
        saida << QStringLiteral("quadrel " QUADREL_VERSAO) << '\n';
        return static_cast<int>(Saida::ArquivosGravados);
    }
    if (const qsizetype avulso = PrimeiroAvulso(argumentos); avulso > 0) {
        erro << ArgumentoInesperado(avulso) << '\n';
        return static_cast<int>(Saida::ArgumentoInvalido);
    }
    const Contexto contexto{parser, hoje, pastasConfig, saida, erro};
    for (const Escolha& e : kComandos) {
        if (parser.isSet(QLatin1String(e.opcao))) {
            return static_cast<int>(e.comando(contexto));
        }
    }
    return static_cast<int>(Exportar(contexto));
}

}  // namespace cli::linhadecomando
