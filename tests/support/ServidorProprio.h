// A MariaDB server of the test's own on its first own address or another one, on
// the shared test server's port (beside that server on 127.0.0.1), which the test stops and
// starts again, with server options of its own (a binary log). Same root
// password as the shared server; its data outlives a restart.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <utility>

#include <string>

#include "support/TestDb.h"

class ServidorProprio {
  public:
    // The test program's first own address (testdb::address).
    static const char* enderecoPadrao() { return testdb::address(0); }

    // Creates the data folder; empty erro() when that worked. The server
    // listens on host and starts with the given options besides its own.
    explicit ServidorProprio(QString host = QLatin1String(enderecoPadrao()),
                             QStringList opcoes = {});
    explicit ServidorProprio(QStringList opcoes)
        : ServidorProprio(QLatin1String(enderecoPadrao()), std::move(opcoes)) {}
    ~ServidorProprio();
    ServidorProprio(const ServidorProprio&) = delete;
    ServidorProprio& operator=(const ServidorProprio&) = delete;

    const QString& erro() const { return erro_; }
    const QString& host() const { return host_; }
    bool inicia();
    void para();
    // Runs SQL as root over the server's socket (database may be empty).
    bool sql(const std::string& database, const QByteArray& script);
    // The small pharmacy of farmacia.sql in a new database.
    bool farmacia(const std::string& database);

  private:
    QString host_;
    QStringList opcoes_;
    QTemporaryDir dir_;
    QProcess servidor_;
    QString erro_;
};
