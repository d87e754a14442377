/*
 * Carries out the three scheduling commands as functions of the common Comando shape, each
 * returning a Saida. Every entry point asks sozinho first and returns its refusal, if there is
 * one; otherwise it unpacks the Contexto for agenda, desagenda or lista. These read the entries
 * anew on each call and keep nothing in memory between calls. The outcome of scheduling or
 * cancelling passes through informa, which picks the stream and the exit code.
 */
#include "cli/ComandoAgendar.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

#include "app/Agenda.h"
#include "app/Agendamento.h"
#include "app/AvisoMensal.h"
#include "cli/Opcoes.h"
#include "export/Textos.h"
#include "sistema/Acrescenta.h"
#include "sistema/Gravacao.h"
#ifdef _WIN32
#include "sistema/Agendador.h"
#endif

namespace cli::linhadecomando {

namespace {

// Success shares the value ArquivosGravados, though no export was written. desagenda compares
// these with std::max, so the order of the values in Saida decides which outcome wins.
constexpr Saida kOk = Saida::ArquivosGravados;
constexpr Saida kArgumentoInvalido = Saida::ArgumentoInvalido;
constexpr Saida kErroArquivo = Saida::ErroArquivo;
constexpr Saida kManual = Saida::Manual;

QString citado(const QString& argumento) { return Citado(argumento); }

// The commands stand alone: nothing of an export or a check goes with them.
std::optional<Saida> sozinho(const QCommandLineParser& parser, QTextStream& erro) {
    // Returning nothing means the command may go on; a value is the exit code to return at once,
    // its message already written.
    if (!parser.positionalArguments().isEmpty()) {
        erro << QStringLiteral("Argumento inesperado: %1.")
                    .arg(citado(parser.positionalArguments().constFirst()))
             << '\n';
        return kArgumentoInvalido;
    }
    // The command has been chosen by the time this runs, but the parser still holds the whole
    // line: --agendar with --desagendar counts 2 and neither is carried out.
    const int comandos = int(parser.isSet(QStringLiteral("agendar"))) +
                         int(parser.isSet(QStringLiteral("desagendar"))) +
                         int(parser.isSet(QStringLiteral("agendamentos")));
    if (comandos > 1) {
        erro << QStringLiteral("--agendar, --desagendar e --agendamentos: use um de cada vez.")
             << '\n';
        return kArgumentoInvalido;
    }
    for (const char* outra : {"exportar", "conferir", "historico", "configurar", "de", "ate", "mes",
                              "agendada", "repeticoes", "intervalo"}) {
        if (parser.isSet(QLatin1String(outra))) {
            erro << QStringLiteral("--%1 não vem com --agendar, --desagendar ou --agendamentos.")
                        .arg(QLatin1String(outra))
                 << '\n';
            return kArgumentoInvalido;
        }
    }
    return std::nullopt;
}

// Surrounding spaces are dropped, so " 7 " gives 7. An empty result always comes with a message on
// erro, and callers add none.
std::optional<qint64> filial(const QCommandLineParser& parser, QTextStream& erro) {
    if (!parser.isSet(QStringLiteral("filial"))) {
        erro << QStringLiteral("Falta --filial.") << '\n';
        return std::nullopt;
    }
    const QString texto = parser.value(QStringLiteral("filial")).trimmed();
    bool ok = false;
    const qint64 n = texto.toLongLong(&ok);
    // The sign needs its own test because the conversion reads "+7" as 7. A number beyond 64 bits
    // fails through ok, not by wrapping round.
    if (!ok || n < 0 || texto.startsWith(QLatin1Char('+'))) {
        erro << QStringLiteral("--filial: número de filial inválido %1.").arg(citado(texto))
             << '\n';
        return std::nullopt;
    }
    return n;
}

// An absolute path beside the running program, so the scheduled task does not depend on the search
// path or on where it is started.
QString programa() {
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("quadrel-cli.exe"));
}

Saida informa(const app::agendamento::Resultado& r, QTextStream& saida, QTextStream& erro) {
    switch (r.como) {
        case app::agendamento::Como::Registrado:
            saida << r.texto << '\n';
            return kOk;
        case app::agendamento::Como::Manual:
            // The text brings its own line ends; nothing is added after it.
            saida << r.texto;
            return kManual;
        case app::agendamento::Como::Recusado:
            erro << r.texto << '\n';
            return kArgumentoInvalido;
        case app::agendamento::Como::NaoGravado:
        case app::agendamento::Como::Falhou:
            erro << r.texto << '\n';
            return kErroArquivo;
    }
    return kErroArquivo;
}

// Checks everything it can before asking Agenda to act, in the order filial, codigo, pasta, dia,
// hora; only the first fault is reported.
Saida agenda(const QCommandLineParser& parser, QTextStream& saida, QTextStream& erro) {
    app::agenda::Entrada e;
    const auto n = filial(parser, erro);
    if (!n) {
        return kArgumentoInvalido;
    }
    e.filial = *n;
    // Tests presence only; the values themselves are read below and go to Agenda.
    for (const char* nome : {"codigo", "pasta"}) {
        if (!parser.isSet(QLatin1String(nome))) {
            erro << QStringLiteral("Falta --%1.").arg(QLatin1String(nome)) << '\n';
            return kArgumentoInvalido;
        }
    }
    e.codigo = parser.value(QStringLiteral("codigo")).trimmed();
    const QString pasta = parser.value(QStringLiteral("pasta"));
    // Fixed to the current directory now, because the task will run later from a different one.
    // cleanPath also removes "." and ".." parts, so the same folder is not kept in several
    // spellings.
    e.pasta = QDir::isAbsolutePath(pasta)
                  ? QDir::cleanPath(pasta)
                  : QDir::cleanPath(QDir::current().absoluteFilePath(pasta));
    if (parser.isSet(QStringLiteral("dia"))) {
        const auto dia = app::agenda::Dia(parser.value(QStringLiteral("dia")));
        if (!dia) {
            erro << QStringLiteral("--dia: dia do mês inválido %1 (de 1 a %2, que todo mês tem).")
                        .arg(citado(parser.value(QStringLiteral("dia"))))
                        .arg(app::agenda::kDiaMaximo)
                 << '\n';
            return kArgumentoInvalido;
        }
        e.dia = *dia;
    }
    if (parser.isSet(QStringLiteral("hora"))) {
        const auto hora = app::agenda::Hora(parser.value(QStringLiteral("hora")));
        if (!hora) {
            erro << QStringLiteral("--hora: hora inválida %1 (use HH:MM, de 00:00 a 23:59).")
                        .arg(citado(parser.value(QStringLiteral("hora"))))
                 << '\n';
            return kArgumentoInvalido;
        }
        e.hora = *hora;
    }
    e.maquina = parser.isSet(QStringLiteral("maquina"));
    // The account matters only to an entry of a single user; one for the whole machine leaves it
    // unset.
    if (!e.maquina) {
        e.conta = QString::fromStdString(sistema::Conta());
    }
    QString problema;
    // The returned entries are not needed; the call is made for the warning, and scheduling goes
    // ahead after it.
    app::agenda::LeTodas(app::agenda::PastasPadrao(), &problema);
    if (!problema.isEmpty()) {
        erro << problema << '\n';
    }
    const auto r = app::agendamento::Agenda(e, app::agenda::PastasPadrao(), programa());
    // Refused or unsaved entries get no summary, since it would announce a schedule that was not
    // kept. Falhou does get it, followed by its error.
    if (r.como != app::agendamento::Como::Recusado &&
        r.como != app::agendamento::Como::NaoGravado) {
        saida << QStringLiteral(
                     "Filial %1: exportação do mês anterior no dia %2 de cada mês às "
                     "%3, em %4.")
                     .arg(e.filial)
                     .arg(e.dia)
                     .arg(e.hora.toString(QStringLiteral("HH:mm")),
                          QDir::toNativeSeparators(e.pasta))
              << '\n';
    }
    return informa(r, saida, erro);
}

// --todas takes precedence over --filial and succeeds with nothing to remove, while a named branch
// must have at least one entry.
Saida desagenda(const QCommandLineParser& parser, QTextStream& saida, QTextStream& erro) {
    const auto pastas = app::agenda::PastasPadrao();
    QString problema;
    const auto todas = app::agenda::LeTodas(pastas, &problema);
    std::vector<app::agenda::Entrada> saem;
    if (parser.isSet(QStringLiteral("todas"))) {
        saem = todas;
    } else {
        const auto n = filial(parser, erro);
        if (!n) {
            return kArgumentoInvalido;
        }
        for (const auto& e : todas) {
            if (e.filial == *n) {
                saem.push_back(e);
            }
        }
        if (saem.empty()) {
            erro << QStringLiteral("A filial %1 não tem exportação mensal agendada.").arg(*n)
                 << '\n';
            return kArgumentoInvalido;
        }
    }
    Saida codigo = kOk;
    for (const auto& e : saem) {
        // informa runs for each entry, whatever came before, so one failure neither hides the
        // others nor leaves them untried.
        codigo = std::max(codigo, informa(app::agendamento::Desagenda(e, pastas), saida, erro));
    }
#ifdef _WIN32
    // The uninstaller's: also tasks whose entries are gone.
    if (parser.isSet(QStringLiteral("todas"))) {
        // Comes after the entries have been removed one by one, and its failure can only raise the
        // code, not lower it.
        if (const std::string falha = sistema::agendador::RemoveTodas(); !falha.empty()) {
            erro << QString::fromStdString(falha) << '\n';
            codigo = std::max(codigo, kErroArquivo);
        }
    }
#endif
    return codigo;
}

// The last scheduled run of the branch in the record, as one field.
QString ultimo(const std::vector<exportacao::registro::Registro>& registros, qint64 filial) {
    // The last one: from the end.
    for (std::size_t i = registros.size(); i-- > 0;) {
        // The loop condition has already lowered i: three records are visited as 2, 1, 0, and an
        // empty list is never indexed.
        const auto& r = registros[i];
        // An export the operator ran by hand has another origin and does not count as the last
        // scheduled one.
        if (r.filial == filial && r.origem == app::avisomensal::kAgendada) {
            QString texto = r.quando.toString(QStringLiteral("dd/MM/yyyy HH:mm")) +
                            QLatin1Char(' ') + exportacao::registro::Texto(r.desfecho) +
                            QLatin1Char(' ') + r.inicio.toString(QStringLiteral("MM/yyyy"));
            if (!r.mensagem.isEmpty()) {
                // A longer message would break the row, so just its first line is kept.
                texto += QStringLiteral(": ") + r.mensagem.section(QLatin1Char('\n'), 0, 0);
            }
            return texto;
        }
    }
    return QStringLiteral("nenhuma");
}

// Prints the heading even when there are no entries. The exit code follows the reading of the
// entries alone; trouble with the record is only told on erro.
Saida lista(const QDateTime& agora, QTextStream& saida, QTextStream& erro) {
    QString problema;
    const auto todas = app::agenda::LeTodas(app::agenda::PastasPadrao(), &problema);
    if (!problema.isEmpty()) {
        erro << problema << '\n';
    }
    QString falhaRegistro;
    const auto registros = app::avisomensal::LeRegistros(&falhaRegistro);
    if (!falhaRegistro.isEmpty()) {
        erro << falhaRegistro << '\n';
    }
    saida << QStringLiteral("filial\tcodigo\tpasta\tdia\thora\tconta\tproxima\tultima") << '\n';
    for (const auto& e : todas) {
        // Same order as the heading above, with "ultima" at the end because Situacao is appended
        // to the last field.
        QStringList campos{QString::number(e.filial),
                           e.codigo,
                           QDir::toNativeSeparators(e.pasta),
                           QString::number(e.dia),
                           e.hora.toString(QStringLiteral("HH:mm")),
                           e.maquina ? QStringLiteral("computador") : e.conta,
                           app::agendamento::ProximaExecucao(e, agora).toString(
                               QStringLiteral("dd/MM/yyyy HH:mm")),
                           ultimo(registros, e.filial)};
        if (const QString s = app::agendamento::Situacao(e); !s.isEmpty()) {
            campos.last() += QStringLiteral(" (") + s + QLatin1Char(')');
        }
        for (QString& c : campos) {
            // Must come before the join: afterwards the separating tabs would be treated as part
            // of the text.
            c = exportacao::textos::Visivel(c, 4096);
        }
        saida << campos.join(QLatin1Char('\t')) << '\n';
    }
    return problema.isEmpty() ? kOk : kErroArquivo;
}

}  // namespace

Saida Agendar(const Contexto& c) {
    if (const auto recusa = sozinho(c.parser, c.erro)) {
        return *recusa;
    }
    return agenda(c.parser, c.saida, c.erro);
}

Saida Desagendar(const Contexto& c) {
    if (const auto recusa = sozinho(c.parser, c.erro)) {
        return *recusa;
    }
    return desagenda(c.parser, c.saida, c.erro);
}

Saida Agendamentos(const Contexto& c) {
    if (const auto recusa = sozinho(c.parser, c.erro)) {
        return *recusa;
    }
    // The day comes from the context and the hour from the clock, so the next run is reckoned from
    // the same "today" the other commands use.
    return lista(QDateTime(c.hoje, QTime::currentTime()), c.saida, c.erro);
}

}  // namespace cli::linhadecomando
