/*
 * Sets up and runs a MariaDB server in a temporary folder. The constructor installs the data,
 * starts the server and gives root a password for TCP; a step that fails leaves its reason in
 * erro() and the later steps are not tried. para and inicia then stop and start it again on the
 * same data. Local commands go through the socket as root without a password, while TCP clients
 * use the shared server's password.
 */
#include "support/ServidorProprio.h"

#include "support/TestDb.h"

#include <QDir>
#include <QElapsedTimer>
#include <QThread>

#include <pwd.h>
#include <sys/prctl.h>

#include <unistd.h>
#include <csignal>

#include <fstream>
#include <sstream>
#include <utility>

#include "support/TestDb.h"

namespace {
// Given as --user, because the server refuses to run as root unless root is named there.
QString usuario() {
    const passwd* p = ::getpwuid(::getuid());
    return p != nullptr ? QString::fromLocal8Bit(p->pw_name) : QStringLiteral("root");
}

// Makes an SQL string literal: a'b\c becomes 'a''b\\c'. It relies on the server reading a
// backslash as an escape, as it does unless NO_BACKSLASH_ESCAPES is set.
QString sqlTexto(const std::string& s) {
    QString out = QString::fromStdString(s);
    out.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    out.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + out + QLatin1Char('\'');
}
}  // namespace

ServidorProprio::ServidorProprio(QString host, QStringList opcoes)
    : host_(std::move(host)), opcoes_(std::move(opcoes)) {
    // The install's temporary files in the server's own folder too.
    QDir(dir_.path()).mkpath(QStringLiteral("tmp"));
    QProcess install;
    QProcessEnvironment entorno = QProcessEnvironment::systemEnvironment();
    entorno.insert(QStringLiteral("TMPDIR"), dir_.path() + "/tmp");
    install.setProcessEnvironment(entorno);
    // The normal method leaves root@localhost with an empty password, which lets sql and the ping
    // in inicia connect with just -uroot.
    install.start(
        QStringLiteral("mariadb-install-db"),
        {QStringLiteral("--no-defaults"), QStringLiteral("--datadir=") + dir_.path() + "/data",
         QStringLiteral("--user=") + usuario(),
         QStringLiteral("--auth-root-authentication-method=normal"),
         QStringLiteral("--skip-test-db"), QStringLiteral("--tmpdir=") + dir_.path() + "/tmp"});
    if (!install.waitForFinished(120000) || install.exitCode() != 0) {
        erro_ = QStringLiteral("mariadb-install-db: ") + QString::fromLocal8Bit(install.readAll());
        return;
    }
    if (!inicia()) {
        return;
    }
    const QString senha = sqlTexto(testdb::password());
    QString usuarios;
    for (const char* h : {"%", "127.0.0.1"}) {
        // Both values go in with one arg call, so a %1 or %2 inside the password is not taken for
        // a place to fill.
        usuarios += QStringLiteral(
                        "CREATE OR REPLACE USER 'root'@'%1' IDENTIFIED BY %2;\n"
                        "GRANT ALL PRIVILEGES ON *.* TO 'root'@'%1' WITH GRANT OPTION;\n")
                        .arg(QLatin1String(h), senha);
    }
    if (!sql({}, (usuarios + "FLUSH PRIVILEGES;\n").toUtf8())) {
        erro_ = QStringLiteral("users not created");
    }
}

// The server must have ended before dir_ is destroyed and removes its files.
ServidorProprio::~ServidorProprio() { para(); }

bool ServidorProprio::inicia() {
    if (servidor_.state() != QProcess::NotRunning) {
        return true;
    }
    const QString d = dir_.path();
    servidor_.setProcessChannelMode(QProcess::MergedChannels);
    // Ends with the test however the test ends (a signal, Qt Test's time-out):
    // a server left running would hold its address for every later run.
    servidor_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    servidor_.setStandardOutputFile(d + "/out.log", QIODevice::Append);
    QDir(d).mkpath(QStringLiteral("tmp"));
    // --no-defaults has to come first to be accepted. opcoes_ comes last, so that an option given
    // twice takes the test's value.
    servidor_.start(
        QStringLiteral("mariadbd"),
        QStringList{
            QStringLiteral("--no-defaults"), QStringLiteral("--datadir=") + d + "/data",
            QStringLiteral("--user=") + usuario(), QStringLiteral("--bind-address=") + host_,
            QStringLiteral("--port=") + QString::number(testdb::port()),
            QStringLiteral("--socket=") + d + "/sock", QStringLiteral("--pid-file=") + d + "/pid",
            QStringLiteral("--tmpdir=") + d + "/tmp", QStringLiteral("--skip-name-resolve"),
            QStringLiteral("--skip-log-bin"), QStringLiteral("--innodb-buffer-pool-size=32M"),
            QStringLiteral("--character-set-server=latin1"),
            QStringLiteral("--log-error=") + d + "/error.log"} +
            opcoes_);
    if (!servidor_.waitForStarted(10000)) {
        erro_ = QStringLiteral("mariadbd did not start");
        return false;
    }
    // A started process may not accept connections yet, so it is pinged for up to a minute.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 60000) {
        QProcess ping;
        ping.start(QStringLiteral("mariadb-admin"),
                   {QStringLiteral("--no-defaults"), QStringLiteral("--socket=") + d + "/sock",
                    QStringLiteral("-uroot"), QStringLiteral("ping")});
        ping.waitForFinished(5000);
        if (ping.exitStatus() == QProcess::NormalExit && ping.exitCode() == 0) {
            return true;
        }
        // A server that has already ended will not answer, so the rest of the minute is not waited
        // out.
        if (servidor_.state() == QProcess::NotRunning) {
            break;
        }
        QThread::msleep(100);
    }
    erro_ = QStringLiteral("mariadbd not answering, see ") + d + "/error.log";
    return false;
}

void ServidorProprio::para() {
    if (servidor_.state() == QProcess::NotRunning) {
        return;
    }
    // SIGTERM lets the server shut down in order; only after a minute is it killed. The wait also
    // brings the state to NotRunning, without which inicia would return at once and start nothing.
    servidor_.terminate();
    if (!servidor_.waitForFinished(60000)) {
        servidor_.kill();
        servidor_.waitForFinished(10000);
    }
}

bool ServidorProprio::sql(const std::string& database, const QByteArray& script) {
    QProcess cliente;
    QStringList args{QStringLiteral("--no-defaults"),
                     QStringLiteral("--socket=") + dir_.path() + "/sock", QStringLiteral("-uroot")};
    if (!database.empty()) {
        args << QString::fromStdString(database);
    }
    cliente.start(QStringLiteral("mariadb"), args);
    cliente.write(script);
    // The end of input makes the client finish. In batch mode it stops at the first failing
    // statement and exits with an error, so false can mean a script half applied.
    cliente.closeWriteChannel();
    return cliente.waitForFinished(60000) && cliente.exitCode() == 0;
}

bool ServidorProprio::farmacia(const std::string& database) {
    std::ifstream in(QUADREL_TEST_SUPPORT_DIR "/farmacia.sql", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    const QByteArray nome = QByteArray::fromStdString(database);
    // A file that did not open leaves in failed, and the && stops before the DROP. The name goes
    // between backquotes as it is, so it must hold none. The script needs a second call, as the
    // database must exist before the client can select it.
    return in &&
           sql({}, "DROP DATABASE IF EXISTS `" + nome + "`;\nCREATE DATABASE `" + nome +
                       "` CHARACTER SET latin1;\n") &&
           sql(database, QByteArray::fromStdString(text.str()));
}
