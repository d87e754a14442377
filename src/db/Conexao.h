// The one connection to the server and its policy (Conexao.cpp).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "db/Erro.h"

struct st_mysql;

namespace db {

class Connection {
  public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void setHost(std::string host) { host_ = std::move(host); }
    void setDatabase(std::string database) { database_ = std::move(database); }
    void setPassword(std::string password) { password_ = std::move(password); }
    void setUser(std::string user) { user_ = std::move(user); }
    void setPort(unsigned port) { port_ = port; }
    // A MySQL option file read by the client library ([client] group), used
    // when it exists and passes the checks of ArquivoSenha. Its user, port,
    // socket and (without setHost) host are used unless set here; without
    // them, root on 3306. TLS is used whenever the server offers it; a TLS
    // option in the file makes it required and the server's certificate
    // verified, unless the file turns verification off.
    void setOptionFile(std::string path) { optionFile_ = std::move(path); }

    const std::string& host() const { return host_; }
    const std::string& database() const { return database_; }

    // Raises Error with the client library's text, trimmed; refuses a host
    // that is not a host name or an IP address, and a database name that is
    // not one (comum/Nomes.h), before anything is sent. Gives up after
    // 10 s unless the option file sets connect-timeout; read-timeout of the
    // file bounds each wait for the server's answer. A stop() or abandon()
    // from another thread ends the wait at once, whatever the file says.
    void connect();
    bool connected() const { return connected_; }
    void disconnect();

    // Before a new piece of work (a login, the branch list, an export): a
    // ping, and when the connection is gone (server restarted, dropped when
    // idle, killed) or was never made, one new connect with the same
    // settings. Raises Error with the connect message when that fails. The
    // client library's own reconnect is never used: it silently drops the
    // session's state.
    void ensureAlive();

    // Stops the work running on this connection; callable from any thread
    // while another one uses the connection. Later statements (and connects)
    // are refused with Stopped until clearStop(), and the running one is
    // killed (KILL QUERY) over a short second connection with the same
    // settings and option file, which waits at most a few seconds for a
    // silent server. Raises Error when that second connection fails.
    void stop();
    void clearStop() { stop_ = false; }
    // Callable from any thread: shuts the connection's socket down, so that a
    // call waiting on a silent server or network returns with an error. The
    // connection is lost from then on: never used again, the next piece of
    // work connects anew.
    void abandon();
    // stop() without the kill: the work left running on the server ends on
    // its own. Nothing waits.
    void giveUp();
    // A short second connection with the same settings is answered within a
    // few seconds.
    bool serverAnswers() const;
    // The cipher of the connection's TLS; empty without one or when not connected.
    std::string cipher() const;
    // A session of its own with the same settings, for work that runs beside
    // this connection's: stop() and abandon() of this connection reach it as
    // long as it lives, and a stop already requested refuses it. Connects on
    // first use, and gives a connect up after a few seconds whatever the
    // option file says: the work can always be done on this connection
    // instead. Must not outlive this connection.
    std::unique_ptr<Connection> companion();
    // Compression of the session's traffic, taken at the next connect (and
    // by companions made later): the caller's choice by the link, unless the
    // option file says compress=0 or compress=1.
    void setCompression(bool on) { compress_ = on; }
    bool compressionChosen() const { return compress_; }
    // compress=0 (0) or =1 (1) of the option file as of the last connect; -1
    // when the file does not say.
    int fileCompression() const { return fileCompression_; }
    // The session's traffic is compressed, as negotiated with the server.
    bool compressed() const { return compressed_; }
    // The server's id of this connection's session; 0 when not connected.
    unsigned long threadId() const { return threadId_; }

    // Connects first when no connect has succeeded yet; refuses with Stopped
    // once a stop was requested.
    st_mysql* handle();

  private:
    struct Closer {
        void operator()(st_mysql* m) const;
    };
    // The second connection of stop() and serverAnswers(): same settings,
    // a short wait.
    std::unique_ptr<Connection> second() const;
    // A new connection with these settings, not connected.
    std::unique_ptr<Connection> sameSettings() const;
    // This session and its companions refuse further work and give up a
    // connect under way; the ids of those with a statement to kill.
    std::vector<unsigned long> refuseAll();
    void abandonThis();
    struct Tentativa;

    std::unique_ptr<st_mysql, Closer> mysql_;
    // The connect under way, which stop() and abandon() may give up.
    std::shared_ptr<Tentativa> tentativa_;
    // Guards mysql_ and tentativa_ against stop() and abandon() from another
    // thread while they change.
    mutable std::mutex handleMutex_;
    bool connected_ = false;
    bool compress_ = false;
    bool compressed_ = false;
    int fileCompression_ = -1;
    std::atomic<bool> stop_ = false;
    std::atomic<bool> abandoned_ = false;
    // Seconds a connect, read or write may wait; 0: the library's own.
    unsigned shortWait_ = 0;
    // Seconds a connect alone may wait, whatever the option file says; 0:
    // as the file says.
    unsigned connectWait_ = 0;
    std::atomic<unsigned long> threadId_ = 0;
    std::string host_, database_, password_, user_, optionFile_;
    unsigned port_ = 0;
    // The companions alive, and the connection a companion belongs to.
    std::mutex companionsMutex_;
    std::vector<Connection*> companions_;
    Connection* owner_ = nullptr;
};

}  // namespace db
