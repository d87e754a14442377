// The command line: --help, --version, the unattended export of a scheduled
// job (no window, no display), the check of a pair sent and the record.
#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <utility>

namespace cli::linhadecomando {

// The exit codes, as the help text lists them.
enum class Saida {
    ArquivosGravados = 0,
    SemDados = 1,
    ArgumentoInvalido = 2,
    ErroBanco = 3,
    ErroArquivo = 4,
    Diferente = 5,  // --conferir: the files differ from the database
    // --agendar, --desagendar: the entry is kept, but the system's scheduler
    // must be told by its administrator (the commands are printed).
    Manual = 6,
};

enum class Destino {
    Janela,          // no argument
    Dialogo,         // --configurar alone: the settings dialog
    LinhaDeComando,  // anything else, refused there when it is wrong
};

// Where the arguments (the program's name first) are for.
Destino DestinoDe(const QStringList& argumentos);

// The previous calendar month of a day.
std::pair<QDate, QDate> MesAnterior(QDate hoje);

// Runs what the arguments ask for and returns the exit code. Messages go to
// erro, the names and line counts of the files written to saida. The settings
// are looked for in pastasConfig, in order.
int Executa(const QStringList& argumentos, QDate hoje, const QStringList& pastasConfig,
            QTextStream& saida, QTextStream& erro);

}  // namespace cli::linhadecomando
