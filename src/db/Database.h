// Thin layer over the MySQL C API (MariaDB Connector/C): one connection, a
// query object that stores whole results on the client, typed fields read as
// text. Text is single-byte (latin1) both ways.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct st_mysql;
struct st_mysql_field;
struct st_mysql_res;

namespace db {

// Every failure the server or the client library reports: the text in UTF-8
// and, when the server or the library gave one, its error number (else 0).
class Error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
    Error(const std::string& texto, unsigned numero) : std::runtime_error(texto), numero_(numero) {}
    // The server's or the client library's error number; 0 when not known.
    unsigned numero() const { return numero_; }

  private:
    unsigned numero_ = 0;
};

// What a failure was, from its error number, for messages that explain it.
enum class ErrorKind {
    AccessDenied,          // account or password refused
    UnknownDatabase,       // no database of that name
    DatabaseAccessDenied,  // the account may not use that database
    Unreachable,           // no server answered, or the connection was lost
    Tls,                   // the encrypted connection failed (certificate, none offered)
    Other,
};
ErrorKind kindOf(const Error& e);

// A statement refused or killed because a stop was requested (Connection::stop).
class Stopped : public Error {
  public:
    using Error::Error;
};

// How a column's value becomes text.
enum class FieldKind {
    Text,         // as stored, at most 512 characters
    Integer,      // plain decimal integer
    Number,       // shortest form, 15 significant digits, never an exponent
    Decimal,      // a table's decimal column: the same form, every digit kept
    DecimalText,  // the server's own text, all decimal places kept
    Date,         // the server's text
};

// Shortest decimal form with at most 15 significant digits, written out at
// every magnitude (1E-5 as 0.00001, 1.5E20 as 150000000000000000000): no
// exponent, no trailing zeros after the separator, no separator for whole
// values.
std::string numberForm(double value);

// The server's text of a decimal value in numberForm's form, every digit
// kept: the same text as numberForm of the value's double whenever a double
// holds it.
std::string decimalForm(std::string_view text);

// Kind of a result column from its description (type and original table).
FieldKind fieldKindOf(const st_mysql_field& field);

// The text of a raw value of the given kind; null gives empty text.
std::string textForm(FieldKind kind, std::string_view raw, bool isNull);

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

    // Raises Error with the client library's text, trimmed. Gives up after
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
    // A short second connection with the same settings is answered within a
    // few seconds.
    bool serverAnswers() const;
    // The cipher of the connection's TLS; empty without one or when not connected.
    std::string cipher() const;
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
    struct Tentativa;

    std::unique_ptr<st_mysql, Closer> mysql_;
    // The connect under way, which stop() and abandon() may give up.
    std::shared_ptr<Tentativa> tentativa_;
    // Guards mysql_ and tentativa_ against stop() and abandon() from another
    // thread while they change.
    mutable std::mutex handleMutex_;
    bool connected_ = false;
    std::atomic<bool> stop_ = false;
    std::atomic<bool> abandoned_ = false;
    // Seconds a connect, read or write may wait; 0: the library's own.
    unsigned shortWait_ = 0;
    std::atomic<unsigned long> threadId_ = 0;
    std::string host_, database_, password_, user_, optionFile_;
    unsigned port_ = 0;
};

using Param = std::variant<std::int64_t, std::string>;

// A result column as the server declared it.
struct Field {
    std::string name;
    FieldKind kind = FieldKind::Text;
    // An integer or a DECIMAL: every value is exact with `decimals` places.
    bool exact = false;
    unsigned decimals = 0;
};

class Query {
  public:
    explicit Query(Connection& connection, std::string name = "Temp");

    // Replaces the statement; an open result is closed first.
    void setSql(std::string sql);

    // For statements without a result. Error text: "<name>: <server text>".
    void execute();
    // Stores the whole result on the client and stands on its first row.
    // Error text: the server's text alone.
    void open();
    // The same, with placeholders bound as parameters of a server-side
    // prepared statement: values never become part of the statement text.
    void open(std::span<const Param> params);
    void close();

    // Reads the result as the server sends it (mysql_use_result): nothing is
    // stored, and rows are taken with fetch() one by one. Until the last one
    // was fetched the connection takes no other statement; close() (and the
    // next statement) read and drop what is left. A result cut short
    // (connection lost, statement killed) raises Error from fetch().
    void openStream();
    // The next row of a streamed result; false after the last one.
    bool fetch();
    // The current streamed row's raw value of column i (empty for NULL).
    std::string_view cell(std::size_t i) const {
        return row_[i] != nullptr ? std::string_view(row_[i], lengths_[i]) : std::string_view();
    }
    bool isNull(std::size_t i) const { return row_[i] == nullptr; }
    const std::vector<Field>& fields() const { return columns_; }

    const std::string& name() const { return name_; }
    bool isOpen() const { return open_; }
    bool isEmpty() const { return rows_ == 0; }
    bool eof() const { return eof_; }
    void first();
    void next();
    std::size_t recordCount() const { return rows_; }
    std::size_t fieldCount() const { return columns_.size(); }

    // Value of the named column (letter case ignored) in the current row.
    std::string fieldText(std::string_view field) const;
    FieldKind fieldKind(std::string_view field) const;

  private:
    using Column = Field;
    struct ResultFree {
        void operator()(st_mysql_res* r) const;
    };
    std::size_t columnIndex(std::string_view field) const;
    void addColumns(const st_mysql_field* fields, unsigned count);
    void addCell(const char* data, std::size_t length, bool isNull);
    void fetchRow();

    Connection& connection_;
    std::string name_;
    std::string sql_;
    bool open_ = false;
    bool eof_ = true;
    bool streamed_ = false;
    // The connection a streamed result is read from.
    st_mysql* stream_ = nullptr;
    std::size_t rows_ = 0;
    std::size_t current_ = 0;
    std::vector<Column> columns_;
    // Plain statements: rows are read from the client library's stored result,
    // never copied (a large result would otherwise be held twice).
    std::unique_ptr<st_mysql_res, ResultFree> result_;
    char** row_ = nullptr;
    const unsigned long* lengths_ = nullptr;
    // Prepared statements: cells row by row, bytes in one buffer, cell i spans
    // [ends_[i-1], ends_[i]).
    std::string data_;
    std::vector<std::size_t> ends_;
    std::vector<bool> nulls_;
};

}  // namespace db
