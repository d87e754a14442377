/*
 * Schedules, cancels and lists the monthly export of a branch from the command line, and reads the
 * extra options a scheduled export carries. Executa refuses mixed commands, stray arguments and
 * options of other commands, then hands over to agenda, desagenda or lista. The first two act
 * through app::agendamento, and informa turns each outcome into text and an exit code. Apart from
 * that path, LeRepeticao checks the retry settings, while LeAnteriores has to run before an export
 * writes its pair, so that MesmosArquivos can compare the hashes afterwards.
 */
#include "cli/Agendar.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

#include "app/Agenda.h"
#include "app/Agendamento.h"
#include "app/AvisoMensal.h"
#include "app/Configurar.h"
#include "export/Textos.h"
#include "sistema/Gravacao.h"
#include "sistema/Registro.h"
#ifdef _WIN32
#include "sistema/Agendador.h"
#endif

namespace cli::agendar {

namespace {

// desagenda keeps the largest code it meets, so the numeric order decides which outcome is
// returned: kManual, 6 in the header, outranks kErroArquivo, 4.
constexpr int kOk = 0;
constexpr int kArgumentoInvalido = 2;
constexpr int kErroArquivo = 4;
// More is surely a mistake: a day has 48 half hours.
constexpr int kRepeticoesMaximas = 24;

QString citado(const QString& argumento) {
    return QLatin1Char('\'') + exportacao::textos::Visivel(argumento) + QLatin1Char('\'');
}

// The message is already on erro when this returns nothing, so the callers just return
// kArgumentoInvalido. Zero is a valid branch.
std::optional<qint64> filial(const QCommandLineParser& parser, QTextStream& erro) {
    if (!parser.isSet(QStringLiteral("filial"))) {
        erro << QStringLiteral("Falta --filial.") << '\n';
        return std::nullopt;
    }
    const QString texto = parser.value(QStringLiteral("filial")).trimmed();
    bool ok = false;
    const qint64 n = texto.toLongLong(&ok);
    // toLongLong takes a leading plus, so "+5" would pass as 5 without the last test. Text that is
    // empty, not a number or too large for 64 bits leaves ok false.
    if (!ok || n < 0 || texto.startsWith(QLatin1Char('+'))) {
        erro << QStringLiteral("--filial: número de filial inválido %1.").arg(citado(texto))
             << '\n';
        return std::nullopt;
    }
    return n;
}

// Built from the folder of the running program and not from the current directory, because the
// scheduler starts the command later and from elsewhere.
QString programa() {
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("quadrel-cli.exe"));
}

// Success and manual steps go to saida, refusals and failures to erro, so a script can separate
// them by stream as well as by code.
int informa(const app::agendamento::Resultado& r, QTextStream& saida, QTextStream& erro) {
    switch (r.como) {
        case app::agendamento::Como::Registrado:
            saida << r.texto << '\n';
            return kOk;
        case app::agendamento::Como::Manual:
            // Written as it comes, with no line break added, unlike the other cases.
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
    // Reached only by a value outside the cases above. Leaving out a default label lets the
    // compiler warn when Como gains a value.
    return kErroArquivo;
}

// The first bad option ends the command before app::agendamento::Agenda is called, so a refused
// line schedules nothing. Without --dia or --hora the entry keeps the defaults of Entrada.
int agenda(const QCommandLineParser& parser, QTextStream& saida, QTextStream& erro) {
    app::agenda::Entrada e;
    const auto n = filial(parser, erro);
    if (!n) {
        return kArgumentoInvalido;
    }
    e.filial = *n;
    for (const char* nome : {"codigo", "pasta"}) {
        if (!parser.isSet(QLatin1String(nome))) {
            erro << QStringLiteral("Falta --%1.").arg(QLatin1String(nome)) << '\n';
            return kArgumentoInvalido;
        }
    }
    e.codigo = parser.value(QStringLiteral("codigo")).trimmed();
    const QString pasta = parser.value(QStringLiteral("pasta"));
    // The entry is used long after this command ends, when the current directory is another one. A
    // relative "saida" given in /dados is therefore kept as /dados/saida.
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
    // A machine entry belongs to no account, so conta stays at its default; lista prints
    // "computador" in that column instead.
    if (!e.maquina) {
        e.conta = QString::fromStdString(sistema::Conta());
    }
    QString problema;
    // Read only for the problem it may report; the entries are dropped. A problem is shown but
    // does not stop the scheduling.
    app::agenda::LeTodas(app::agenda::PastasPadrao(), &problema);
    if (!problema.isEmpty()) {
        erro << problema << '\n';
    }
    const auto r = app::agendamento::Agenda(e, app::agenda::PastasPadrao(), programa());
    // Printed for Registrado, Manual and also Falhou, before informa adds its own text. A Falhou
    // therefore leaves this line on saida and the error on erro.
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

// First gathers the entries to remove, then removes them one by one. With --todas the branch
// option is not even read, and an empty list is no error; with --filial a branch without entries
// is refused.
int desagenda(const QCommandLineParser& parser, QTextStream& saida, QTextStream& erro) {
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
        // Does not stop at the first match, so a branch with several entries loses them all.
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
    int codigo = kOk;
    for (const auto& e : saem) {
        // A failure does not end the loop: the remaining entries are still tried and each one
        // reports its own result. Codes 0, 4 and 0 give 4 in the end.
        const int r = informa(app::agendamento::Desagenda(e, pastas), saida, erro);
        codigo = std::max(codigo, r);
    }
#ifdef _WIN32
    // The uninstaller's: also tasks whose entries are gone.
    if (parser.isSet(QStringLiteral("todas"))) {
        // Runs after the loop, even when it had no entries. An empty text means success; a failure
        // raises the code to 4 but leaves a 6 from the loop in place.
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
    // Takes the match nearest the end without comparing dates, so it relies on the records being
    // in the order they were made. Exports with another origin are skipped, even if more recent.
    for (auto r = registros.rbegin(); r != registros.rend(); ++r) {
        if (r->filial == filial && r->origem == app::avisomensal::kAgendada) {
            QString texto = r->quando.toString(QStringLiteral("dd/MM/yyyy HH:mm")) +
                            QLatin1Char(' ') + exportacao::registro::Texto(r->desfecho) +
                            QLatin1Char(' ') + r->inicio.toString(QStringLiteral("MM/yyyy"));
            if (!r->mensagem.isEmpty()) {
                // Only the text before the first line break is taken, since the field has to fit
                // in one row of the list.
                texto += QStringLiteral(": ") + r->mensagem.section(QLatin1Char('\n'), 0, 0);
            }
            return texto;
        }
    }
    return QStringLiteral("nenhuma");
}

// Problems in reading are reported but the list still comes out with what was read. Only a problem
// with the entries changes the exit code; an unreadable record costs just the message.
int lista(const QDateTime& agora, QTextStream& saida, QTextStream& erro) {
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
    // These names follow the order of campos below; a column added to one must be added to the
    // other.
    saida << QStringLiteral("filial\tcodigo\tpasta\tdia\thora\tconta\tproxima\tultima") << '\n';
    for (const auto& e : todas) {
        QStringList campos{QString::number(e.filial),
                           e.codigo,
                           QDir::toNativeSeparators(e.pasta),
                           QString::number(e.dia),
                           e.hora.toString(QStringLiteral("HH:mm")),
                           e.maquina ? QStringLiteral("computador") : e.conta,
                           app::agendamento::ProximaExecucao(e, agora).toString(
                               QStringLiteral("dd/MM/yyyy HH:mm")),
                           ultimo(registros, e.filial)};
        // Goes onto the last field, so "ultima" has to stay the last column.
        if (const QString s = app::agendamento::Situacao(e); !s.isEmpty()) {
            campos.last() += QStringLiteral(" (") + s + QLatin1Char(')');
        }
        for (QString& c : campos) {
            // Applied to each field before the join, so the tabs that separate the columns do not
            // go through it.
            c = exportacao::textos::Visivel(c, 4096);
        }
        saida << campos.join(QLatin1Char('\t')) << '\n';
    }
    return problema.isEmpty() ? kOk : kErroArquivo;
}

}  // namespace

// An option with a third text takes a value; the others are plain switches. The defaults named in
// the descriptions are only help text: those of --repeticoes and --intervalo are really set in
// Repeticao, so change both together.
QList<QCommandLineOption> Opcoes() {
    return {
        {QStringLiteral("agendar"),
         QStringLiteral("Agenda a exportação mensal (do mês anterior) da filial no agendador do "
                        "sistema (--filial, --codigo, --pasta, --dia, --hora, --maquina).")},
        {QStringLiteral("desagendar"),
         QStringLiteral("Tira do agendador a exportação mensal da filial (--filial, ou --todas).")},
        {QStringLiteral("agendamentos"),
         QStringLiteral("Mostra as exportações mensais agendadas, a próxima vez e a última.")},
        {QStringLiteral("todas"), QStringLiteral("Com --desagendar: todas as filiais.")},
        {QStringLiteral("dia"),
         QStringLiteral("Dia do mês da exportação mensal (1 a 28; padrão: 1)."),
         QStringLiteral("D")},
        {QStringLiteral("hora"), QStringLiteral("Hora da exportação mensal (padrão: 06:00)."),
         QStringLiteral("HH:MM")},
        {QStringLiteral("agendada"),
         QStringLiteral("Anota a exportação como a do agendador (usada pela exportação mensal).")},
        {QStringLiteral("repeticoes"),
         QStringLiteral("Com --exportar: depois de um erro do banco (código 3), tenta de novo "
                        "até tantas vezes (padrão: 0)."),
         QStringLiteral("N")},
        {QStringLiteral("intervalo"),
         QStringLiteral("Minutos entre as tentativas de --repeticoes (padrão: 30)."),
         QStringLiteral("MINUTOS")},
    };
}

// Taken from Opcoes, so a new option is recognised here without a second list to maintain.
QStringList Nomes() {
    QStringList nomes;
    for (const auto& o : Opcoes()) {
        nomes << o.names();
    }
    return nomes;
}

// True as well when two of the commands come together, which lets Executa be the one to refuse
// them.
bool Pede(const QCommandLineParser& parser) {
    return parser.isSet(QStringLiteral("agendar")) || parser.isSet(QStringLiteral("desagendar")) ||
           parser.isSet(QStringLiteral("agendamentos"));
}

// Call it only when Pede is true: with none of the three commands set, control would fall through
// to lista.
int Executa(const QCommandLineParser& parser, const QDateTime& agora, QTextStream& saida,
            QTextStream& erro) {
    const int quantos = int(parser.isSet(QStringLiteral("agendar"))) +
                        int(parser.isSet(QStringLiteral("desagendar"))) +
                        int(parser.isSet(QStringLiteral("agendamentos")));
    if (quantos > 1) {
        erro << QStringLiteral("--agendar, --desagendar e --agendamentos: use um de cada vez.")
             << '\n';
        return kArgumentoInvalido;
    }
    if (!parser.positionalArguments().isEmpty()) {
        erro << QStringLiteral("Argumento inesperado: %1.")
                    .arg(citado(parser.positionalArguments().constFirst()))
             << '\n';
        return kArgumentoInvalido;
    }
    // These would have no effect here, so they are refused instead of being silently ignored. The
    // first one found is the one named in the message.
    for (const char* outra : {"exportar", "conferir", "historico", "configurar", "de", "ate", "mes",
                              "agendada", "repeticoes", "intervalo"}) {
        if (parser.isSet(QLatin1String(outra))) {
            erro << QStringLiteral("--%1 não vem com --agendar, --desagendar ou --agendamentos.")
                        .arg(QLatin1String(outra))
                 << '\n';
            return kArgumentoInvalido;
        }
    }
    if (parser.isSet(QStringLiteral("agendar"))) {
        return agenda(parser, saida, erro);
    }
    if (parser.isSet(QStringLiteral("desagendar"))) {
        return desagenda(parser, saida, erro);
    }
    return lista(agora, saida, erro);
}

// An option that is absent keeps its default from Repeticao, so a line with neither gives 0
// retries and 30 minutes.
std::optional<Repeticao> LeRepeticao(const QCommandLineParser& parser, QString& erro) {
    Repeticao r;
    if (parser.isSet(QStringLiteral("repeticoes"))) {
        const QString texto = parser.value(QStringLiteral("repeticoes")).trimmed();
        static const QRegularExpression digitos(QStringLiteral("^[0-9]{1,2}$"));
        // The pattern shuts out signs and long numbers that toInt would accept. "24" passes, "25"
        // matches but exceeds the maximum, and "+5" or "100" do not match and become -1, which the
        // next test refuses.
        r.vezes = digitos.match(texto).hasMatch() ? texto.toInt() : -1;
        if (r.vezes < 0 || r.vezes > kRepeticoesMaximas) {
            erro = QStringLiteral("--repeticoes: número inválido %1 (de 0 a %2).")
                       .arg(citado(texto))
                       .arg(kRepeticoesMaximas);
            return std::nullopt;
        }
    }
    if (parser.isSet(QStringLiteral("intervalo"))) {
        QString texto = parser.value(QStringLiteral("intervalo")).trimmed();
        bool ok = false;
        // replace changes texto in place, turning "0,5" into "0.5"; that is why the message below
        // reads the option again to quote what was typed.
        r.minutos = texto.replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
        if (!ok || !(r.minutos > 0) || r.minutos > 24 * 60) {
            erro = QStringLiteral(
                       "--intervalo: número de minutos inválido %1 (até 1440; frações "
                       "como 0.5 também servem).")
                       .arg(citado(parser.value(QStringLiteral("intervalo"))));
            return std::nullopt;
        }
    }
    return r;
}

bool Agendada(const QCommandLineParser& parser) { return parser.isSet(QStringLiteral("agendada")); }

Anteriores LeAnteriores(const QString& nomeRS, const QString& nomeRC) {
    // An empty hash stands for no regular file under that name. isFile follows links, so a link to
    // a file needs the second test to be left out.
    auto hash = [](const QString& nome) {
        return QFileInfo(nome).isFile() && !QFileInfo(nome).isSymLink()
                   ? exportacao::registro::Sha256DoArquivo(nome)
                   : QString();
    };
    return {hash(nomeRS), hash(nomeRC)};
}

QString MesmosArquivos(const Anteriores& antes, const QString& sha256RS, const QString& sha256RC) {
    // Without the first test, a folder that had no pair could match empty hashes. Both halves must
    // be equal: a and b before against a and c now gives an empty text.
    if (antes.sha256RS.isEmpty() || antes.sha256RS != sha256RS || antes.sha256RC != sha256RC) {
        return {};
    }
    return QStringLiteral(
        "Os arquivos já estavam na pasta com os mesmos dados (uma exportação "
        "anterior do mesmo mês): gravados de novo, iguais.");
}

}  // namespace cli::agendar
