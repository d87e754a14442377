#include <QApplication>
#include <QCoreApplication>
#include <QIcon>
#include <QTextStream>
#include <QTranslator>

#include <cstdio>

#include "app/GravaConfiguracao.h"
#include "app/LocalizaConfiguracao.h"
#include "app/UDM.h"
#include "cli/LinhaDeComando.h"
#include "sistema/Ambiente.h"
#include "sistema/Console.h"
#include "ui/Aparencia.h"
#include "ui/DialogoConexao.h"
#include "ui/Traducoes.h"
#include "ui/UQuadrel.h"

namespace {

void identifica() {
    QCoreApplication::setApplicationName(QStringLiteral("quadrel"));
    QCoreApplication::setOrganizationName(QStringLiteral("Tavimor"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUADREL_VERSAO));
}

QStringList argumentos(int argc, char* argv[]) {
    QStringList lista;
    for (int i = 0; i < argc; ++i) {
        lista << QString::fromLocal8Bit(argv[i]);
    }
    return lista;
}

// No display, no window: a scheduled job or a terminal.
int linhaDeComando(int argc, char* argv[]) {
    sistema::PreparaConsole();
    QCoreApplication app(argc, argv);
    identifica();
    QTranslator qtbase;
    ui::CarregaTraducoesDoPrograma(qtbase);
    QTextStream saida(stdout);
    QTextStream erro(stderr);
    const QStringList pastas =
        app::localizaconfiguracao::Pastas(QCoreApplication::applicationDirPath());
    // A save of the settings killed half-way: both old or both new first.
    app::configurar::Arruma(pastas);
    return cli::linhadecomando::Executa(QCoreApplication::arguments(), QDate::currentDate(), pastas,
                                        saida, erro);
}

}  // namespace

// QUADREL_SO_CONSOLE is 1 for Windows' console program quadrel-cli.exe, built
// from this same file: the command line only, never the window.
int main(int argc, char* argv[]) {
    // The client library reads a password, a server, a port, plugins to load
    // and more from the environment: the settings files say it all.
    sistema::LimpaAmbienteDoBanco();
    using cli::linhadecomando::Destino;
    const Destino destino = cli::linhadecomando::DestinoDe(argumentos(argc, argv));
    if (QUADREL_SO_CONSOLE || destino == Destino::LinhaDeComando) {
        return linhaDeComando(argc, argv);
    }

    QApplication app(argc, argv);
    identifica();
    ui::AplicaFonteDoPrograma();
    QGuiApplication::setDesktopFileName(QStringLiteral("quadrel"));
    QIcon icone;
    for (int n : {16, 24, 32, 48, 64, 128, 256}) {
        icone.addFile(QStringLiteral(":/icones/quadrel-%1.png").arg(n), QSize(n, n));
    }
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("quadrel"), icone));

    // Standard buttons and dialogs in Portuguese, as the rest of the window;
    // dates and the calendar too.
    ui::UsaLocalDoPrograma();
    QTranslator qtbase;
    ui::CarregaTraducoesDoPrograma(qtbase);
    app::configurar::Arruma(
        app::localizaconfiguracao::Pastas(QCoreApplication::applicationDirPath()));

    // The Start-menu entry and the desktop action: the dialog alone.
    if (destino == Destino::Dialogo) {
        ui::TDialogoConexao dialogo(
            app::localizaconfiguracao::Pastas(QCoreApplication::applicationDirPath()));
        return dialogo.exec() == QDialog::Accepted ? 0 : 1;
    }

    TDM DM;
    ui::TQuadrel janela(DM,
                        app::localizaconfiguracao::Pastas(QCoreApplication::applicationDirPath()));
    janela.show();
    return QApplication::exec();
}
