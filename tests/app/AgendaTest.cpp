// The monthly export's entries (their checks and their file) and what is
// handed to the system's scheduler: the systemd files, checked by systemd's
// own verifier, the text given when systemd cannot be asked, and the Task
// Scheduler's XML field by field.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include "app/Agenda.h"
#include "app/Agendamento.h"

namespace {

using app::agenda::Entrada;

// The entry most tests start from, due on day 5 at 07:30, which later expectations are worked out
// from. It leaves maquina and conta at the struct's own defaults, so a test that needs an
// operator's entry sets both after the call.
Entrada entrada(qint64 filial, const QString& codigo, const QString& pasta) {
    Entrada e;
    e.filial = filial;
    e.codigo = codigo;
    e.pasta = pasta;
    e.dia = 5;
    e.hora = QTime(7, 30);
    return e;
}

// Creates the parent folders first, since QFile does not, and replaces any earlier content. The
// file is closed when f goes out of scope, so another process can read it once this returns.
// ASSERT_TRUE needs a void function and leaves only this helper, not the test that called it. The
// attribute is there because the callers are compiled only outside Windows.
[[maybe_unused]] void escreve(const QString& nome, const QByteArray& conteudo) {
    QDir().mkpath(QFileInfo(nome).path());
    QFile f(nome);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << nome.toStdString();
    f.write(conteudo);
}

// The hour may have one digit but the minutes need two: "6:05" passes and "12:5" does not. The day
// stops at 28, the last one found in every month, so "29" is refused although most months have it.
// A leading zero is accepted ("05"), a sign is not ("+3").
TEST(Agenda, DayAndHourAsTyped) {
    const struct {
        const char* texto;
        bool valido;
    } horas[] = {{"06:00", true},  {"6:05", true},   {"23:59", true}, {"00:00", true},
                 {"24:00", false}, {"12:60", false}, {"12", false},   {"12:5", false},
                 {"", false},      {"-1:00", false}, {"ab:cd", false}};
    for (const auto& h : horas) {
        EXPECT_EQ(app::agenda::Hora(QString::fromLatin1(h.texto)).has_value(), h.valido) << h.texto;
    }
    const struct {
        const char* texto;
        bool valido;
    } dias[] = {{"1", true},   {"28", true},  {"05", true}, {"0", false},
                {"29", false}, {"31", false}, {"", false},  {"+3", false}};
    for (const auto& d : dias) {
        EXPECT_EQ(app::agenda::Dia(QString::fromLatin1(d.texto)).has_value(), d.valido) << d.texto;
    }
}

// Each row is checked on its own against the same two entries: branch 1, the machine's, with code
// 123 in folder a, and branch 2, the operator's, with code 999 in folder b. Confere does not add
// the new entry to the list, so the order of the rows does not matter.
TEST(Agenda, ChecksOfAnEntryBesideTheOthers) {
    QTemporaryDir a, b;
    // Cleaned so that the row adding "/." is a different text for the same folder, and the clash
    // has to be found by folder rather than by string.
    const QString pa = QDir::cleanPath(a.path());
    const QString pb = QDir::cleanPath(b.path());
    std::vector<Entrada> todas{entrada(1, "123", pa)};
    Entrada doOperador = entrada(2, "999", pb);
    doOperador.maquina = false;
    doOperador.conta = "maria";
    todas.push_back(doOperador);

    // Takes the entry by value, spoils one field of the copy and returns it, so a row can hold a
    // value that entrada() never gives.
    auto com = [](Entrada e, auto muda) {
        muda(e);
        return e;
    };
    const struct {
        const char* caso;
        Entrada nova;
        // Three answers on whether the account can write to the folder: yes, no, and not known.
        // Only a definite no is refused; with nullopt the same folder b is accepted.
        std::optional<bool> podeGravar;
        const char* recusa;  // part of the message; empty: accepted
    } casos[] = {
        {"another branch, another folder", entrada(3, "123", pb), true, ""},
        {"the same branch again replaces it", entrada(1, "123", pb), true, ""},
        {"another code in the same folder", entrada(3, "124", pa), true, ""},
        {"the same file names in one folder", entrada(3, "123", pa), true,
         "já grava RS123.txt e RC123.txt"},
        {"the same folder written differently", entrada(3, "123", pa + "/."), true,
         "já grava RS123.txt"},
        {"a folder that does not exist", entrada(3, "1", pa + "/nao-existe"), true, "não existe"},
        {"a relative folder", entrada(3, "1", "relativa"), true, "Caminho inválido"},
        {"a folder with a line break", entrada(3, "1", pa + "\nx"), true, "Caminho inválido"},
        {"a folder the account cannot write", entrada(3, "1", pb), false, "não pode gravar"},
        {"a folder of another account, not asked", entrada(3, "1", pb), std::nullopt, ""},
        {"day 29", com(entrada(3, "1", pb), [](Entrada& e) { e.dia = 29; }), true, "Dia do mês"},
        {"day 0", com(entrada(3, "1", pb), [](Entrada& e) { e.dia = 0; }), true, "Dia do mês"},
        {"no hour", com(entrada(3, "1", pb), [](Entrada& e) { e.hora = QTime(); }), true,
         "Hora inválida"},
        {"a code of seven digits", entrada(3, "1234567", pb), true, "de 1 a 6 dígitos"},
        {"the operator's branch for the machine", entrada(2, "999", pa), true,
         "remova aquela entrada"},
#ifdef _WIN32
        {"a folder the Task Scheduler would expand", entrada(3, "1", pa + "/%TEMP%"), true,
         "sem %"},
#endif
    };
    for (const auto& c : casos) {
        // The file names come from the code, so code 123 in folder a would write the RS123.txt and
        // RC123.txt that branch 1 already writes there. Code 124 in that folder is fine, and so is
        // 123 in folder b. Branch 1 itself may be given again, as it replaces its own entry.
        const QString recusa = app::agenda::Confere(c.nova, todas, c.podeGravar);
        // An accepted entry must give an empty message. A refusal is matched by a part of its
        // text, so the rest of the wording can change without touching the table.
        if (*c.recusa == '\0') {
            EXPECT_TRUE(recusa.isEmpty()) << c.caso << ": " << recusa.toStdString();
        } else {
            EXPECT_TRUE(recusa.contains(QString::fromUtf8(c.recusa)))
                << c.caso << ": " << recusa.toStdString();
        }
    }
}

// Follows entries through ComEntrada, Grava and Le, then spoils the saved file by hand to see that
// one bad section does not cost the good ones.
TEST(Agenda, EntriesReadBackAndBadOnesLeftOut) {
    QTemporaryDir d, saida;
    // Ends in a slash because the file's name is joined straight onto it below.
    const QString pasta = d.path() + "/";
    // The zeros at the front of the code must survive, so it has to be kept as text, and the path
    // has an accent and spaces to try the file's encoding. The folder is never created: its
    // existence matters to Confere, not to saving.
    Entrada m = entrada(12, "000123", saida.path() + "/ç e espaço");
    std::vector<Entrada> escritas = app::agenda::ComEntrada({}, m);
    // Branch 3 is added after branch 12, so finding it first on reading shows that the order is by
    // branch and not by insertion.
    escritas = app::agenda::ComEntrada(escritas, entrada(3, "7", saida.path()));
    // An empty string means that it was saved. The test stops here otherwise, as all that follows
    // reads this file.
    ASSERT_EQ(app::agenda::Grava(pasta, escritas, true), QString());
    QString erro;
    const auto lidas = app::agenda::Le(pasta, true, &erro);
    EXPECT_TRUE(erro.isEmpty()) << erro.toStdString();
    ASSERT_EQ(lidas.size(), 2u);
    EXPECT_EQ(lidas[0].filial, 3);  // in order of branch
    EXPECT_EQ(lidas[1].filial, 12);
    EXPECT_EQ(lidas[1].codigo, "000123");
    EXPECT_EQ(lidas[1].pasta, m.pasta);
    EXPECT_EQ(lidas[1].dia, 5);
    EXPECT_EQ(lidas[1].hora, QTime(7, 30));
    EXPECT_TRUE(lidas[1].maquina);

    // Edited by hand: the entries with a bad value are said and left out.
    QFile f(pasta + "agenda.ini");
    // Append keeps the two good entries in place. Each added section has a single fault: day 31, a
    // code of letters, a section name that is not a branch's, and hour 25.
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write(
        "\n[filial4]\ncodigo=1\npasta=/x\ndia=31\nhora=06:00\n"
        "[filial5]\ncodigo=abc\npasta=/x\ndia=1\nhora=06:00\n"
        "[outra]\ncodigo=1\npasta=/x\ndia=1\nhora=06:00\n"
        "[filial6]\ncodigo=1\npasta=/x\ndia=1\nhora=25:00\n");
    // Closed before reading again, or the added text could still be in the buffer and Le would not
    // see it.
    f.close();
    erro.clear();
    EXPECT_EQ(app::agenda::Le(pasta, true, &erro).size(), 2u);
    for (const char* grupo : {"[filial4]", "[filial5]", "[outra]", "[filial6]"}) {
        EXPECT_TRUE(erro.contains(QLatin1String(grupo))) << grupo << ": " << erro.toStdString();
    }
    // A missing file has no entries and nothing to say; a folder in its
    // place is said.
    erro.clear();
    EXPECT_TRUE(app::agenda::Le(pasta + "nada/", true, &erro).empty());
    EXPECT_TRUE(erro.isEmpty());
    // Makes a folder named agenda.ini, so the path exists but cannot be read as a file. That must
    // not pass for the missing file above, which is a normal start with no entries.
    QDir().mkpath(pasta + "pasta/agenda.ini");
    EXPECT_TRUE(app::agenda::Le(pasta + "pasta/", true, &erro).empty());
    EXPECT_FALSE(erro.isEmpty());
}

// The start is the first day 5 at 07:30 that is not before the given moment. At 07:30 exactly it
// is still today, at 07:31 it is 5 April, and from 20 December it passes into January of the next
// year.
TEST(Agenda, NextStart) {
    const Entrada e = entrada(1, "1", "/x");  // day 5 at 07:30
    const struct {
        QDateTime agora;
        QDateTime proxima;
    } casos[] = {
        {QDateTime(QDate(2026, 3, 1), QTime(0, 0)), QDateTime(QDate(2026, 3, 5), QTime(7, 30))},
        {QDateTime(QDate(2026, 3, 5), QTime(7, 30)), QDateTime(QDate(2026, 3, 5), QTime(7, 30))},
        {QDateTime(QDate(2026, 3, 5), QTime(7, 31)), QDateTime(QDate(2026, 4, 5), QTime(7, 30))},
        {QDateTime(QDate(2026, 12, 20), QTime(9, 0)), QDateTime(QDate(2027, 1, 5), QTime(7, 30))},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(app::agendamento::ProximaExecucao(e, c.agora), c.proxima)
            << c.agora.toString().toStdString();
    }
}

// systemd-analyze verify reads the packaged units with the instance's
// drop-ins as systemd would (the program's path made the built one's).
TEST(Agendamento, SystemdFilesPassItsVerifier) {
#ifdef _WIN32
    GTEST_SKIP() << "systemd: Linux only";
#else
    // Gives an empty string when the program is not in the PATH, and the test is then skipped
    // rather than failed.
    const QString analisa = QStandardPaths::findExecutable("systemd-analyze");
    if (analisa.isEmpty()) {
        GTEST_SKIP() << "systemd-analyze is not installed: the units were not verified";
    }
    // Plays the part of the root folder: the packaged units and the files of each entry go under
    // its etc, and the real /etc is left alone.
    QTemporaryDir raiz;
    const QString unidades = raiz.path() + "/etc/systemd/system";
    for (const char* nome : {"quadrel-exportar@.service", "quadrel-exportar@.timer"}) {
        // The macro is a string literal set by the build, joined here to the slash at compile
        // time.
        QFile f(QStringLiteral(QUADREL_DIST "/") + QLatin1String(nome));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QByteArray texto = f.readAll();
        texto.replace("/usr/bin/quadrel", QUADREL_PROGRAMA);
        // The units name the folder of the .conf files by its full path, so it has to be moved
        // under the temporary root too, where ArquivosSystemd is told to put them.
        texto.replace("/etc/quadrel/exportar/", (raiz.path() + "/etc/quadrel/exportar/").toUtf8());
        escreve(unidades + "/" + nome, texto);
    }
    // Quotes, a space, an accent and a $ in one path, the characters that need care in an
    // environment file. The folder itself is not created, as the units are verified and not run.
    Entrada maquina = entrada(1, "123", raiz.path() + "/saída com \"aspas\" e $HOME");
    Entrada operador = entrada(2, "9", raiz.path());
    // An operator's entry gives a third file, so both shapes go through the verifier. Day 28 at
    // 23:59 is the last day and minute an entry can have.
    operador.maquina = false;
    operador.conta = "daemon";
    operador.dia = 28;
    operador.hora = QTime(23, 59);
    for (const Entrada& e : {maquina, operador}) {
        const auto arquivos = app::agendamento::ArquivosSystemd(e, raiz.path());
        ASSERT_EQ(arquivos.size(), e.maquina ? 2u : 3u);
        for (const auto& a : arquivos) {
            // Checked before writing, so a path that ignored the given root would stop the test
            // instead of landing in the system's own folders.
            ASSERT_TRUE(a.caminho.startsWith(raiz.path() + "/etc/")) << a.caminho.toStdString();
            escreve(a.caminho, a.conteudo.toUtf8());
        }
        const QString instancia = app::agendamento::Instancia(e);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The trailing ":" adds systemd's own folders after ours.
        env.insert("SYSTEMD_UNIT_PATH", unidades + ":");
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.setWorkingDirectory(raiz.path());
        // The timer and the service are verified together for one instance, which makes systemd
        // read the template units along with that instance's drop-ins.
        p.start(analisa, {"verify", "--man=no", instancia + ".timer", instancia + ".service"});
        ASSERT_TRUE(p.waitForFinished(60000));
        const QString saida = QString::fromUtf8(p.readAll());
        EXPECT_EQ(p.exitCode(), 0) << saida.toStdString();
        // Warnings too (a bad calendar or key is only warned about).
        EXPECT_FALSE(saida.contains("quadrel-exportar")) << saida.toStdString();

        // The calendar written is the entry's day and hour.
        p.start(analisa, {"calendar", QString("*-*-%1 %2:00")
                                          .arg(e.dia, 2, 10, QLatin1Char('0'))
                                          .arg(e.hora.toString("HH:mm"))});
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0);
        // The timer's drop-in is the second file for both kinds of entry. The empty OnCalendar=
        // comes first because systemd adds up the values of this key: without it the packaged
        // timer's schedule would stay beside the entry's. Day 5 at 07:30 is written as *-*-05
        // 07:30:00.
        const QString timer = arquivos[1].conteudo;
        EXPECT_TRUE(timer.contains(QString("OnCalendar=\nOnCalendar=*-*-%1 %2:00\n")
                                       .arg(e.dia, 2, 10, QLatin1Char('0'))
                                       .arg(e.hora.toString("HH:mm"))))
            << timer.toStdString();
    }
    // The folder as systemd's environment-file reader takes it back: quotes,
    // backslashes and $ escaped, nothing expanded.
    const auto conf = app::agendamento::ArquivosSystemd(maquina)[0];
    // With no root given, the path is the real one under /etc.
    EXPECT_EQ(conf.caminho, "/etc/quadrel/exportar/filial1.conf");
    EXPECT_TRUE(
        conf.conteudo.contains("PASTA=\"" + raiz.path() + "/saída com \\\"aspas\\\" e \\$HOME\"\n"))
        << conf.conteudo.toStdString();
    EXPECT_TRUE(conf.conteudo.contains("FILIAL=1\nCODIGO=123\n"));
#endif
}

// This machine runs no systemd (or the tests' entries are in use): the files
// and commands are given, ready to copy, and nothing is written.
TEST(Agendamento, WithoutSystemdTheCommandsAreGiven) {
#ifdef _WIN32
    GTEST_SKIP() << "systemd: Linux only";
#else
    // Set before Registra and Remove, since it is what makes them answer with text even on a
    // machine where systemd is running.
    qputenv("QUADREL_AGENDA", "/nao/usada");
    Entrada e = entrada(7, "42", "/srv/associação/loja 7");
    const auto r = app::agendamento::Registra(e, {});
    ASSERT_EQ(r.como, app::agendamento::Como::Manual) << r.texto.toStdString();
    EXPECT_FALSE(QFileInfo::exists("/etc/quadrel/exportar/filial7.conf"));
    for (const auto& a : app::agendamento::ArquivosSystemd(e)) {
        // The quotes around FIM stop the shell from expanding the $ and backslashes of the
        // content, so the pasted file equals the one that would be written. The content has to end
        // in a line break for the closing FIM to stand alone on its line.
        EXPECT_TRUE(r.texto.contains("cat > '" + a.caminho + "' <<'FIM'\n" + a.conteudo + "FIM\n"))
            << r.texto.toStdString();
    }
    // The reload comes first: systemd has to read the new drop-ins before the timer is started
    // with them.
    EXPECT_TRUE(
        r.texto.contains("systemctl daemon-reload\n"
                         "systemctl enable --now quadrel-exportar@filial7.timer\n"))
        << r.texto.toStdString();
    // This folder exists only while systemd is the running init, so the reason is looked for only
    // where it is absent.
    const QString motivo = QFileInfo("/run/systemd/system").isDir()
                               ? QString()
                               : QStringLiteral("O systemd não está em execução");
    EXPECT_TRUE(r.texto.contains(motivo));

    const auto fora = app::agendamento::Remove(e);
    ASSERT_EQ(fora.como, app::agendamento::Como::Manual);
    EXPECT_TRUE(fora.texto.contains("systemctl disable --now quadrel-exportar@filial7.timer\n"));
    EXPECT_TRUE(fora.texto.contains("rm -f '/etc/quadrel/exportar/filial7.conf'\n"));
    qunsetenv("QUADREL_AGENDA");
#endif
}

TEST(Agendamento, WindowsArgumentsQuotedAsTheyAreReadBack) {
    const struct {
        const char* argumento;
        const char* escrito;
    } casos[] = {
        {"C:\\Pasta", "C:\\Pasta"},
        {"C:\\Minha Pasta", "\"C:\\Minha Pasta\""},
        {"C:\\Minha Pasta\\", "\"C:\\Minha Pasta\\\\\""},
        {"\\\\servidor\\a b", "\"\\\\servidor\\a b\""},
        {"a\"b", "\"a\\\"b\""},
        {"a\\\"b", "\"a\\\\\\\"b\""},
        {"", "\"\""},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(app::agendamento::ArgumentoWindows(QString::fromUtf8(c.argumento)),
                  QString::fromUtf8(c.escrito))
            << c.argumento;
    }
}

// Each element's text by its path ("Task/Settings/StartWhenAvailable"); a
// repeated element's texts joined by "|".
QMap<QString, QString> campos(const QString& xml, QString* erro) {
    QMap<QString, QString> m;
    QXmlStreamReader r(xml);
    // The names of the open elements, outermost first; joined, they are the key of the one being
    // read.
    QStringList caminho;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            caminho << r.name().toString();
            const QString chave = caminho.join('/');
            // An element gets its key as soon as it opens, even if it has no text, so that
            // contains() and the count of months can see empty ones.
            m[chave] = m.contains(chave) ? m[chave] + "|" : QString();
        } else if (r.isEndElement()) {
            caminho.removeLast();
        } else if (r.isCharacters() && !r.isWhitespace()) {
            // Added and not assigned, because the reader may give one text in several pieces. The
            // indentation between elements is skipped.
            m[caminho.join('/')] += r.text().toString();
        }
    }
    // The loop also ends at the first error, so this is what tells a broken document from a
    // finished one.
    if (r.hasError()) {
        *erro = r.errorString();
    }
    return m;
}

// The folder has &, <, > and an accent, which the XML must escape and the reader gives back, and a
// final backslash, which must come out doubled inside the quotes of Arguments. StartBoundary says
// only from when and at what hour; the day comes from DaysOfMonth, so the first run here is on 5
// January.
TEST(Agendamento, TheTaskDefinitionFieldByField) {
    Entrada e = entrada(3, "000123", "D:\\Associação & Cia\\<março>\\");
    const QString programa = "C:\\Program Files\\Quadrel\\quadrel-cli.exe";
    const QDateTime agora(QDate(2026, 12, 18), QTime(9, 15));
    QString erro;
    auto m = campos(app::agendamento::XmlDaTarefa(e, programa, agora), &erro);
    ASSERT_TRUE(erro.isEmpty()) << erro.toStdString();
    const struct {
        const char* campo;
        QString valor;
    } esperados[] = {
        // 07:30 has passed today: from tomorrow at 07:30, the trigger's hour.
        {"Task/Triggers/CalendarTrigger/StartBoundary", "2026-12-19T07:30:00"},
        {"Task/Triggers/CalendarTrigger/Enabled", "true"},
        {"Task/Triggers/CalendarTrigger/ScheduleByMonth/DaysOfMonth/Day", "5"},
        {"Task/Principals/Principal/UserId", "S-1-5-18"},
        {"Task/Principals/Principal/RunLevel", "HighestAvailable"},
        {"Task/Settings/StartWhenAvailable", "true"},
        {"Task/Settings/MultipleInstancesPolicy", "IgnoreNew"},
        {"Task/Settings/DisallowStartIfOnBatteries", "false"},
        {"Task/Settings/StopIfGoingOnBatteries", "false"},
        {"Task/Settings/ExecutionTimeLimit", "PT6H"},
        {"Task/Settings/Enabled", "true"},
        {"Task/Actions/Exec/Command", programa},
        {"Task/Actions/Exec/Arguments",
         "--exportar --agendada --filial 3 --codigo 000123 --pasta \"D:\\Associação & "
         "Cia\\<março>\\\\\" --repeticoes 3 --intervalo 30"},
        {"Task/Actions/Exec/WorkingDirectory", "C:\\Program Files\\Quadrel"},
    };
    for (const auto& c : esperados) {
        // A path that is not in the map gives an empty text, and as no expected value is empty, a
        // missing element fails here too.
        EXPECT_EQ(m.value(QLatin1String(c.campo)), c.valor) << c.campo;
    }
    EXPECT_EQ(m.value("Task/Triggers/CalendarTrigger/ScheduleByMonth/Months"), QString());
    int meses = 0;
    // The months are elements without text, so they are counted by their keys. A month given twice
    // has one key and would leave the count short of 12.
    for (auto i = m.begin(); i != m.end(); ++i) {
        meses += i.key().startsWith("Task/Triggers/CalendarTrigger/ScheduleByMonth/Months/");
    }
    EXPECT_EQ(meses, 12);
    // The scheduler's own restart would repeat a run without data too.
    EXPECT_FALSE(m.contains("Task/Settings/RestartOnFailure"));
    EXPECT_FALSE(m.contains("Task/Principals/Principal/LogonType"));

    // The operator's: their account, only while logged on (no password kept);
    // before the hour, from today.
    e.maquina = false;
    e.conta = "PDV01\\maria";
    m = campos(
        app::agendamento::XmlDaTarefa(e, programa, QDateTime(QDate(2026, 12, 18), QTime(7, 0))),
        &erro);
    EXPECT_EQ(m.value("Task/Principals/Principal/UserId"), "PDV01\\maria");
    EXPECT_EQ(m.value("Task/Principals/Principal/LogonType"), "InteractiveToken");
    EXPECT_EQ(m.value("Task/Principals/Principal/RunLevel"), "LeastPrivilege");
    EXPECT_EQ(m.value("Task/Triggers/CalendarTrigger/StartBoundary"), "2026-12-18T07:30:00");
}

}  // namespace
