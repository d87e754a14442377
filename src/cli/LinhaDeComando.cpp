#include "cli/LinhaDeComando.h"

#include <QCommandLineParser>

#include "cli/Comando.h"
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
    {"configurar", Configurar},
    {"historico", Historico},
    {"conferir", Conferir},
};

// A password given as an argument would be in the list of processes: refused
// without repeating it.
bool senhaNosArgumentos(const QStringList& argumentos) {
    for (qsizetype i = 1; i < argumentos.size(); ++i) {
        const QString& a = argumentos[i];
        if (!a.startsWith(QLatin1Char('-'))) {
            continue;
        }
        const QString nome = a.mid(a.startsWith(QStringLiteral("--")) ? 2 : 1);
        if ((nome.startsWith(QStringLiteral("senha")) || nome.startsWith(QStringLiteral("pass"))) &&
            nome != QStringLiteral("senha-da-entrada")) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool PedeLinhaDeComando(const QStringList& argumentos) {
    // Refused on the command line, never shown in a window.
    if (senhaNosArgumentos(argumentos)) {
        return true;
    }
    QStringList daLinha;
    for (const Opcao& o : Opcoes()) {
        if (!o.abreJanela) {
            daLinha += o.nomes;
        }
    }
    for (qsizetype i = 1; i < argumentos.size(); ++i) {
        QString a = argumentos[i];
        if (!a.startsWith(QLatin1Char('-'))) {
            continue;
        }
        a = a.mid(a.startsWith(QStringLiteral("--")) ? 2 : 1).section(QLatin1Char('='), 0, 0);
        if (daLinha.contains(a)) {
            return true;
        }
    }
    return false;
}

int Executa(const QStringList& argumentos, QDate hoje, const QStringList& pastasConfig,
            QTextStream& saida, QTextStream& erro) {
    if (senhaNosArgumentos(argumentos)) {
        erro << QStringLiteral(
                    "A senha não vai na linha de comando, onde outros usuários a "
                    "veriam: use --senha-da-entrada e mande-a pela entrada padrão.")
             << '\n';
        return static_cast<int>(Saida::ArgumentoInvalido);
    }
    QCommandLineParser parser;
    Configura(parser);
    if (!parser.parse(argumentos)) {
        // The parser quotes the unknown option whole.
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
    const Contexto contexto{parser, hoje, pastasConfig, saida, erro};
    for (const Escolha& e : kComandos) {
        if (parser.isSet(QLatin1String(e.opcao))) {
            return static_cast<int>(e.comando(contexto));
        }
    }
    return static_cast<int>(Exportar(contexto));
}

}  // namespace cli::linhadecomando
