// The session's binary-log settings against servers of the test's own (POSIX:
// the server is started here).
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <memory>
#include <string>
#include <vector>

#include "Exportadas.h"
#include "support/Retransmissor.h"
#include "support/ServidorProprio.h"
#include "support/TestDb.h"

namespace {

const std::string kDb = testdb::own("quadrel_registro_test");

// The session's binary log and isolation on servers without and with a binary
// log in each format, for an account that may change its session's format and
// one that may only read: the same lines everywhere.
TEST(RegistroBinario, SessionSettingsAndTheSameLines) {
    int argc = 1;
    char nome[] = "comandos_test";
    char* argv[] = {nome, nullptr};
    std::unique_ptr<QCoreApplication> app;
    if (QCoreApplication::instance() == nullptr) {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    ServidorProprio comLog(QString::fromLatin1(testdb::address(2)),
                           {QStringLiteral("--log-bin"), QStringLiteral("--server-id=1"),
                            QStringLiteral("--binlog-format=STATEMENT")});
    ASSERT_TRUE(comLog.erro().isEmpty()) << comLog.erro().toStdString();
    ASSERT_TRUE(comLog.farmacia(kDb));
    ASSERT_TRUE(comLog.sql({}, QByteArray("CREATE USER 'leitor'@'%' IDENTIFIED BY 'leitura';\n"
                                          "GRANT SELECT, CREATE TEMPORARY TABLES ON ") +
                                   kDb.c_str() + ".* TO 'leitor'@'%';\n"));
    testdb::recreateFarmacia(kDb);

    const std::vector<std::string> esperadas = exportadas::Esperadas();
    struct Caso {
        const char* nome;
        const char* formatoDoServidor;  // none: the shared server, without a binary log
        const char* usuario;
        const char* sessao;            // log_bin|binlog_format|sql_log_bin|isolation
        bool formatoRecusado = false;  // the server refuses the session's new format
    };
    const Caso casos[] = {
        {"no binary log", nullptr, "root", "0|MIXED|1|READ-COMMITTED"},
        {"ROW", "ROW", "root", "1|ROW|1|READ-COMMITTED"},
        {"MIXED", "MIXED", "root", "1|MIXED|1|READ-COMMITTED"},
        {"STATEMENT, may change the session's format", "STATEMENT", "root",
         "1|MIXED|1|READ-COMMITTED"},
        {"STATEMENT, read-only account", "STATEMENT", "leitor", "1|STATEMENT|1|REPEATABLE-READ"},
        // The second way out: the statements kept out of the log.
        {"STATEMENT, the format refused", "STATEMENT", "root", "1|STATEMENT|0|READ-COMMITTED",
         true},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        db::Connection conn;
        // In front of the server with a binary log, where a case needs it.
        std::unique_ptr<Retransmissor> rede;
        if (c.formatoRecusado) {
            rede = std::make_unique<Retransmissor>(testdb::address(1), 0,
                                                   comLog.host().toStdString(), testdb::port());
            rede->trocaAoVer("binlog_format = 'MIXED'", "binlog_format = 'MIXEX'");
        }
        if (c.formatoDoServidor == nullptr) {
            testdb::configure(conn, kDb);
        } else {
            ASSERT_TRUE(comLog.sql(
                {}, QByteArray("SET GLOBAL binlog_format = '") + c.formatoDoServidor + "'"));
            conn.setHost(rede ? testdb::address(1) : comLog.host().toStdString());
            conn.setPort(rede ? rede->porta() : testdb::port());
            conn.setUser(c.usuario);
            conn.setPassword(std::string(c.usuario) == "root" ? testdb::password() : "leitura");
            conn.setDatabase(kDb);
        }
        db::Query q(conn, "Temp");
        EXPECT_EQ(exportadas::Linhas(q), esperadas);
        q.setSql(
            "select @@log_bin a, @@session.binlog_format b, @@session.sql_log_bin c, "
            "@@session.tx_isolation d");
        q.open();
        EXPECT_EQ(q.fieldText("a") + "|" + q.fieldText("b") + "|" + q.fieldText("c") + "|" +
                      q.fieldText("d"),
                  c.sessao);
        // A second run in the same session: the same lines.
        EXPECT_EQ(exportadas::Linhas(q), esperadas);
    }
}

}  // namespace
