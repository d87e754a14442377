// The connection test's statements: the export's tables named once and
// looked for as the statements read them, the account's advice, the grant
// each server asks for.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include <set>
#include <string>
#include <vector>

#include "export/Comandos.h"
#include "export/Diagnostico.h"
#include "support/TestDb.h"

namespace {

namespace diagnostico = exportacao::diagnostico;

const std::string kDb = testdb::own("quadrel_diagnostico_test");

std::vector<std::string> todosOsComandos() {
    const QDate inicio(2013, 1, 1);
    const QDate fim(2013, 2, 28);
    std::vector<std::string> r = exportacao::ComandosVendas(inicio, fim, 1);
    for (const bool sessaoNova : {false, true}) {
        for (const auto& c : exportacao::ComandosPrecos(sessaoNova)) {
            r.push_back(c);
        }
    }
    r.push_back(exportacao::LeituraPrecosVendidos());
    r.push_back(exportacao::LeituraCompras());
    r.push_back(exportacao::ComandoCompras(inicio, fim));
    r.push_back(exportacao::LeituraMovimentos(inicio, fim, 1));
    r.push_back(exportacao::LeituraFornecedores({1, 2}));
    return r;
}

// The tables the statements read that they did not make themselves.
std::set<std::string> tabelasLidas(const std::vector<std::string>& comandos) {
    const QRegularExpression criada(QStringLiteral("create temporary table (\\w+)"),
                                    QRegularExpression::CaseInsensitiveOption);
    // After from or join, a name (not a subquery, not a schema's table);
    // EXTRACT(... FROM column) is no table.
    const QRegularExpression lida(
        QStringLiteral("(?<!YEAR_MONTH )\\b(?:from|join)\\s+(\\w+)\\b(?!\\.)"),
        QRegularExpression::CaseInsensitiveOption);
    std::set<std::string> feitas;
    std::set<std::string> r;
    for (const std::string& c : comandos) {
        const QString texto = QString::fromStdString(c);
        for (const auto& m : criada.globalMatch(texto)) {
            feitas.insert(m.captured(1).toLower().toStdString());
        }
        for (const auto& m : lida.globalMatch(texto)) {
            r.insert(m.captured(1).toLower().toStdString());
        }
    }
    for (const std::string& t : feitas) {
        r.erase(t);
    }
    return r;
}

QStringList nomes(const std::vector<std::string_view>& tabelas) {
    QStringList r;
    for (const auto t : tabelas) {
        r << QString::fromLatin1(t.data(), static_cast<qsizetype>(t.size()));
    }
    return r;
}

}  // namespace

// The list the connection test looks for is the one the statements read: the
// run's (movment, produto, fornece) and the window's login and branch list
// (usuario, filial, which have a case of their own below).
TEST(TabelasLidas, AreTheOnesTheStatementsRead) {
    const std::set<std::string> lidas = tabelasLidas(todosOsComandos());
    const std::set<std::string> lista(std::begin(diagnostico::kTabelasLidas),
                                      std::end(diagnostico::kTabelasLidas));
    for (const std::string& t : lidas) {
        EXPECT_TRUE(lista.count(t)) << t << " is read but not in kTabelasLidas";
    }
    for (const std::string& t : lista) {
        if (t != "usuario" && t != "filial") {
            EXPECT_TRUE(lidas.count(t)) << t << " is in kTabelasLidas but no statement reads it";
        }
    }
    EXPECT_EQ(lidas, (std::set<std::string>{"fornece", "movment", "produto"}));
}

// Each table missing is named, in the list's order; with all of them there,
// nothing.
TEST(TabelasLidas, MissingOnesNamed) {
    const std::vector<std::vector<std::string_view>> casos = {
        {},
        {"usuario"},
        {"filial"},
        {"movment"},
        {"produto", "fornece"},
        {"usuario", "filial", "produto", "movment", "fornece"},
    };
    for (const auto& caso : casos) {
        testdb::recreateFarmacia(kDb);
        for (const auto t : caso) {
            testdb::run(kDb, "DROP TABLE " + std::string(t));
        }
        db::Connection conn;
        testdb::configure(conn, kDb);
        db::Query q(conn);
        QStringList esperadas;
        for (const QString& t : nomes(
                 {std::begin(diagnostico::kTabelasLidas), std::end(diagnostico::kTabelasLidas)})) {
            if (nomes(caso).contains(t)) {
                esperadas << t;
            }
        }
        EXPECT_EQ(diagnostico::TabelasQueFaltam(q), esperadas)
            << nomes(caso).join(QStringLiteral(", ")).toStdString();
    }
    testdb::run({}, "DROP DATABASE `" + kDb + "`");
}

// The account the server logged the test in as, and its privileges beyond
// reading: the test server's root has them all.
TEST(Conta, RootMayChangeMore) {
    db::Connection conn;
    testdb::configure(conn);
    db::Query q(conn);
    const diagnostico::Conta c = diagnostico::ContaAtual(q);
    EXPECT_EQ(c.usuario, "root");
    EXPECT_FALSE(c.maquina.empty());
    const std::set<std::string> alem = diagnostico::PrivilegiosAlem(q, c);
    EXPECT_TRUE(alem.count("INSERT")) << "root without INSERT";
    EXPECT_FALSE(alem.count("SELECT"));
    EXPECT_FALSE(alem.count("CREATE TEMPORARY TABLES"));
}

// The grant that lets a session leave the statement-format log, by server,
// for the account as SQL writes it.
TEST(ConcessaoDoLog, ByServer) {
    const diagnostico::Conta c{"leitor", "%"};
    const struct {
        const char* versao;
        const char* privilegio;
    } casos[] = {
        {"10.5.2-MariaDB-log", "BINLOG ADMIN"},
        {"10.5.1-MariaDB", "SUPER"},
        {"10.4.30-MariaDB", "SUPER"},
        {"10.11.6-MariaDB-0+deb12u1", "BINLOG ADMIN"},
        {"11.0.2-MariaDB", "BINLOG ADMIN"},
        {"8.0.36", "SESSION_VARIABLES_ADMIN"},
        {"5.7.44-log", "SUPER"},
        {"5.6.51", "SUPER"},
    };
    for (const auto& caso : casos) {
        EXPECT_EQ(
            diagnostico::ConcessaoDoLog(QString::fromLatin1(caso.versao), c),
            QStringLiteral("GRANT %1 ON *.* TO 'leitor'@'%';").arg(QLatin1String(caso.privilegio)))
            << caso.versao;
    }
}

// The read-only account's statements name the database with its backquotes
// doubled, so that a name cannot end the identifier.
TEST(ContaSoDeLeitura, DatabaseNameQuoted) {
    EXPECT_EQ(
        diagnostico::ContaSoDeLeitura(QStringLiteral("gestao`x")),
        (QStringList{
            QStringLiteral("CREATE USER 'quadrel'@'%' IDENTIFIED BY 'senha';"),
            QStringLiteral("GRANT SELECT ON `gestao``x`.* TO 'quadrel'@'%';"),
            QStringLiteral("GRANT CREATE TEMPORARY TABLES ON `gestao``x`.* TO 'quadrel'@'%';")}));
}
