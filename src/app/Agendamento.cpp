/*
 * Carries an entry from the saved list to the system's scheduler and back out again. Agenda checks
 * the entry, writes it to its scope's agenda.ini and then calls Registra; Desagenda takes it off
 * the list and calls Remove. The build picks one implementation of Registra, Remove and Situacao:
 * Task Scheduler on Windows, systemd elsewhere. The functions that produce the unit files,
 * commands, XML and arguments only build text from the entry, are compiled on both sides and touch
 * nothing on the system. Where systemd cannot be driven from here, the result is Manual and its
 * message holds the commands to run.
 */
#include "app/Agendamento.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamWriter>

#include <algorithm>
#include <string>

#include "app/GravaConfiguracao.h"
#include "sistema/Agendador.h"
#include "sistema/Gravacao.h"

namespace app::agendamento {

namespace {

// Keeps a lone "/" as it is, since cutting it would leave an empty path; "/tmp/raiz//" becomes
// "/tmp/raiz".
QString semBarra(QString pasta) {
    while (pasta.size() > 1 && pasta.endsWith(QLatin1Char('/'))) {
        pasta.chop(1);
    }
    return pasta;
}

// Every try at its own time limit (60 minutes) and the waits between them.
constexpr int kMinutosDasTentativas = (kRepeticoes + 1) * 60 + kRepeticoes * kIntervaloMinutos;

// A value of an EnvironmentFile= line in double quotes: the backslash escapes
// of systemd's reader, nothing expanded.
QString aspasDoSystemd(const QString& valor) {
    QString texto = QStringLiteral("\"");
    for (const QChar c : valor) {
        // Inside double quotes systemd takes a backslash before these four characters as an
        // escape. A folder named a$b is written "a\$b" and read back as a$b.
        if (c == QLatin1Char('"') || c == QLatin1Char('\\') || c == QLatin1Char('$') ||
            c == QLatin1Char('`')) {
            texto += QLatin1Char('\\');
        }
        texto += c;
    }
    return texto + QLatin1Char('"');
}

// A word for a POSIX shell, in single quotes.
QString aspasDoShell(const QString& palavra) {
    QString texto = palavra;
    // A single quote cannot be escaped inside single quotes, so the word is closed, an escaped
    // quote is added and the word is opened again: d'agua becomes 'd'\''agua'.
    texto.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + texto + QLatin1Char('\'');
}

}  // namespace

// Branch 7 gives quadrel-exportar@filial7, an instance of a systemd template. The timer and the
// service share it, so the suffix .timer or .service is added by the caller.
QString Instancia(const Entrada& e) { return QStringLiteral("quadrel-exportar@") + e.Nome(); }

// Describes the files without writing them; instala, Remove and TextoManual all go by this list,
// so a file added here is also installed, deleted and shown. A machine entry has two files and an
// operator's has three, so removal needs an entry with the same maquina as when it was registered.
std::vector<ArquivoDoSistema> ArquivosSystemd(const Entrada& e, const QString& raiz) {
    // The paths below start with their own slash: a root of "/" becomes empty so that they do not
    // begin with two.
    const QString r = semBarra(raiz) == QLatin1String("/") ? QString() : semBarra(raiz);
    std::vector<ArquivoDoSistema> arquivos;
    // The code and the folder go in through one arg call with two values, so a folder whose name
    // contains something like %1 is not taken for a place still to be filled.
    arquivos.push_back(
        {r + QStringLiteral("/etc/quadrel/exportar/%1.conf").arg(e.Nome()),
         QStringLiteral("# Exportação mensal da filial %1, agendada pelo Quadrel (quadrel "
                        "--agendamentos).\n"
                        "FILIAL=%1\n"
                        "CODIGO=%2\n"
                        "PASTA=%3\n")
             .arg(e.filial)
             .arg(e.codigo, aspasDoSystemd(e.pasta))});
    // The empty OnCalendar= clears any time set by the timer itself; without it the new line would
    // be added to that one and the export would run at both. Day 5 at 06:00 gives "*-*-05
    // 06:00:00", with the day padded to two digits.
    arquivos.push_back(
        {r + QStringLiteral("/etc/systemd/system/%1.timer.d/agenda.conf").arg(Instancia(e)),
         QStringLiteral("# Dia %1 de cada mês às %2 (quadrel --agendar).\n"
                        "[Timer]\n"
                        "OnCalendar=\n"
                        "OnCalendar=*-*-%3 %2:00\n")
             .arg(e.dia)
             .arg(e.hora.toString(QStringLiteral("HH:mm")))
             .arg(e.dia, 2, 10, QLatin1Char('0'))});
    if (!e.maquina) {
        // The operator's settings and record: their home, not the machine's
        // state folder (which User= would hand over to them).
        arquivos.push_back(
            {r + QStringLiteral("/etc/systemd/system/%1.service.d/agenda.conf").arg(Instancia(e)),
             QStringLiteral("# Exportada como o operador %1, com as configurações dele.\n"
                            "[Service]\n"
                            "User=%1\n"
                            "StateDirectory=\n")
                 .arg(e.conta)});
    }
    return arquivos;
}

// The order matters both ways. Registering reloads first, so that systemd knows the new files
// before it starts the timer; removing stops the timer first and reloads once the files are gone.
// Remove and TextoManual put the deletion between front() and back(), so the removal list must
// begin with disable and end with the reload.
std::vector<QStringList> ComandosSystemd(const Entrada& e, bool remover) {
    const QString timer = Instancia(e) + QStringLiteral(".timer");
    if (remover) {
        return {{QStringLiteral("disable"), QStringLiteral("--now"), timer},
                {QStringLiteral("daemon-reload")}};
    }
    return {{QStringLiteral("daemon-reload")},
            {QStringLiteral("enable"), QStringLiteral("--now"), timer}};
}

// Gives the same steps as Registra or Remove, in the same order, as shell text for someone to run
// by hand. Paths are quoted for the shell.
QString TextoManual(const Entrada& e, bool remover) {
    QString texto = QStringLiteral("# Como root (ou com sudo), num terminal:\n");
    const auto arquivos = ArquivosSystemd(e);
    if (remover) {
        const auto comandos = ComandosSystemd(e, true);
        texto += QStringLiteral("systemctl ") + comandos.front().join(QLatin1Char(' ')) + '\n';
        for (const auto& a : arquivos) {
            texto += QStringLiteral("rm -f ") + aspasDoShell(a.caminho) + '\n';
        }
        texto += QStringLiteral("systemctl ") + comandos.back().join(QLatin1Char(' ')) + '\n';
        return texto;
    }
    // The same folder may be listed more than once, which mkdir -p accepts, as it does folders
    // that already exist.
    QStringList pastas;
    for (const auto& a : arquivos) {
        pastas << aspasDoShell(QFileInfo(a.caminho).path());
    }
    texto += QStringLiteral("mkdir -p ") + pastas.join(QLatin1Char(' ')) + '\n';
    for (const auto& a : arquivos) {
        // The quoted 'FIM' stops the shell from expanding $ and backslashes, so the file receives
        // the escapes of aspasDoSystemd untouched. Each content ends with a line break, which is
        // what puts the closing FIM on a line of its own.
        texto +=
            QStringLiteral("cat > %1 <<'FIM'\n%2FIM\n").arg(aspasDoShell(a.caminho), a.conteudo);
    }
    for (const auto& c : ComandosSystemd(e, false)) {
        texto += QStringLiteral("systemctl ") + c.join(QLatin1Char(' ')) + '\n';
    }
    return texto;
}

// Quotes one argument so that the usual Windows command-line parsing gives it back unchanged.
// Arguments without spaces, tabs or quotes stay as they are, backslashes included; an empty one
// becomes "" because otherwise it would vanish and shift those after it.
QString ArgumentoWindows(const QString& argumento) {
    if (!argumento.isEmpty() && !argumento.contains(QLatin1Char(' ')) &&
        !argumento.contains(QLatin1Char('\t')) && !argumento.contains(QLatin1Char('"'))) {
        return argumento;
    }
    // Backslashes count only before a quote: those are doubled, and so are
    // the ones before the closing quote.
    QString texto = QStringLiteral("\"");
    // Counts the backslashes seen but not yet written, since how many to write depends on the
    // character that follows them.
    int barras = 0;
    for (const QChar c : argumento) {
        if (c == QLatin1Char('\\')) {
            ++barras;
            continue;
        }
        if (c == QLatin1Char('"')) {
            // Twice the pending backslashes plus one that escapes the quote itself: one backslash
            // before a quote comes out as three, and a quote with none before it gets one.
            texto += QString(qsizetype{barras} * 2 + 1, QLatin1Char('\\'));
        } else {
            // Before any other character the backslashes are literal and are written as counted;
            // most often there are none.
            texto += QString(barras, QLatin1Char('\\'));
        }
        barras = 0;
        texto += c;
    }
    texto += QString(qsizetype{barras} * 2, QLatin1Char('\\'));
    return texto + QLatin1Char('"');
}

// The list is still unquoted: escreveAcao quotes each item. The account is not among the
// arguments, as the task's principal carries it. The number of retries and the wait between them
// go to the program, which does the repeating itself.
QStringList ArgumentosDaTarefa(const Entrada& e) {
    return {QStringLiteral("--exportar"),   QStringLiteral("--agendada"),
            QStringLiteral("--filial"),     QString::number(e.filial),
            QStringLiteral("--codigo"),     e.codigo,
            QStringLiteral("--pasta"),      QDir::toNativeSeparators(e.pasta),
            QStringLiteral("--repeticoes"), QString::number(kRepeticoes),
            QStringLiteral("--intervalo"),  QString::number(kIntervaloMinutos)};
}

// Tries this month and then the next. On 20 March, an entry for day 5 is already past, so the
// answer is 5 April; a time equal to agora still counts as ahead.
QDateTime ProximaExecucao(const Entrada& e, const QDateTime& agora) {
    // Starting from the first of the month keeps addMonths from shortening the date, as it would
    // from the 31st.
    QDate mes(agora.date().year(), agora.date().month(), 1);
    for (int i = 0; i < 2; ++i, mes = mes.addMonths(1)) {
        QDateTime quando = e.Vencimento(mes);
        if (quando >= agora) {
            return quando;
        }
    }
    return e.Vencimento(mes);
}

namespace {

// Monthly on the entry's day, from its hour on.
void escreveGatilho(QXmlStreamWriter& w, const Entrada& e, const QDateTime& inicio) {
    w.writeStartElement(QStringLiteral("Triggers"));
    w.writeStartElement(QStringLiteral("CalendarTrigger"));
    // The time of day of this boundary is the hour at which the task runs each month; the day
    // comes from DaysOfMonth. Written without a zone, it is read as local time.
    w.writeTextElement(QStringLiteral("StartBoundary"),
                       inicio.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")));
    w.writeTextElement(QStringLiteral("Enabled"), QStringLiteral("true"));
    w.writeStartElement(QStringLiteral("ScheduleByMonth"));
    w.writeStartElement(QStringLiteral("DaysOfMonth"));
    w.writeTextElement(QStringLiteral("Day"), QString::number(e.dia));
    w.writeEndElement();
    w.writeStartElement(QStringLiteral("Months"));
    // These are element names of the task schema, so they stay in English whatever the system's
    // language. Listing all twelve is what makes the schedule monthly.
    for (const char* mes : {"January", "February", "March", "April", "May", "June", "July",
                            "August", "September", "October", "November", "December"}) {
        w.writeEmptyElement(QLatin1String(mes));
    }
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndElement();
}

// The account it runs as.
void escreveConta(QXmlStreamWriter& w, const Entrada& e) {
    w.writeStartElement(QStringLiteral("Principals"));
    w.writeStartElement(QStringLiteral("Principal"));
    // The id ties this account to the actions: escreveAcao writes the same word as its Context,
    // and the two must match.
    w.writeAttribute(QStringLiteral("id"), QStringLiteral("Author"));
    if (e.maquina) {
        // The well-known SID of the local system account, which is the same whatever language
        // Windows uses for the account's name.
        w.writeTextElement(QStringLiteral("UserId"), QStringLiteral("S-1-5-18"));
        w.writeTextElement(QStringLiteral("RunLevel"), QStringLiteral("HighestAvailable"));
    } else {
        // No password is kept: the task runs while the operator is logged on.
        w.writeTextElement(QStringLiteral("UserId"), e.conta);
        w.writeTextElement(QStringLiteral("LogonType"), QStringLiteral("InteractiveToken"));
        w.writeTextElement(QStringLiteral("RunLevel"), QStringLiteral("LeastPrivilege"));
    }
    w.writeEndElement();
    w.writeEndElement();
}

// The time limit must cover all the tries, or the scheduler would end the program while it waits
// to try again. It is given in whole hours, rounded up: if there were 3 retries 15 minutes apart,
// the total would be 4 * 60 + 3 * 15 = 285 minutes, and (285 + 59) / 60 gives PT5H.
void escreveAjustes(QXmlStreamWriter& w) {
    w.writeStartElement(QStringLiteral("Settings"));
    // If the previous run is still working or waiting between tries when the next start comes, the
    // new start is dropped instead of running beside it.
    w.writeTextElement(QStringLiteral("MultipleInstancesPolicy"), QStringLiteral("IgnoreNew"));
    // Task Scheduler's default is to hold tasks back on battery and to stop them when the power
    // goes, so both settings are written out as false for portable computers.
    w.writeTextElement(QStringLiteral("DisallowStartIfOnBatteries"), QStringLiteral("false"));
    w.writeTextElement(QStringLiteral("StopIfGoingOnBatteries"), QStringLiteral("false"));
    // The PC was off at the hour: as soon as it is on again.
    w.writeTextElement(QStringLiteral("StartWhenAvailable"), QStringLiteral("true"));
    // The scheduler's RestartOnFailure does not look at the exit code, and
    // would repeat a run without data (1) or with bad arguments (2): the
    // program tries again itself after a database failure (3) only.
    w.writeTextElement(QStringLiteral("ExecutionTimeLimit"),
                       QStringLiteral("PT%1H").arg((kMinutosDasTentativas + 59) / 60));
    w.writeTextElement(QStringLiteral("Enabled"), QStringLiteral("true"));
    w.writeTextElement(QStringLiteral("Priority"), QStringLiteral("7"));
    w.writeEndElement();
}

// The program with the entry's arguments, in its own folder.
void escreveAcao(QXmlStreamWriter& w, const Entrada& e, const QString& programa) {
    w.writeStartElement(QStringLiteral("Actions"));
    w.writeAttribute(QStringLiteral("Context"), QStringLiteral("Author"));
    w.writeStartElement(QStringLiteral("Exec"));
    w.writeTextElement(QStringLiteral("Command"), QDir::toNativeSeparators(programa));
    QStringList argumentos;
    // Each argument is quoted by itself before joining; quoting the joined line would turn it into
    // one single argument.
    for (const QString& a : ArgumentosDaTarefa(e)) {
        argumentos << ArgumentoWindows(a);
    }
    w.writeTextElement(QStringLiteral("Arguments"), argumentos.join(QLatin1Char(' ')));
    // The program's folder, whichever separator the path was written with.
    const QString comando = QDir::toNativeSeparators(programa);
    // Both separators are searched because toNativeSeparators leaves backslashes alone outside
    // Windows, where this code is compiled too. C:\Quadrel\quadrel.exe gives C:\Quadrel; a bare
    // program name has no separator, lastIndexOf returns -1 and the folder becomes ".".
    const qsizetype barra =
        std::max(comando.lastIndexOf(QLatin1Char('\\')), comando.lastIndexOf(QLatin1Char('/')));
    w.writeTextElement(QStringLiteral("WorkingDirectory"),
                       barra > 0 ? comando.left(barra) : QStringLiteral("."));
    w.writeEndElement();
    w.writeEndElement();
}

}  // namespace

// Builds the task definition as text and registers nothing. The current time is a parameter, so
// the same entry and moment give the same XML.
QString XmlDaTarefa(const Entrada& e, const QString& programa, const QDateTime& agora) {
    QDateTime inicio(agora.date(), e.hora);
    // Keeps the start boundary out of the past: at 14:00 on 10 May, an hour of 06:00 gives 11 May
    // at 06:00. The day of the month plays no part here, since the monthly trigger picks the first
    // matching day from then on.
    if (inicio < agora) {
        inicio = inicio.addDays(1);
    }
    QString xml;
    QXmlStreamWriter w(&xml);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("Task"));
    w.writeAttribute(QStringLiteral("version"), QStringLiteral("1.2"));
    w.writeDefaultNamespace(
        QStringLiteral("http://schemas.microsoft.com/windows/2004/02/mit/task"));

    w.writeStartElement(QStringLiteral("RegistrationInfo"));
    w.writeTextElement(QStringLiteral("Author"), QStringLiteral("Quadrel"));
    w.writeTextElement(
        QStringLiteral("Description"),
        QStringLiteral("Quadrel: arquivos RS e RC do mês anterior da filial %1 (código %2), "
                       "no dia %3 de cada mês às %4.")
            .arg(e.filial)
            .arg(e.codigo)
            .arg(e.dia)
            .arg(e.hora.toString(QStringLiteral("HH:mm"))));
    w.writeEndElement();

    // Each helper closes every element it opens, so the four sections stay side by side under
    // Task. An element left open in one of them would swallow the next.
    escreveGatilho(w, e, inicio);
    escreveConta(w, e);
    escreveAjustes(w);
    escreveAcao(w, e, programa);
    w.writeEndElement();
    w.writeEndDocument();
    return xml;
}

namespace {

QString pastaDe(const agenda::Pastas& pastas, bool maquina) {
    return maquina ? pastas.maquina : pastas.usuario;
}

// The machine's entries are its administrator's; the tests' folder anyone's.
QString naoPodeGravar(const agenda::Pastas& pastas, bool maquina) {
    const QString pasta = pastaDe(pastas, maquina);
    // The machine's scope asks for an administrator, except when QUADREL_AGENDA is set; in both
    // scopes the folder itself must also be writable.
    const bool pode =
        (!maquina || !qEnvironmentVariableIsEmpty("QUADREL_AGENDA") || sistema::Administrador()) &&
        configurar::PodeGravar(pasta);
    if (pode) {
        return {};
    }
    return QStringLiteral("Este usuário não pode gravar em %1: %2.")
        .arg(pasta, maquina ? QStringLiteral("execute como root (administrador)")
                            : QStringLiteral("execute como o dono da pasta"));
}

}  // namespace

// The steps go from harmless to lasting: a refused entry or a folder without permission returns
// before anything is written. The list is saved before the scheduler is called, so after a result
// of Manual or Falhou the entry is already in agenda.ini.
Resultado Agenda(const Entrada& e, const agenda::Pastas& pastas, const QString& programa) {
    QString problema;
    const auto todas = agenda::LeTodas(pastas, &problema);
    // The account that will run it is this one, or the system's, which may
    // write wherever this administrator may.
    const std::optional<bool> podeGravar =
        e.maquina && !sistema::Administrador()
            ? std::nullopt
            : std::optional<bool>(configurar::PodeGravar(e.pasta));
    // A machine entry made by someone who is not an administrator arrives here with no answer
    // about the export folder, so Confere skips that question; the permission check below still
    // applies.
    if (const QString recusa = agenda::Confere(e, todas, podeGravar); !recusa.isEmpty()) {
        return {Como::Recusado, recusa};
    }
    if (const QString falha = naoPodeGravar(pastas, e.maquina); !falha.isEmpty()) {
        return {Como::NaoGravado, falha};
    }
    const QString pasta = pastaDe(pastas, e.maquina);
    // Reads this scope's folder again instead of using todas, which mixes both. An entry of the
    // same branch is replaced, so scheduling a branch a second time changes its day, hour or
    // folder.
    if (const QString falha =
            agenda::Grava(pasta, agenda::ComEntrada(agenda::Le(pasta, e.maquina), e), e.maquina);
        !falha.isEmpty()) {
        return {Como::NaoGravado, falha};
    }
    return Registra(e, programa);
}

// Finds the entry by its branch within the scope that maquina selects. What SemFilial returns is
// not looked at: even if the list had no such entry, Remove still runs and clears a task or timer
// left in the scheduler.
Resultado Desagenda(const Entrada& e, const agenda::Pastas& pastas) {
    if (const QString falha = naoPodeGravar(pastas, e.maquina); !falha.isEmpty()) {
        return {Como::NaoGravado, falha};
    }
    const QString pasta = pastaDe(pastas, e.maquina);
    auto doEscopo = agenda::Le(pasta, e.maquina);
    agenda::SemFilial(doEscopo, e.filial);
    if (const QString falha = agenda::Grava(pasta, doEscopo, e.maquina); !falha.isEmpty()) {
        return {Como::NaoGravado, falha};
    }
    return Remove(e);
}

#ifdef _WIN32

// The entry's name identifies the task and the XML carries everything else. The account is also
// passed separately for an operator's entry and is empty for the machine's.
Resultado Registra(const Entrada& e, const QString& programa) {
    const std::string falha = sistema::agendador::Registra(
        e.Nome().toStdWString(),
        XmlDaTarefa(e, programa, QDateTime::currentDateTime()).toStdWString(),
        e.maquina ? std::wstring() : e.conta.toStdWString());
    if (!falha.empty()) {
        return {Como::Falhou, QStringLiteral("O Agendador de Tarefas recusou a tarefa %1: %2.")
                                  .arg(e.Nome(), QString::fromStdString(falha))};
    }
    return {
        Como::Registrado,
        QStringLiteral("Tarefa \\Quadrel\\%1 registrada no Agendador de Tarefas.").arg(e.Nome())};
}

// Success is reported as Registrado here too, meaning that the scheduler accepted the change; the
// text is what tells a removal from a registration.
Resultado Remove(const Entrada& e) {
    const std::string falha = sistema::agendador::Remove(e.Nome().toStdWString());
    if (!falha.empty()) {
        return {Como::Falhou, QStringLiteral("A tarefa %1 não foi removida: %2.")
                                  .arg(e.Nome(), QString::fromStdString(falha))};
    }
    return {Como::Registrado, QStringLiteral("Tarefa \\Quadrel\\%1 removida.").arg(e.Nome())};
}

// The error is looked at before existe, so a task that could not be read is not reported as
// absent. The last run is mentioned only when the scheduler gave a time for it.
QString Situacao(const Entrada& e) {
    const auto t = sistema::agendador::Le(e.Nome().toStdWString());
    if (!t.erro.empty()) {
        return QStringLiteral("tarefa ilegível: %1").arg(QString::fromStdString(t.erro));
    }
    if (!t.existe) {
        return QStringLiteral("tarefa ausente do Agendador de Tarefas");
    }
    QString texto = QStringLiteral("tarefa registrada");
    if (!t.ultima.empty()) {
        texto += QStringLiteral(", última em %1 (resultado %2)")
                     .arg(QString::fromStdWString(t.ultima))
                     .arg(t.ultimoResultado);
    }
    return texto;
}

#else

namespace {

// The files in place (made with their folders), then systemctl.
QString instala(const Entrada& e) {
    for (const auto& a : ArquivosSystemd(e)) {
        // The result is not checked because a folder that could not be made shows up as a failure
        // of the write that follows. The first failure ends the loop, and the files already
        // written stay in place.
        QDir().mkpath(QFileInfo(a.caminho).path());
        if (const std::string falha = sistema::GravaInteiro(
                a.caminho.toStdString(), a.conteudo.toStdString(), sistema::Acesso::Comum);
            !falha.empty()) {
            return a.caminho + QLatin1Char(' ') + QString::fromStdString(falha);
        }
    }
    return {};
}

// Runs the commands in order and stops at the first one that exits with something other than zero,
// so enable is not tried after a failed reload. The message carries at most 500 characters of the
// output.
QString systemctl(const std::vector<QStringList>& comandos) {
    for (const auto& c : comandos) {
        // With --no-ask-password systemctl fails instead of waiting for a password at a prompt
        // that nobody may be there to answer.
        std::vector<std::string> argv{"/usr/bin/systemctl", "--no-ask-password"};
        for (const auto& a : c) {
            argv.push_back(a.toStdString());
        }
        std::string saida;
        if (const int codigo = sistema::agendador::Roda(argv, saida); codigo != 0) {
            return QStringLiteral("systemctl %1 falhou (%2): %3")
                .arg(c.join(QLatin1Char(' ')))
                .arg(codigo)
                .arg(QString::fromUtf8(saida).trimmed().left(500));
        }
    }
    return {};
}

// QUADREL_AGENDA (the tests' entries) never reaches the machine's systemd.
bool podeUsarSystemd() {
    return qEnvironmentVariableIsEmpty("QUADREL_AGENDA") && sistema::agendador::SystemdAtivo() &&
           sistema::Administrador() &&
           QFileInfo(QStringLiteral("/usr/bin/systemctl")).isExecutable();
}

QString porQueManual() {
    if (!sistema::agendador::SystemdAtivo()) {
        return QStringLiteral("O systemd não está em execução neste computador");
    }
    return QStringLiteral("Só o root pode registrar a exportação no systemd");
}

}  // namespace

// The program's path is not used on this side: the generated files set the variables, the time and
// the account, and none of them names a command.
Resultado Registra(const Entrada& e, const QString&) {
    if (!podeUsarSystemd()) {
        // The instructions are filled in last, so that a folder name with something like %2 in it
        // is not touched by another arg.
        return {Como::Manual, QStringLiteral("%1: para agendar a filial %2, execute:\n\n%3")
                                  .arg(porQueManual())
                                  .arg(e.filial)
                                  .arg(TextoManual(e, false))};
    }
    // The files must be in place before the commands run, since the reload is what makes systemd
    // read them and the timer is started right after it.
    if (const QString falha = instala(e); !falha.isEmpty()) {
        return {Como::Falhou, QStringLiteral("Não foi possível gravar %1.").arg(falha)};
    }
    if (const QString falha = systemctl(ComandosSystemd(e, false)); !falha.isEmpty()) {
        return {Como::Falhou, falha};
    }
    return {Como::Registrado, QStringLiteral("%1.timer ativado no systemd.").arg(Instancia(e))};
}

// Unlike Registra, it does not stop at the first failure: it goes on to clear as much as it can
// and reports the earliest problem.
Resultado Remove(const Entrada& e) {
    if (!podeUsarSystemd()) {
        return {Como::Manual, QStringLiteral("%1: para desfazer o agendamento da filial %2, "
                                             "execute:\n\n%3")
                                  .arg(porQueManual())
                                  .arg(e.filial)
                                  .arg(TextoManual(e, true))};
    }
    const auto comandos = ComandosSystemd(e, true);
    QString falha = systemctl({comandos.front()});
    for (const auto& a : ArquivosSystemd(e)) {
        // A file that is already gone is no failure, so removal can be repeated. The test on falha
        // comes last on purpose: placed first, it would skip the deletion after an earlier
        // problem.
        if (QFileInfo::exists(a.caminho) && !QFile::remove(a.caminho) && falha.isEmpty()) {
            falha = QStringLiteral("Não foi possível apagar %1.").arg(a.caminho);
        }
        // Only the drop-in folders belong to a single branch; /etc/quadrel/exportar is shared by
        // all of them and stays. rmdir removes empty folders only, so one holding someone else's
        // drop-in is kept.
        if (a.caminho.endsWith(QLatin1String(".d/agenda.conf"))) {
            QDir().rmdir(QFileInfo(a.caminho).path());
        }
    }
    // The reload sits in the initializer so that it runs even after an earlier failure, because
    // files may have been deleted by then. Its own error is kept only if there was none before.
    if (const QString recarga = systemctl({comandos.back()}); falha.isEmpty()) {
        falha = recarga;
    }
    if (!falha.isEmpty()) {
        return {Como::Falhou, falha};
    }
    return {Como::Registrado, QStringLiteral("%1.timer desativado no systemd.").arg(Instancia(e))};
}

// On this side nothing is asked of the scheduler, and the empty text tells the caller there is no
// state to show.
QString Situacao(const Entrada&) { return {}; }

#endif

}  // namespace app::agendamento
