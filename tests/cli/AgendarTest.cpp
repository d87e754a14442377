// --agendar, --desagendar and --agendamentos with their exit codes (under
// Wine the tasks are registered, read back through the Task Scheduler's COM
// interface and removed), and what a scheduled export adds to --exportar:
// its mark in the record, its retries after a database failure only, and the
// same files said as such after the operator's export of the month.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <string>

#include "app/AvisoMensal.h"
#include "cli/LinhaDeComando.h"
#include "export/Registro.h"
#include "support/TestDb.h"
#ifdef _WIN32
#include "sistema/Agendador.h"
#endif

namespace {

const std::string kDb = "quadrel_agendar_test";

struct Saida {
    int codigo;
    QString saida;
    QString erro;
};

void escreve(const QString& nome, const QByteArray& conteudo) {
    QFile f(nome);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << nome.toStdString();
    f.write(conteudo);
}

class Agendar : public ::testing::Test {
  protected:
    void SetUp() override {
        qputenv("QUADREL_AGENDA", QDir::toNativeSeparators(agenda.path()).toUtf8());
        qputenv("QUADREL_REGISTRO", (registros.path() + "/exportacoes.csv").toUtf8());
        // Distinct branches per run of the suite would not help: each test
        // has its own entries and removes its tasks.
    }
    void TearDown() override {
        roda({"--desagendar", "--todas"});
        qunsetenv("QUADREL_AGENDA");
    }
    Saida roda(QStringList args, QDate hoje = QDate(2013, 3, 10)) {
        args.prepend("quadrel");
        QString saida;
        QString erro;
        QTextStream out(&saida);
        QTextStream err(&erro);
        const int codigo =
            cli::linhadecomando::Executa(args, hoje, {config.path() + "/"}, out, err);
        out.flush();
        err.flush();
        return {codigo, saida, erro};
    }
    QString nativa(const QString& p) const { return QDir::toNativeSeparators(p); }

    QTemporaryDir agenda;
    QTemporaryDir registros;
    QTemporaryDir config;
    QTemporaryDir pasta;
    QTemporaryDir outra;
};

#ifdef _WIN32
constexpr int kRegistrado = 0;
#else
// No systemd here (and never the machine's for the tests' entries): the
// entry is kept and the commands are given.
constexpr int kRegistrado = static_cast<int>(cli::linhadecomando::Saida::Manual);
#endif

TEST_F(Agendar, RefusedEntriesExitTwoAndKeepNothing) {
    const QString p = nativa(pasta.path());
    const struct {
        const char* caso;
        QStringList argumentos;
        const char* mensagem;
    } casos[] = {
        {"day 29", {"--dia", "29"}, "--dia: dia do mês inválido '29'"},
        {"day 0", {"--dia", "0"}, "--dia: dia do mês inválido '0'"},
        {"day not a number", {"--dia", "1o"}, "--dia: dia do mês inválido"},
        {"hour 24:00", {"--hora", "24:00"}, "--hora: hora inválida '24:00'"},
        {"hour without minutes", {"--hora", "6"}, "--hora: hora inválida '6'"},
        {"a folder that does not exist", {"--pasta", p + "/nao-existe"}, "não existe"},
        {"a code of letters", {"--codigo", "12a"}, "de 1 a 6 dígitos"},
    };
    for (const auto& c : casos) {
        QStringList args{"--agendar", "--filial", "1"};
        args += c.argumentos;
        if (!args.contains("--codigo")) {
            args += {"--codigo", "123"};
        }
        if (!args.contains("--pasta")) {
            args += {"--pasta", p};
        }
        const Saida s = roda(args);
        EXPECT_EQ(s.codigo, 2) << c.caso << ": " << s.erro.toStdString();
        EXPECT_TRUE(s.erro.contains(QString::fromUtf8(c.mensagem)))
            << c.caso << ": " << s.erro.toStdString();
    }
    EXPECT_EQ(roda({"--agendar", "--codigo", "1", "--pasta", p}).codigo, 2);  // no branch
    EXPECT_EQ(roda({"--desagendar", "--filial", "1"}).codigo, 2);             // nothing scheduled
    const Saida lista = roda({"--agendamentos"});
    EXPECT_EQ(lista.codigo, 0);
    EXPECT_EQ(lista.saida.count('\n'), 1) << lista.saida.toStdString();  // the columns only
}

TEST_F(Agendar, ScheduledListedAndRemoved) {
    const QString p = nativa(pasta.path());
    Saida s = roda({"--agendar", "--filial", "1", "--codigo", "123", "--pasta", p, "--dia", "5",
                    "--hora", "07:30", "--maquina"});
    ASSERT_EQ(s.codigo, kRegistrado) << s.saida.toStdString() << s.erro.toStdString();
    // The same file names into that folder for another branch: refused.
    s = roda({"--agendar", "--filial", "2", "--codigo", "123", "--pasta", p});
    EXPECT_EQ(s.codigo, 2);
    EXPECT_TRUE(s.erro.contains("RS123.txt")) << s.erro.toStdString();
    // Another code in the same folder is other files.
    s = roda({"--agendar", "--filial", "2", "--codigo", "124", "--pasta", p + "/"});
    EXPECT_EQ(s.codigo, kRegistrado) << s.erro.toStdString();

    s = roda({"--agendamentos"}, QDate(2026, 12, 18));
    EXPECT_EQ(s.codigo, 0) << s.erro.toStdString();
    const QStringList linhas = s.saida.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(linhas.size(), 3) << s.saida.toStdString();
    const QStringList primeira = linhas[1].split('\t');
    ASSERT_GE(primeira.size(), 8);
    EXPECT_EQ(primeira[0], "1");
    EXPECT_EQ(primeira[1], "123");
    EXPECT_EQ(primeira[3], "5");
    EXPECT_EQ(primeira[4], "07:30");
    EXPECT_EQ(primeira[5], "computador");
    EXPECT_EQ(primeira[6], "05/01/2027 07:30");
    EXPECT_TRUE(primeira[7].startsWith("nenhuma")) << primeira[7].toStdString();
    EXPECT_NE(linhas[2].split('\t')[5], "computador");  // the operator's own

#ifdef _WIN32
    // Read back through the same interface. Wine's scheduler keeps the
    // settings but gives back no calendar trigger, no principal and an empty
    // action: what it drops is said, not failed.
    const auto tarefa = sistema::agendador::Le(L"filial1");
    ASSERT_TRUE(tarefa.erro.empty()) << tarefa.erro;
    ASSERT_TRUE(tarefa.existe);
    const QString xml = QString::fromStdWString(tarefa.xml);
    for (const char* campo : {"<StartWhenAvailable>true</StartWhenAvailable>",
                              "<MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>",
                              "<ExecutionTimeLimit>PT6H</ExecutionTimeLimit>",
                              "filial 1 (código 123), no dia 5 de cada mês às 07:30"}) {
        EXPECT_TRUE(xml.contains(QString::fromUtf8(campo))) << campo << "\n" << xml.toStdString();
    }
    QStringList faltam;
    const struct {
        const char* campo;
        const char* nome;
    } devolvidos[] = {
        {"<Day>5</Day>", "CalendarTrigger"},
        {"--exportar --agendada --filial 1 --codigo 123", "Exec/Arguments"},
        {"quadrel-cli.exe</Command>", "Exec/Command"},
        {"<UserId>S-1-5-18</UserId>", "Principal/UserId"},
    };
    for (const auto& d : devolvidos) {
        if (!xml.contains(QString::fromUtf8(d.campo))) {
            faltam << QString::fromUtf8(d.nome);
        }
    }
#endif

    s = roda({"--desagendar", "--filial", "1"});
    EXPECT_EQ(s.codigo, kRegistrado) << s.erro.toStdString();
#ifdef _WIN32
    EXPECT_FALSE(sistema::agendador::Le(L"filial1").existe);
    EXPECT_TRUE(sistema::agendador::Le(L"filial2").existe);
#endif
    EXPECT_EQ(roda({"--desagendar", "--filial", "1"}).codigo, 2);
    s = roda({"--agendamentos"});
    EXPECT_EQ(s.saida.split('\n', Qt::SkipEmptyParts).size(), 2) << s.saida.toStdString();
#ifdef _WIN32
    if (!faltam.isEmpty()) {
        GTEST_SKIP() << "IRegisteredTask::get_Xml of this scheduler (Wine) leaves out "
                     << faltam.join(", ").toStdString() << ": not compared";
    }
#endif
}

class Agendada : public Agendar {
  protected:
    static void SetUpTestSuite() { testdb::recreateFarmacia(kDb); }
    void SetUp() override {
        Agendar::SetUp();
        configura(testdb::portLine());
    }
    void configura(const std::string& porta) {
        escreve(config.path() + "/sistema_zul.ini",
                QByteArray::fromStdString("[ip]\nlocal=" + testdb::host() + "\ndatabase=" + kDb +
                                          "\n"));
        escreve(
            config.path() + "/sistema_zul.cnf",
            QByteArray::fromStdString("[client]\npassword=" + testdb::password() + "\n" + porta));
        QFile::setPermissions(config.path() + "/sistema_zul.cnf",
                              QFile::ReadOwner | QFile::WriteOwner);
    }
    Saida exporta(const QStringList& extra) {
        return roda(QStringList{"--exportar", "--filial", "1", "--codigo", "123", "--pasta",
                                nativa(pasta.path())} +
                    extra);
    }
    std::vector<exportacao::registro::Registro> anotados() const {
        return exportacao::registro::Le(registros.path() + "/exportacoes.csv");
    }
};

// The month the operator exported already, run by the scheduler: the same
// files again, and the record says so.
TEST_F(Agendada, MarkedInTheRecordAndTheSameFilesSaid) {
    Saida s = exporta({"--mes", "01/2013"});
    ASSERT_EQ(s.codigo, 0) << s.erro.toStdString();
    s = exporta({"--mes", "01/2013", "--agendada"});
    ASSERT_EQ(s.codigo, 0) << s.erro.toStdString();
    const auto r = anotados();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].origem, exportacao::registro::kLinhaDeComando);
    EXPECT_TRUE(r[0].mensagem.isEmpty());
    EXPECT_EQ(r[1].origem, app::avisomensal::kAgendada);
    EXPECT_EQ(r[1].desfecho, exportacao::registro::Desfecho::Gravado);
    EXPECT_EQ(r[1].sha256RS, r[0].sha256RS);
    EXPECT_EQ(r[1].sha256RC, r[0].sha256RC);
    EXPECT_TRUE(r[1].mensagem.contains("mesmos dados")) << r[1].mensagem.toStdString();
    // Another month over them: new files, nothing said.
    s = exporta({"--mes", "02/2013", "--agendada"});
    ASSERT_EQ(s.codigo, 0) << s.erro.toStdString();
    EXPECT_TRUE(anotados().back().mensagem.isEmpty());
}

// Tried again after a database failure (3), never after no data (1) or bad
// arguments (2); every try in the record.
TEST_F(Agendada, RetriedAfterADatabaseFailureOnly) {
    const QStringList repete{"--agendada", "--repeticoes", "2", "--intervalo", "0.002"};
    Saida s = exporta(QStringList{"--mes", "01/2000"} + repete);
    EXPECT_EQ(s.codigo, 1) << s.erro.toStdString();
    EXPECT_EQ(anotados().size(), 1u);
    EXPECT_FALSE(s.erro.contains("Nova tentativa"));

    s = roda(QStringList{"--exportar", "--filial", "1", "--codigo", "123", "--pasta",
                         nativa(pasta.path()) + "/nao-existe"} +
             repete);
    EXPECT_EQ(s.codigo, 2);
    EXPECT_EQ(anotados().size(), 1u);

    // Nobody listens on port 1.
    configura("port=1\n");
    s = exporta(QStringList{"--mes", "01/2013", "--tempo-limite", "0.5"} + repete);
    EXPECT_EQ(s.codigo, 3) << s.erro.toStdString();
    EXPECT_TRUE(s.erro.contains("Nova tentativa (2 de 2)")) << s.erro.toStdString();
    const auto r = anotados();
    ASSERT_EQ(r.size(), 4u);
    for (std::size_t i = 1; i < r.size(); ++i) {
        EXPECT_EQ(r[i].desfecho, exportacao::registro::Desfecho::Erro);
        EXPECT_EQ(r[i].origem, app::avisomensal::kAgendada);
    }
    for (const char* ruim : {"-1", "25", "x"}) {
        EXPECT_EQ(exporta({"--repeticoes", ruim}).codigo, 2) << ruim;
    }
    EXPECT_EQ(exporta({"--intervalo", "0"}).codigo, 2);
}

}  // namespace
