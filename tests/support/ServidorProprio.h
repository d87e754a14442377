// A MariaDB server of the test's own on 127.0.0.3:3306 (beside the shared
// test server on 127.0.0.1), which the test stops and starts again. Same root
// password as the shared server; its data outlives a restart.
#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <string>

class ServidorProprio {
  public:
    static constexpr const char* kHost = "127.0.0.3";

    // Creates the data folder; empty erro() when that worked. The server
    // starts with the given options besides its own.
    explicit ServidorProprio(QStringList opcoes = {});
    ~ServidorProprio();
    ServidorProprio(const ServidorProprio&) = delete;
    ServidorProprio& operator=(const ServidorProprio&) = delete;

    const QString& erro() const { return erro_; }
    bool inicia();
    void para();
    // Runs SQL as root over the server's socket (database may be empty).
    bool sql(const std::string& database, const QByteArray& script);
    // The small pharmacy of farmacia.sql in a new database.
    bool farmacia(const std::string& database);

  private:
    QStringList opcoes_;
    QTemporaryDir dir_;
    QProcess servidor_;
    QString erro_;
};
