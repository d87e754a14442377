// The record of every run of the unattended export, its appends, --historico
// and --conferir, against the test server and the fixture.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <array>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cli/LinhaDeComando.h"
#include "db/Conexao.h"
#include "db/Consulta.h"
#include "export/Conferencia.h"
#include "export/Registro.h"
#include "sistema/interno/Marca.h"
#include "support/Arquivos.h"
#include "support/Hostis.h"
#include "support/TestDb.h"

// Drives the unattended export and its check, and compares exit codes, printed text, the files
// written and the CSV record with what is expected. The fixture Registro rebuilds the test
// database, writes the connection files and calls the command line inside the test process;
// programa() instead forks the built program, where time and peak memory have to be measured. The
// RegistroCsv tests need neither, and pass records through Linha and LeTexto in memory. Fixture
// tests share one record file per test, so an expected count of records depends on the runs before
// it. Those that break the database, the password or the folder do so just before the run under
// test.
extern char** environ;

namespace {

const std::string kDb = testdb::own("quadrel_registro_test");

// Replaces the whole file; the QFile closes and flushes as it goes out of scope, so the contents
// are on disk when this returns. A failed ASSERT leaves only this helper: the calling test goes
// on, marked as failed.
void escreve(const QString& nome, const QByteArray& conteudo) {
    QFile f(nome);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << nome.toStdString();
    f.write(conteudo);
}

// Computed here from the bytes on disk, as lower-case hex, so that the record's sums are compared
// with the files themselves and not with what the export reports.
QString sha256(const QString& nome) {
    return QString::fromLatin1(
        QCryptographicHash::hash(LeArquivo(nome), QCryptographicHash::Sha256).toHex());
}

// What one in-process run leaves: the exit code and the text sent to each of the two output
// streams.
struct Saida {
    int codigo;
    QString saida;
    QString erro;
};

// Each test gets a new database, new folders and a new record path. Runs within one test share all
// of them, so their records add up in the same file.
class Registro : public ::testing::Test {
  protected:
    void SetUp() override {
        testdb::recreateFarmacia(kDb);
        escreve(config.path() + "/sistema_zul.ini",
                QByteArray::fromStdString("[ip]\nlocal=" + testdb::host() + "\ndatabase=" + kDb +
                                          "\n"));
        senha(testdb::password());
        // SetUp creates neither "dados" nor "quadrel", so the first append of a test also has to
        // make the folders on the way to the file.
        arquivo = registros.path() + "/dados/quadrel/exportacoes.csv";
        // Set in this process because roda() runs the command line here. It stays set after the
        // test, which is why programa() filters the variable out of the environment it passes on.
        qputenv("QUADREL_REGISTRO", arquivo.toUtf8());
    }
    // Rewrites the whole password file, so a test can break the login by calling this with a wrong
    // password and mend it by calling it again with testdb::password().
    void senha(const std::string& s) {
        escreve(config.path() + "/sistema_zul.cnf",
                QByteArray::fromStdString("[client]\npassword=" + s + "\n" + testdb::portLine()));
        QFile::setPermissions(config.path() + "/sistema_zul.cnf",
                              QFile::ReadOwner | QFile::WriteOwner);
    }
    // Runs the command line in this process, with "quadrel" standing where the program's name
    // goes. The connection files are looked for in the config folder, so the machine's own
    // settings play no part.
    Saida roda(QStringList args) {
        args.prepend("quadrel");
        QString saida;
        QString erro;
        QTextStream out(&saida);
        QTextStream err(&erro);
        // The date handed in is fixed at 10 March 2013, near the fixture's sales. The record's
        // time does not come from it: EveryOutcomeOfTheUnattendedExport compares that with the
        // real clock.
        const int codigo =
            cli::linhadecomando::Executa(args, QDate(2013, 3, 10), {config.path() + "/"}, out, err);
        out.flush();
        err.flush();
        return {codigo, saida, erro};
    }
    // The argument replaces the default period, it does not add to it: exporta({"--mes",
    // "02/2013"}) passes no --de or --ate.
    Saida exporta(const QStringList& extra = {"--de", "01/01/2013", "--ate", "28/02/2013"}) {
        return roda(
            QStringList{"--exportar", "--filial", "1", "--codigo", "123", "--pasta", pasta.path()} +
            extra);
    }
    // Takes the same branch, code, folder and default period as exporta(), so a check straight
    // after an export compares like with like.
    Saida confere(const QStringList& extra = {"--de", "01/01/2013", "--ate", "28/02/2013"}) {
        return roda(
            QStringList{"--conferir", "--filial", "1", "--codigo", "123", "--pasta", pasta.path()} +
            extra);
    }
    // The 123 in both names is the --codigo that exporta() and confere() pass; change them
    // together.
    QString rs() const { return pasta.path() + "/RS123.txt"; }
    QString rc() const { return pasta.path() + "/RC123.txt"; }

    QTemporaryDir config;
    QTemporaryDir pasta;
    // Kept apart from the export's folder, so that a listing of pasta shows the exported files
    // alone and a broken record folder does not disturb them.
    QTemporaryDir registros;
    QString arquivo;
};

// One record per run, whatever it ends with; the run's exit code stands.
TEST_F(Registro, EveryOutcomeOfTheUnattendedExport) {
    // The lock is held by a connection of the test's own, so that the export's connection has to
    // wait for it. Table locks belong to the session that took them, so UNLOCK TABLES must go
    // through this same connection.
    db::Connection trava;
    testdb::configure(trava, kDb);
    db::Query q(trava);
    // Each row prepares its trouble in antes, then exports with argumentos. The rows run in order
    // against one folder and one record file. A mensagem is the start of the expected text, as the
    // rest comes from the server or the system; an empty one requires an empty message.
    const struct {
        const char* caso;
        std::function<void()> antes;
        QStringList argumentos;
        int codigo;
        exportacao::registro::Desfecho desfecho;
        QString mensagem;
    } casos[] = {
        {"written",
         [] {},
         {"--de", "01/01/2013", "--ate", "28/02/2013"},
         0,
         exportacao::registro::Desfecho::Gravado,
         ""},
        {"no data",
         [] {},
         {"--de", "01/01/2000", "--ate", "01/01/2000"},
         1,
         exportacao::registro::Desfecho::SemDados,
         ""},
        {"stopped by the time limit",
         [&] {
             // The export's read of fornece waits on this lock until its limit ends it: 0.01
             // minute is 0.6 seconds.
             q.setSql("LOCK TABLES fornece WRITE");
             q.execute();
         },
         {"--mes", "02/2013", "--tempo-limite", "0.01"},
         3,
         exportacao::registro::Desfecho::Parado,
         "Tempo limite de 0.01 minuto(s) esgotado"},
        {"database error",
         [&] { senha("senha-errada"); },
         {"--mes", "02/2013"},
         3,
         exportacao::registro::Desfecho::Erro,
         "Access denied"},
        {"file error",
         [&] {
             // The first row left a real RC123.txt, and mkdir fails on a name already taken, so
             // the file goes first. The folder then stays in its place for good: a row that has to
             // write the pair cannot come after this one.
             QFile::remove(rc());
             QDir(pasta.path()).mkdir("RC123.txt");
         },
         {"--mes", "02/2013"},
         4,
         exportacao::registro::Desfecho::Erro,
         "Não foi possível gravar o arquivo"},
    };
    // Runs so far. The record file is never emptied between rows, so after each run it must hold
    // exactly one record more.
    std::size_t n = 0;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        c.antes();
        const Saida s = exporta(c.argumentos);
        // The lock and the password are put right after every row, whichever it was, so a row's
        // trouble cannot reach the next one. UNLOCK TABLES does nothing when no lock is held.
        q.setSql("UNLOCK TABLES");
        q.execute();
        senha(testdb::password());
        EXPECT_EQ(s.codigo, c.codigo) << s.erro.toStdString();
        const auto lidos = exportacao::registro::Le(arquivo);
        // Fatal on purpose: back() below is this run's record only if the count is right, and on
        // an empty list it would be undefined.
        ASSERT_EQ(lidos.size(), ++n);
        const exportacao::registro::Registro& r = lidos.back();
        EXPECT_EQ(r.desfecho, c.desfecho);
        EXPECT_TRUE(c.mensagem.isEmpty() ? r.mensagem.isEmpty() : r.mensagem.startsWith(c.mensagem))
            << r.mensagem.toStdString();
        EXPECT_EQ(r.filial, 1);
        EXPECT_EQ(r.codigo, "123");
        EXPECT_EQ(r.origem, exportacao::registro::kLinhaDeComando);
        // Nobody is logged in to an unattended run, so the operator stays empty while the system
        // account is filled in.
        EXPECT_EQ(r.operador, "");
        EXPECT_FALSE(r.conta.isEmpty());
        EXPECT_EQ(r.versao, QUADREL_VERSAO);
        // Two minutes either way leave room for a slow machine and still catch a wrong zone or the
        // fixed date given to the command line.
        EXPECT_LE(std::abs(r.quando.secsTo(QDateTime::currentDateTime())), 120)
            << r.quando.toString(Qt::ISODate).toStdString();
        // The folder is recorded with a closing slash, though --pasta was given without one.
        EXPECT_EQ(r.pasta, pasta.path() + "/");
        // Only a run that wrote the pair has sums and line counts to compare. They are taken from
        // the files at once, before a later row changes them.
        if (c.desfecho == exportacao::registro::Desfecho::Gravado) {
            EXPECT_EQ(r.inicio, QDate(2013, 1, 1));
            EXPECT_EQ(r.fim, QDate(2013, 2, 28));
            EXPECT_EQ(r.sha256RS, sha256(rs()));
            EXPECT_EQ(r.sha256RC, sha256(rc()));
            EXPECT_EQ(r.linhasRS, LeArquivo(rs()).count("\r\n"));
            EXPECT_EQ(r.linhasRC, LeArquivo(rc()).count("\r\n"));
        }
    }
    // From here the raw bytes are checked, since reading through Le would hide a wrong header,
    // mark or line end.
    const QByteArray tudo = LeArquivo(arquivo);
    EXPECT_TRUE(
        tudo.startsWith("\xEF\xBB\xBF"
                        "data;fuso;conta;operador;origem;filial;de;ate;codigo;pasta;"
                        "resultado;mensagem;linhas_rs;sha256_rs;linhas_rc;sha256_rc;"
                        "versao\r\n"))
        << tudo.left(200).toStdString();
    // One line for the header and one per run: 5 rows give 6 line ends. A message with a raw line
    // break in it would raise the count.
    EXPECT_EQ(tudo.count("\r\n"), static_cast<qsizetype>(n + 1));
    // Neither the right password nor the wrong one may reach the record, not even through the
    // server's own error message.
    EXPECT_FALSE(tudo.contains(QByteArray::fromStdString(testdb::password())));
    EXPECT_FALSE(tudo.contains("senha-errada"));
    // dd/mm/aaaa hh:mm:ss, then the offset, for a spreadsheet.
    const QList<QByteArray> campos = tudo.split('\n')[1].split(';');
    EXPECT_EQ(QDateTime::fromString(QString::fromUtf8(campos[0]), "dd/MM/yyyy HH:mm:ss").isValid(),
              true)
        << campos[0].toStdString();
    EXPECT_TRUE(campos[1].startsWith("UTC")) << campos[1].toStdString();

    // --historico: the same records, oldest first, by branch.
    const Saida h = roda({"--historico"});
    ASSERT_EQ(h.codigo, 0) << h.erro.toStdString();
    const QStringList linhas = h.saida.split('\n', Qt::SkipEmptyParts);
    // The header plus one line per run, so no message may break its line here either.
    ASSERT_EQ(linhas.size(), static_cast<qsizetype>(n + 1));
    EXPECT_EQ(linhas[0], exportacao::registro::Colunas().join('\t'));
    // Counting from 0, column 10 is "resultado": data, fuso, conta, operador, origem, filial, de,
    // ate, codigo and pasta are 0 to 9. The first run was written and the last was the file error.
    EXPECT_EQ(linhas[1].split('\t')[10], "gravado");
    EXPECT_EQ(linhas.last().split('\t')[10], "erro");
    EXPECT_EQ(linhas[1].split('\t').size(), exportacao::registro::Colunas().size());
    // Branch 2 has no runs, so a filter that works leaves the header as the only line.
    EXPECT_EQ(roda({"--historico", "--filial", "2"}).saida.count('\n'), 1);
}

// Two processes appending at once: every record whole, on a line of its own.
// A folder, an account or a server's message that starts like a formula is
// kept as text in a spreadsheet (an apostrophe before it) and read back as
// it was.
TEST(RegistroCsv, FieldsThatLookLikeFormulasStayText) {
    // A value starting with =, +, - or @ gets an apostrophe. One that already starts with '= gets
    // a second, or reading it back would strip its own; 'texto needs none, as no formula sign
    // follows its apostrophe. The first row also shows the order of the steps: apostrophe first,
    // then the CSV quoting, with inner quotes doubled.
    const struct {
        QString valor;
        QByteArray escrito;
    } cases[] = {
        {"=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
        {"+55 11", "'+55 11"},
        {"-1", "'-1"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"'=já com apóstrofo", "''=já com apóstrofo"},
        {"'texto", "'texto"},
        {"/srv/associacao", "/srv/associacao"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.valor.toStdString());
        exportacao::registro::Registro r;
        r.quando = QDateTime(QDate(2026, 12, 17), QTime(6, 30));
        r.inicio = QDate(2026, 11, 1);
        r.fim = QDate(2026, 11, 30);
        r.desfecho = exportacao::registro::Desfecho::Erro;
        r.versao = QStringLiteral("1.2");
        // The value goes into three fields, as a guard put on or taken off in just one of them
        // would go unnoticed with a single field.
        r.pasta = c.valor;
        r.mensagem = c.valor;
        r.conta = c.valor;
        const QByteArray linha = exportacao::registro::Linha(r);
        // The account, the third field, before any ";" of the later ones.
        EXPECT_TRUE(linha.contains(";" + c.escrito + ";")) << linha.toStdString();
        // The line is read without a header before it, so LeTexto must not count on one.
        const auto lidos = exportacao::registro::LeTexto(linha);
        ASSERT_EQ(lidos.size(), 1U);
        EXPECT_EQ(lidos[0].pasta, c.valor);
        EXPECT_EQ(lidos[0].mensagem, c.valor);
        EXPECT_EQ(lidos[0].conta, c.valor);
    }
}

// Every text a record holds reads back exactly, from a line that holds no
// control character: a folder named with a newline and one literally named
// "\n" stay two folders.
TEST(RegistroCsv, EveryTextReadsBackExactly) {
    // Chosen for the ways escaping goes wrong: backslashes alone and at the end, a real newline
    // beside a literal \n, text that already looks like an escape (\x41 must not come back as A),
    // control characters, the Unicode line separators, characters outside Latin-1, and one value
    // needing apostrophe, escape and quotes at once.
    const QString casos[] = {
        "C:\\Users\\loja\\RS",
        "/srv/com\nquebra",
        "/srv/com\\nbarra",
        "\\",
        "fim\\",
        "\\x41 e \\u2028 escritos à mão",
        "\x1b[31mvermelho\x1b[0m",
        "tab\tcr\rdel\x7f",
        QString("C1 ") + QChar(0x85) + QChar(0x9b) + " e " + QChar(0x2028) + QChar(0x2029),
        "Farmácia São João — ñ ü 日本 \U0001F48A",
        "=\\cmd;\"aspas\"",
        "",
    };
    for (const QString& c : casos) {
        SCOPED_TRACE(exportacao::registro::Escapado(c).toStdString());
        exportacao::registro::Registro r;
        r.quando = QDateTime(QDate(2026, 12, 17), QTime(6, 30, 15));
        r.inicio = QDate(2026, 11, 1);
        r.fim = QDate(2026, 11, 30);
        r.desfecho = exportacao::registro::Desfecho::Erro;
        r.versao = QStringLiteral("1.2");
        // All six text fields hold the same value, so one that skips the escaping on either side
        // shows up in the comparison of Campos below.
        r.conta = r.operador = r.origem = r.codigo = r.pasta = r.mensagem = c;
        const QByteArray linha = exportacao::registro::Linha(r);
        ASSERT_TRUE(linha.endsWith("\r\n"));
        // The closing CR LF is cut off first, being the only control characters a line may hold.
        const QString texto = QString::fromUtf8(linha.chopped(2));
        for (const QChar ch : texto) {
            // Refuses the controls below 0x20, DEL and the C1 range up to 0x9F, and the separators
            // U+2028 and U+2029. Accented letters start above 0xA0 and pass, as do the two
            // surrogates that make up the emoji.
            EXPECT_FALSE(ch.unicode() < 0x20 || (ch.unicode() >= 0x7F && ch.unicode() < 0xA0) ||
                         ch.unicode() == 0x2028 || ch.unicode() == 0x2029)
                << "U+" << std::hex << static_cast<unsigned>(ch.unicode());
        }
        const auto lidos = exportacao::registro::LeTexto(linha);
        ASSERT_EQ(lidos.size(), 1U);
        // Compares the records field by field in text form, which also covers the dates, the
        // outcome and the version.
        EXPECT_EQ(exportacao::registro::Campos(lidos[0]), exportacao::registro::Campos(r));
        EXPECT_EQ(lidos[0].pasta, c);
    }
    exportacao::registro::Registro quebra;
    quebra.quando = QDateTime(QDate(2026, 12, 17), QTime(6, 30));
    quebra.inicio = quebra.fim = QDate(2026, 11, 1);
    quebra.versao = "1.2";
    exportacao::registro::Registro barra = quebra;
    quebra.pasta = "/srv/a\nb";
    barra.pasta = "/srv/a\\nb";
    // The two records differ in the folder alone, so equal lines would mean that a newline and a
    // literal \n had become the same text.
    EXPECT_NE(exportacao::registro::Linha(quebra), exportacao::registro::Linha(barra));
    EXPECT_EQ(exportacao::registro::LeTexto(exportacao::registro::Linha(barra))[0].pasta,
              barra.pasta);
}

// Lines of the earlier format (the time without seconds) are read as they
// stand, backslashes and all; a line of today's format with an escape the
// writer never makes is no record.
TEST(RegistroCsv, EarlierLinesReadAsTheyStand) {
    const QByteArray antigas =
        "17/12/2025 06:30;UTC-03:00;loja;;janela;1;01/11/2025;30/11/2025;123;"
        "C:\\xml\\novo\\;erro;a\\nb;;;;;1.1\r\n"
        "17/12/2025 06:31:00;UTC-03:00;loja;;janela;1;01/11/2025;30/11/2025;123;"
        "C:\\xml;erro;;;;;;1.2\r\n"
        "17/12/2025 06:32:00;UTC-03:00;loja;;janela;1;01/11/2025;30/11/2025;123;"
        "C:\\\\xml\\\\novo;erro;a\\nb;;;;;1.2\r\n";
    const auto lidos = exportacao::registro::LeTexto(antigas);
    // Two of three: the bad line is skipped, and the good one after it is still read.
    ASSERT_EQ(lidos.size(), 2U);
    EXPECT_EQ(lidos[0].pasta, "C:\\xml\\novo\\");
    EXPECT_EQ(lidos[0].mensagem, "a\\nb");
    EXPECT_EQ(lidos[0].quando, QDateTime(QDate(2025, 12, 17), QTime(6, 30), QTimeZone(-3 * 3600)));
    EXPECT_EQ(lidos[1].pasta, "C:\\xml\\novo");
    // The same four characters a\nb as in the first line, now read as a newline: the form of the
    // time decides how the rest is read.
    EXPECT_EQ(lidos[1].mensagem, "a\nb");
}

// A record reads back as the instant it was written, with its offset,
// whatever the reading machine's zone (also run under America/Sao_Paulo): a
// local time that zone skips (its summer time began at midnight on
// 4 November 2018) included.
TEST(RegistroCsv, TheSameInstantInAnyZone) {
    // Besides the skipped midnight in São Paulo, 02:30 on 8 March 2026 falls in the hour that US
    // Eastern time skips. Half-hour offsets on both sides of UTC catch a sign applied to the hours
    // but not to the minutes: -(9 * 3600 + 1800) is -34200 seconds, or UTC-09:30.
    const struct {
        QDate dia;
        QTime hora;
        int offset;  // seconds east of UTC
    } casos[] = {
        {QDate(2018, 11, 4), QTime(0, 30, 5), -3 * 3600},
        {QDate(2026, 12, 17), QTime(23, 59, 59), -3 * 3600},
        {QDate(2026, 3, 8), QTime(2, 30), -5 * 3600},
        {QDate(2026, 6, 1), QTime(0, 0), -(9 * 3600 + 1800)},
        {QDate(2026, 6, 1), QTime(12, 0), 0},
        {QDate(2026, 1, 1), QTime(0, 15), 5 * 3600 + 1800},
    };
    for (const auto& c : casos) {
        exportacao::registro::Registro r;
        // A fixed offset has no summer time, so the record's own instant is well defined even when
        // the machine's zone skips that local time.
        r.quando = QDateTime(c.dia, c.hora, QTimeZone(c.offset));
        SCOPED_TRACE(r.quando.toString(Qt::ISODateWithMs).toStdString());
        r.inicio = r.fim = QDate(2026, 11, 1);
        r.versao = "1.2";
        const auto lidos = exportacao::registro::LeTexto(exportacao::registro::Linha(r));
        ASSERT_EQ(lidos.size(), 1U);
        // Both checks are needed: a time converted to the reader's zone keeps the instant but
        // loses the offset, and one read as local time can have the right digits at the wrong
        // instant.
        EXPECT_EQ(lidos[0].quando.toMSecsSinceEpoch(), r.quando.toMSecsSinceEpoch());
        EXPECT_EQ(lidos[0].quando.offsetFromUtc(), c.offset);
    }
    // Now, in the machine's own zone, to the second.
    exportacao::registro::Registro agora;
    agora.quando = QDateTime::currentDateTime();
    agora.inicio = agora.fim = QDate(2026, 11, 1);
    agora.versao = "1.2";
    const auto lidos = exportacao::registro::LeTexto(exportacao::registro::Linha(agora));
    ASSERT_EQ(lidos.size(), 1U);
    // The record keeps whole seconds, so up to 999 ms are lost: 10:15:30.742 reads back as
    // 10:15:30.000, 742 ms off.
    EXPECT_LE(std::abs(lidos[0].quando.msecsTo(agora.quando)), 999);
    EXPECT_EQ(lidos[0].quando.offsetFromUtc(), agora.quando.offsetFromUtc());
}

// The program itself, as cron or a technician runs it.
struct Rodada {
    // Stays -1 if the fork fails. Otherwise it is the program's exit code, 127 if it could not be
    // started, or 128 plus the number of the signal that ended it.
    int codigo = -1;
    QString saida;
    QString erro;
    double segundos = 0;
    long picoKiB = 0;  // the program's peak resident memory
};

// Runs the built program under the QUADREL_PICO helper and waits for it. The helper gets a file
// name for the peak memory, then the program and its arguments; that file and the two output files
// are read back from a temporary folder that goes when this returns.
Rodada programa(const QStringList& argumentos, const QString& registro) {
    QTemporaryDir dir;
    const QByteArray saida = QFile::encodeName(dir.path() + "/saida");
    const QByteArray erro = QFile::encodeName(dir.path() + "/erro");
    const QByteArray pico = QFile::encodeName(dir.path() + "/pico");
    std::vector<QByteArray> args{QUADREL_PICO, pico, QUADREL_PROGRAMA};
    for (const QString& a : argumentos) {
        args.push_back(a.toUtf8());
    }
    // argv only points into the arrays in args, so args must be complete before this and stay
    // unchanged until execve. envp depends on env in the same way.
    std::vector<char*> argv;
    for (QByteArray& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    std::vector<QByteArray> env{"QUADREL_REGISTRO=" + QFile::encodeName(registro),
                                "QT_QPA_PLATFORM=offscreen"};
    for (char** e = environ; *e != nullptr; ++e) {
        // An inherited QUADREL_REGISTRO, such as the one the fixture sets, is left out. With two
        // entries of one name, which of them the program sees would be a matter of chance.
        if (!QByteArray(*e).startsWith("QUADREL_REGISTRO=")) {
            env.emplace_back(*e);
        }
    }
    std::vector<char*> envp;
    for (QByteArray& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    // The steady clock, as a change of the system's time must not alter the measured seconds or
    // the 30-second cut-off.
    const auto inicio = std::chrono::steady_clock::now();
    // Everything that allocates memory is done before the fork. The child makes only plain system
    // calls until execve, since another thread of the test process could have held the allocator's
    // lock at that moment.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // A group of its own: a hang is ended with the program itself.
        ::setpgid(0, 0);
        // Output goes to files and not to pipes: nobody reads while the program runs, and a full
        // pipe would block it and look like a hang.
        const int o = ::open(saida.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = ::open(erro.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(o, 1);
        ::dup2(e, 2);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    Rodada r;
    if (pid < 0) {
        return r;
    }
    int status = 0;
    // A hang is ended here rather than by the suite's own limit.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        // The negative pid kills the whole group, so the helper and the program under it both end.
        // The waitpid after it collects the status and leaves no zombie.
        if (std::chrono::steady_clock::now() - inicio > std::chrono::seconds(30)) {
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        // Polling every 5 ms adds about that much to the measured time, little beside the limits
        // of seconds that the tests compare it with.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    r.segundos = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
    // A program that ends by itself gives its own code; one killed after the 30 seconds gives 128
    // + 9 = 137, which no test expects.
    r.codigo = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.picoKiB = LeArquivo(dir.path() + "/pico").trimmed().toLong();
    r.saida = QString::fromUtf8(LeArquivo(dir.path() + "/saida"));
    r.erro = QString::fromUtf8(LeArquivo(dir.path() + "/erro"));
    return r;
}

// --conferir meets something other than a file where RS stands: exit 4
// naming it, well within the time limit, without reading it (the peak
// memory stays that of a check of a missing file).
TEST(ArquivosLidos, ConferirRefusesWhatIsNoFile) {
    QTemporaryDir pasta;
    QTemporaryDir registros;
    const QString rs = pasta.path() + "/RS123.txt";
    const QString registro = registros.path() + "/exportacoes.csv";
    // 0.05 minute is 3 seconds, the same bound that the elapsed time is held to below.
    const QStringList args{"--conferir", "--filial", "1",       "--codigo",       "123", "--pasta",
                           pasta.path(), "--mes",    "02/2013", "--tempo-limite", "0.05"};
    // The run with nothing at RS is the yardstick: it starts the program and stops before reading
    // a file, so its peak is the cost of starting alone.
    const Rodada ausente = programa(args, registro);
    ASSERT_EQ(ausente.codigo, 4) << ausente.erro.toStdString();
    ASSERT_EQ(ausente.erro, QString("O arquivo %1 não existe.\n").arg(rs));
    // Indexed by the number of h.recusa, so the order here must follow the order of Recusa's
    // values.
    const QString mensagens[] = {
        "O arquivo %1 é uma ligação simbólica: só um arquivo comum é conferido.\n",
        "O arquivo %1 não é um arquivo comum (é uma pasta, um FIFO ou um dispositivo).\n",
        "O arquivo %1 passa de 64 MiB, mais do que um arquivo RS ou RC chega a ter.\n",
    };
    for (const Hostil& h : Hostis(exportacao::conferencia::kMaiorArquivo)) {
        SCOPED_TRACE(h.caso);
        ASSERT_TRUE(h.faz(rs));
        const Rodada r = programa(args, registro);
        EXPECT_EQ(r.codigo, 4) << r.erro.toStdString();
        EXPECT_EQ(r.erro, mensagens[static_cast<int>(h.recusa)].arg(rs));
        EXPECT_EQ(r.saida, "");
        EXPECT_LT(r.segundos, 3.0);  // the time limit
        // The 24 MiB allowance covers the variation between runs and is well under the 64 MiB
        // limit, so reading an oversized file whole would go past it.
        EXPECT_LT(r.picoKiB, ausente.picoKiB + 24 * 1024) << ausente.picoKiB;
        // remove() clears a file, a link or a FIFO, and removeRecursively() a folder. Both are
        // tried because the kind changes with each case, and the next one needs the name free.
        QFile::remove(rs);
        QDir(rs).removeRecursively();
    }
    EXPECT_FALSE(QFile::exists(registro));  // a check is never recorded
}

// The record's reader meets something other than a file: --historico ends
// with exit 4 naming it, at once; the window's dialog says the same.
TEST(ArquivosLidos, RecordThatIsNoFile) {
    QTemporaryDir registros;
    const QString registro = registros.path() + "/exportacoes.csv";
    // A record that does not exist yet is no error: --historico ends with 0. This run also gives
    // the peak memory that the others are compared with.
    const Rodada vazio = programa({"--historico"}, registro);
    ASSERT_EQ(vazio.codigo, 0) << vazio.erro.toStdString();
    // Again in the order of Recusa's values. The last is empty because an oversized record is not
    // refused, unlike an oversized RS: it is read from its newest part.
    const QString mensagens[] = {
        "O registro %1 é uma ligação simbólica, não um arquivo comum: não foi lido.",
        "O registro %1 não é um arquivo comum (é uma pasta, um FIFO ou um dispositivo): não "
        "foi lido.",
        "",
    };
    auto hostis = Hostis(exportacao::registro::kMaiorLido);
    // The device itself is given as the path, with no function to create it. A null faz marks the
    // case, and both the creation and the clean-up below depend on that.
    hostis.push_back({"/dev/zero itself", nullptr, Recusa::NaoComum});
    for (const Hostil& h : hostis) {
        SCOPED_TRACE(h.caso);
        const QString caminho = h.faz ? registro : QString("/dev/zero");
        if (h.faz) {
            ASSERT_TRUE(h.faz(caminho));
        }
        const QString& mensagem = mensagens[static_cast<int>(h.recusa)];
        const QString esperada = mensagem.isEmpty() ? mensagem : mensagem.arg(caminho);
        QString erro;
        // The oversized file gives an empty list too, but with no error text, since it holds no
        // records.
        EXPECT_TRUE(exportacao::registro::Le(caminho, &erro).empty());
        EXPECT_EQ(erro, esperada);
        const Rodada r = programa({"--historico"}, caminho);
        EXPECT_EQ(r.codigo, esperada.isEmpty() ? 0 : 4) << r.erro.toStdString();
        EXPECT_EQ(r.erro, esperada.isEmpty() ? QString() : esperada + "\n");
        EXPECT_LT(r.segundos, 5.0);
        // The oversized one: only its newest part is read.
        EXPECT_LT(r.picoKiB, vazio.picoKiB + 24 * 1024) << vazio.picoKiB;
        // The writer refuses it too, saying what it is.
        exportacao::registro::Registro novo;
        novo.quando = QDateTime::currentDateTime();
        novo.inicio = novo.fim = QDate(2026, 11, 1);
        novo.versao = "1.2";
        // The writer is not tried on the oversized file, because it does append there, as
        // RecordPastItsCapKeepsTheNewest shows.
        if (h.recusa != Recusa::Grande) {
            const QString falhou = exportacao::registro::Anota(novo, caminho);
            EXPECT_TRUE(falhou.startsWith("Não foi possível registrar a exportação em " + caminho +
                                          ": o registro "))
                << falhou.toStdString();
        }
        // Without this test the clean-up would try to delete /dev/zero, and as root it would
        // succeed.
        if (h.faz) {
            QFile::remove(caminho);
            QDir(caminho).removeRecursively();
        }
    }
}

// Past its cap the record keeps its newest runs: the oldest are what is left out.
TEST(ArquivosLidos, RecordPastItsCapKeepsTheNewest) {
    QTemporaryDir registros;
    const QString registro = registros.path() + "/exportacoes.csv";
    exportacao::registro::Registro r;
    r.quando = QDateTime::currentDateTime();
    r.inicio = r.fim = QDate(2026, 11, 1);
    r.versao = "1.2";
    r.filial = 1;
    // Anota returns an empty string on success and the reason otherwise.
    ASSERT_EQ(exportacao::registro::Anota(r, registro), QString());
    {
        QFile f(registro);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // Growing the file by 4096 bytes past the cap pushes the header and branch 1's record out
        // of the newest kMaiorLido bytes. The filler has no line end, so the next append also has
        // to begin on a line of its own.
        ASSERT_TRUE(f.resize(exportacao::registro::kMaiorLido + 4096));
    }
    for (const std::int64_t filial : {2, 3}) {
        r.filial = filial;
        ASSERT_EQ(exportacao::registro::Anota(r, registro), QString());
    }
    QString erro;
    const auto lidos = exportacao::registro::Le(registro, &erro);
    EXPECT_EQ(erro, QString());
    // Branches 2 and 3 were added after the filler and lie inside the part that is read; branch 1
    // is left out without an error.
    ASSERT_EQ(lidos.size(), 2U);
    EXPECT_EQ(lidos[0].filial, 2);
    EXPECT_EQ(lidos[1].filial, 3);
}

TEST_F(Registro, ConcurrentAppendsNeverInterleave) {
    constexpr int kProcessos = 2;
    constexpr int kCada = 200;
    std::vector<pid_t> filhos;
    for (int p = 0; p < kProcessos; ++p) {
        // The children append through separate processes, so nothing inside one process can keep
        // them in turn. Each leaves by _exit: a normal return would run the rest of the test twice
        // and delete the temporary folders under the other process.
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            exportacao::registro::Registro r;
            r.quando = QDateTime::currentDateTime();
            // Branch and letter go together, 1 with "a" and 2 with "b", so the reader can tell
            // from the branch what the whole message must be.
            r.filial = p + 1;
            r.inicio = r.fim = QDate(2013, 1, 1);
            r.desfecho = exportacao::registro::Desfecho::Erro;
            // Long enough that a torn write would show.
            r.mensagem = QString(3000, QChar('a' + p));
            r.versao = "teste";
            int falhas = 0;
            for (int i = 0; i < kCada; ++i) {
                // A failed append is counted and the loop goes on; the child then reports through
                // its exit code, as its own test failures would not reach the parent.
                falhas += exportacao::registro::Anota(r, arquivo).isEmpty() ? 0 : 1;
            }
            ::_exit(falhas == 0 ? 0 : 1);
        }
        filhos.push_back(pid);
    }
    for (const pid_t pid : filhos) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const auto lidos = exportacao::registro::Le(arquivo);
    // 2 processes times 200 appends: 400 records, none lost or merged.
    ASSERT_EQ(lidos.size(), static_cast<std::size_t>(kProcessos * kCada));
    for (const auto& r : lidos) {
        EXPECT_EQ(r.mensagem, QString(3000, QChar('a' + static_cast<int>(r.filial) - 1)));
    }
    // Both processes may find the file missing at the start, yet only one may write the mark that
    // opens it.
    EXPECT_EQ(LeArquivo(arquivo).count("\xEF\xBB\xBF"), 1);
}

// A torn last line (a power cut) is left out, and the next record is whole.
TEST_F(Registro, TornLastLineThenANewRecord) {
    ASSERT_EQ(exporta().codigo, 0);
    QFile f(arquivo);
    ASSERT_TRUE(f.open(QIODevice::Append));
    // Stops inside the outcome, with no line end, as a write cut off halfway would.
    f.write(
        "17/12/2026 10:00;UTC-03:00;contabil;;linha de "
        "comando;1;01/01/2013;28/02/2013;123;/x;grav");
    f.close();
    // Only the export's record is read; the torn line counts neither as a record nor as an error
    // that hides the good one.
    ASSERT_EQ(exportacao::registro::Le(arquivo).size(), 1U);
    // A run with no data also leaves a record. That record must not be joined to the torn text, or
    // both would be lost to the reader.
    ASSERT_EQ(exporta({"--de", "01/01/2000", "--ate", "01/01/2000"}).codigo, 1);
    const auto lidos = exportacao::registro::Le(arquivo);
    ASSERT_EQ(lidos.size(), 2U);
    EXPECT_EQ(lidos[0].desfecho, exportacao::registro::Desfecho::Gravado);
    EXPECT_EQ(lidos[1].desfecho, exportacao::registro::Desfecho::SemDados);
    EXPECT_TRUE(LeArquivo(arquivo).endsWith("\r\n"));
}

// A record that cannot be written: the export still succeeds and says why.
TEST_F(Registro, UnwritableRecordFolderKeepsTheSuccess) {
    if (::geteuid() == 0) {
        // root writes anywhere: a file stands where the folder should be.
        escreve(registros.path() + "/dados", "não é pasta");
    } else {
        ASSERT_TRUE(QDir(registros.path()).mkdir("dados"));
        // Mode 0500 lets the folder be entered and listed but not written to, so "quadrel" cannot
        // be made in it.
        ASSERT_EQ(::chmod((registros.path() + "/dados").toUtf8().constData(), 0500), 0);
    }
    const Saida s = exporta();
    EXPECT_EQ(s.codigo, 0) << s.erro.toStdString();
    // The success message comes first and the warning after it, both on the error stream, and the
    // exit code stays 0.
    EXPECT_TRUE(s.erro.startsWith("Arquivos gerados com sucesso!!!\n")) << s.erro.toStdString();
    EXPECT_TRUE(s.erro.contains("Não foi possível registrar a exportação em " + arquivo + ": "))
        << s.erro.toStdString();
    EXPECT_EQ(LeArquivo(rs()).count("\r\n"), 6);
}

// What an interrupted save leaves: RS already renamed into place, RC's new
// contents under its hidden name, the marker naming both.
void saveInterrompido(const QString& pasta) {
    namespace marca = sistema::marca;
    // The hidden names are drawn by Sorteia, so the same items must serve for both the RC file
    // below and the marker's text.
    const std::array<marca::Item, 2> itens{
        marca::Item{"RS123.txt", marca::Sorteia("RS123.txt", marca::kNovo), ""},
        marca::Item{"RC123.txt", marca::Sorteia("RC123.txt", marca::kNovo), ""}};
    // RS has no hidden file beside it: the rename that put the new contents here used it up. RC
    // still has its old contents, with the new ones waiting.
    escreve(pasta + "/RS123.txt", "rs novo\r\n");
    escreve(pasta + "/RC123.txt", "rc antigo\r\n");
    escreve(pasta + "/" + QString::fromStdString(itens[1].novo), "rc novo\r\n");
    escreve(pasta + "/" + marca::kMarca, QByteArray::fromStdString(marca::Texto(itens)));
}

// Every file of a folder with its contents.
QStringList conteudos(const QString& pasta) {
    QStringList out;
    for (const QString& n : ArquivosDe(pasta)) {
        out << n + ": " + QString::fromLatin1(LeArquivo(pasta + "/" + n));
    }
    return out;
}

// A run that finds no rows writes nothing, but the folder is put in order
// first; a check against the database only reads it.
TEST_F(Registro, NoDataRepairsTheFolderAndACheckLeavesItAsItIs) {
    saveInterrompido(pasta.path());
    // No rows and exit 1, yet the interrupted save is finished: RC takes its new contents, and the
    // hidden file and the marker are gone.
    const Saida semDados = exporta({"--de", "01/01/2000", "--ate", "01/01/2000"});
    EXPECT_EQ(semDados.codigo, 1) << semDados.erro.toStdString();
    EXPECT_EQ(conteudos(pasta.path()),
              (QStringList{"RC123.txt: rc novo\r\n", "RS123.txt: rs novo\r\n"}));

    saveInterrompido(pasta.path());
    const QStringList antes = conteudos(pasta.path());
    // RS, RC, the hidden new RC and the marker. The count makes sure that the listing includes
    // hidden files, without which the comparison below would prove little.
    ASSERT_EQ(antes.size(), 4);
    // The result is not looked at, as these contents are no real RS or RC lines; what matters is
    // that the folder stays as it was.
    confere();
    EXPECT_EQ(conteudos(pasta.path()), antes);
}

// --conferir against the fixture after the export: the database or the files
// changed in each way a pharmacy meets.
TEST_F(Registro, ConferirTable) {
    // Each row changes one side after a fresh export: sql the database, arquivos the files. A null
    // one is skipped, and an empty periodo means January and February 2013. Amounts show in cents
    // with leading zeros, so a price of 1.90 is 000000000190. Code 0 means the two sides agree, 5
    // that they differ.
    const struct {
        const char* caso;
        const char* sql;  // after the export
        std::function<void(const QString& rs, const QString& rc)> arquivos;
        QStringList periodo;
        int codigo;
        QStringList contem;
    } casos[] = {
        {"unchanged", nullptr, nullptr, {}, 0, {}},
        {"given by --mes", nullptr, nullptr, {"--mes", "01/2013"}, 0, {}},
        {"a sale added after the export",
         "INSERT INTO movment (produto_id, data_hora, quanti_uni, preco_unit, preco_cad, oper, "
         "apagado, cancelado, filial_id, fornece_id, valor_tot) VALUES (2, '2013-02-10 "
         "10:00:00', 1, 3.00, 3.00, 2, 'N', 'N', 1, 0, 3.00)",
         nullptr,
         {},
         5,
         {"0 linha(s) só no arquivo, 1 só no banco, 0 alterada(s)",
          "só no banco 022013 7890000000012"}},
        {"a sale cancelled after the export",
         "UPDATE movment SET cancelado = 'S' WHERE produto_id = 3 AND oper = 2",
         nullptr,
         {},
         5,
         {"1 linha(s) só no arquivo, 0 só no banco", "só no arquivo 012013 78912345678901"}},
        {"a supplier price changed",
         "UPDATE movment SET preco_unit = 1.90 WHERE produto_id = 1 AND data_hora = "
         "'2010-06-01 08:00:00'",
         nullptr,
         {},
         5,
         {"alterada 012013 7891234567895: menor preço de fornecedor 000000000210 no arquivo, "
          "000000000190 no banco",
          "2 alterada(s)", "RC123.txt: confere"}},
        {"an RC total changed",
         "UPDATE movment SET valor_tot = 40.00 WHERE produto_id = 1 AND oper = 1 AND "
         "data_hora = '2013-01-10 08:00:00'",
         nullptr,
         {},
         5,
         {"RS123.txt: confere", "alterada 12345678000190: total"}},
        {"a file edited by hand, in the layout",
         nullptr,
         [](const QString& rs, const QString&) {
             // One quantity goes from 3 to 9 with the digits' width kept, so the line is still in
             // the layout and is reported as changed, not as malformed.
             QByteArray d = LeArquivo(rs);
             d.replace(
                 "0120137891234567895"
                 "0000000003",
                 "0120137891234567895"
                 "0000000009");
             escreve(rs, d);
         },
         {},
         5,
         {"alterada 012013 7891234567895: quantidade 0000000009 no arquivo, 0000000003 no banco"}},
        {"a line with a terminal's escape sequences, shown in visible form",
         nullptr,
         [](const QString& rs, const QString&) {
             // The text before the zeros is 16 characters long, so 111 - 16 zeros fill the line to
             // its full width. It passes as a line of the layout and reaches the output, where ESC
             // and BEL must show as \x1b and \x07.
             QByteArray d = LeArquivo(rs);
             d += "012013\x1b[2J\x1b]0;x\x07" + QByteArray(111 - 16, '0') + "\r\n";
             escreve(rs, d);
         },
         {},
         5,
         {"só no arquivo 012013 \\x1b[2J\\x1b]0;x\\x07000\n"}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        // A new database and a new export for every row, so the two sides agree before the row
        // makes its change.
        testdb::recreateFarmacia(kDb);
        const QStringList periodo = c.periodo.isEmpty()
                                        ? QStringList{"--de", "01/01/2013", "--ate", "28/02/2013"}
                                        : c.periodo;
        ASSERT_EQ(exporta(periodo).codigo, 0);
        if (c.sql != nullptr) {
            testdb::run(kDb, c.sql);
        }
        if (c.arquivos) {
            c.arquivos(rs(), rc());
        }
        // Taken after the row's own edit, which the check must leave in place. The record is
        // counted after the export too, since the export has just added to it.
        const QByteArray depoisRS = LeArquivo(rs());
        const auto registrosAntes = exportacao::registro::Le(arquivo).size();
        const Saida s = confere(periodo);
        EXPECT_EQ(s.codigo, c.codigo) << s.erro.toStdString() << s.saida.toStdString();
        // The verdict goes to the error stream even when all is well; the differences themselves
        // go to the standard output.
        EXPECT_EQ(s.erro, c.codigo == 0 ? "Os arquivos conferem com o banco\n"
                                        : "Os arquivos diferem do banco\n");
        for (const QString& t : c.contem) {
            EXPECT_TRUE(s.saida.contains(t)) << t.toStdString() << "\n" << s.saida.toStdString();
        }
        EXPECT_FALSE(s.saida.contains(QChar(0x1b)) || s.saida.contains(QChar(0x07)));
        // Nothing of the pair touched, nothing recorded.
        EXPECT_EQ(LeArquivo(rs()), depoisRS);
        EXPECT_EQ(exportacao::registro::Le(arquivo).size(), registrosAntes);
        EXPECT_EQ(ArquivosDe(pasta.path()), (QStringList{"RC123.txt", "RS123.txt"}));
    }
}

// Files missing or not in the layout: exit 4 before the database is asked.
TEST_F(Registro, ConferirFilesMissingOrOutOfLayout) {
    ASSERT_EQ(exporta().codigo, 0);
    const QByteArray rsOriginal = LeArquivo(rs());
    const struct {
        const char* caso;
        std::function<void()> faz;
        QString mensagem;
    } casos[] = {
        {"RC missing", [&] { QFile::remove(rc()); },
         QString("O arquivo %1 não existe.\n").arg(rc())},
        {"a line cut short",
         [&] { escreve(rs(), rsOriginal.left(50) + "\r\n" + rsOriginal.mid(113)); },
         QString("O arquivo %1 não está no formato RS: linha 1 com menos de 111 caracteres.\n")
             .arg(rs())},
        {"LF line ends", [&] { escreve(rs(), QByteArray(rsOriginal).replace("\r\n", "\n")); },
         QString("O arquivo %1 não está no formato RS: linha 1 sem CR LF no fim.\n").arg(rs())},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        c.faz();
        const Saida s = confere();
        EXPECT_EQ(s.codigo, 4);
        EXPECT_EQ(s.erro, c.mensagem);
        EXPECT_EQ(s.saida, "");
    }
    // RS still has its LF line ends from the last row, so exit 2 also shows that the arguments are
    // checked before the files are read.
    const Saida semPeriodo =
        roda({"--conferir", "--filial", "1", "--codigo", "123", "--pasta", pasta.path()});
    EXPECT_EQ(semPeriodo.codigo, 2);
    EXPECT_EQ(semPeriodo.erro, "Falta o período: --de e --ate, ou --mes.\n");
}

// The time limit of an export holds for a check too: a held statement ends
// it with exit 3, the pair untouched.
TEST_F(Registro, ConferirHasTheTimeLimit) {
    ASSERT_EQ(exporta().codigo, 0);
    const QByteArray antes = LeArquivo(rs());
    db::Connection trava;
    testdb::configure(trava, kDb);
    db::Query q(trava);
    // Holds up the check's query just as it does an export's; without the lock the query could
    // finish inside the 0.6 seconds allowed.
    q.setSql("LOCK TABLES fornece WRITE");
    q.execute();
    const Saida s =
        confere({"--de", "01/01/2013", "--ate", "28/02/2013", "--tempo-limite", "0.01"});
    // Released before the results are compared, so the table is free again whatever they turn out
    // to be.
    q.setSql("UNLOCK TABLES");
    q.execute();
    EXPECT_EQ(s.codigo, 3) << s.erro.toStdString();
    EXPECT_TRUE(s.erro.startsWith("Tempo limite de 0.01 minuto(s) esgotado"))
        << s.erro.toStdString();
    EXPECT_EQ(LeArquivo(rs()), antes);
    // The single record is the export's: a check adds none, even when the time limit ends it.
    EXPECT_EQ(exportacao::registro::Le(arquivo).size(), 1U);
}

// More than 20 differences of a kind: 20 shown, all counted.
TEST_F(Registro, ConferirShowsTwentyOfEachAndCountsAll) {
    ASSERT_EQ(exporta().codigo, 0);
    QByteArray d = LeArquivo(rs());
    for (int i = 0; i < 30; ++i) {
        // 17 fixed characters and the two digits 10 to 39 make 19, and 92 more fill the line to
        // 111. The replace turns the last 20 of those, 72 to 91, into spaces. The changing digits
        // make 30 different products, so no two lines count as one.
        d += "02201399999999999" + QByteArray::number(10 + i) +
             QByteArray(111 - 19, '0').replace(72, 20, QByteArray(20, ' ')) + "\r\n";
    }
    escreve(rs(), d);
    const Saida s = confere();
    EXPECT_EQ(s.codigo, 5) << s.erro.toStdString();
    EXPECT_TRUE(s.saida.contains("30 linha(s) só no arquivo, 0 só no banco, 0 alterada(s)"))
        << s.saida.toStdString();
    // The summary counts all 30, the list stops at 20, and the closing line accounts for the other
    // 10.
    EXPECT_EQ(s.saida.count("só no arquivo 022013"), 20);
    EXPECT_TRUE(s.saida.contains("... e mais 10")) << s.saida.toStdString();
}

}  // namespace
