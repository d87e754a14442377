/*
 * Opens connections to the MySQL server, runs statements on them, and turns the values that come
 * back into display text. A query takes its session from the connection at the moment it runs,
 * which is also where a lost or abandoned session is replaced and a stop request is noticed. Rows
 * then end up either in the client library's stored result or, for prepared statements, in one
 * flat byte buffer, and the row cursor and field reading work over both. Stopping or abandoning
 * acts beside the running call, so the handle is swapped and cancelled under one mutex.
 */
#include "db/Database.h"

#include <mysql.h>
#include <mysqld_error.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

#include "comum/Texto.h"
#include "db/ArquivoSenha.h"

namespace db {

// ---------------------------------------------------------------- text forms

std::string numberForm(double value) {
    if (value == 0.0) {
        value = 0.0;  // no "-0"
    }
    std::array<char, 64> buf{};
    // Fifteen significant digits hide binary noise: 0.1 + 0.2 gives 0.3. From 1e15 upwards, and
    // below 0.0001, this format switches to an exponent, which the rest of the function rewrites.
    auto [end, ec] =
        std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::general, 15);
    if (ec != std::errc()) {
        return {};
    }
    std::string_view text(buf.data(), static_cast<std::size_t>(end - buf.data()));
    const auto e = text.find('e');
    if (e == std::string_view::npos) {
        return std::string(text);
    }
    // The exponent gets a capital E, no plus sign and no padding zeros: 1e+20 becomes 1E20 and
    // 1e-05 becomes 1E-5.
    std::string out(text.substr(0, e));
    out += 'E';
    std::string_view exponent = text.substr(e + 1);
    if (!exponent.empty() && (exponent.front() == '+' || exponent.front() == '-')) {
        if (exponent.front() == '-') {
            out += '-';
        }
        exponent.remove_prefix(1);
    }
    // Stops at the last digit, so the exponent can't end up empty.
    while (exponent.size() > 1 && exponent.front() == '0') {
        exponent.remove_prefix(1);
    }
    out += exponent;
    return out;
}

FieldKind fieldKindOf(const st_mysql_field& field) {
    // The server names no original table for a computed column. A DECIMAL read straight from a
    // table is a Number, while one from an expression such as a sum is DecimalText and keeps the
    // server's digits.
    const bool fromTable = field.org_table != nullptr && field.org_table[0] != '\0';
    switch (field.type) {
        case MYSQL_TYPE_TINY:
        case MYSQL_TYPE_SHORT:
        case MYSQL_TYPE_LONG:
        case MYSQL_TYPE_LONGLONG:
        case MYSQL_TYPE_INT24:
        case MYSQL_TYPE_YEAR:
            return FieldKind::Integer;
        case MYSQL_TYPE_FLOAT:
        case MYSQL_TYPE_DOUBLE:
        case MYSQL_TYPE_DECIMAL:
            return FieldKind::Number;
        case MYSQL_TYPE_NEWDECIMAL:
            return fromTable ? FieldKind::Number : FieldKind::DecimalText;
        case MYSQL_TYPE_DATE:
        case MYSQL_TYPE_NEWDATE:
        case MYSQL_TYPE_DATETIME:
        case MYSQL_TYPE_TIMESTAMP:
        case MYSQL_TYPE_TIME:
            return FieldKind::Date;
        default:
            return FieldKind::Text;
    }
}

// Gives a raw server value its display form; NULL and an empty string both come out empty. A table
// DECIMAL 12.50 is reparsed and shows as 12.5, but as DecimalText it stays 12.50. Text is cut at
// 512 bytes, which equals characters only because the text is single-byte.
std::string textForm(FieldKind kind, std::string_view raw, bool isNull) {
    constexpr std::size_t kMaxText = 512;
    if (isNull) {
        return {};
    }
    switch (kind) {
        case FieldKind::Text:
            return std::string(raw.substr(0, kMaxText));
        case FieldKind::Number: {
            double value = 0;
            auto [ptr, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), value);
            // Text that doesn't parse as a double, or is out of its range, is passed through as
            // received.
            if (ec != std::errc()) {
                return std::string(raw);
            }
            return numberForm(value);
        }
        case FieldKind::Integer:
        case FieldKind::DecimalText:
        case FieldKind::Date:
            break;
    }
    return std::string(raw);
}

// ---------------------------------------------------------------- connection

namespace {
// Every login method of the client library that never sends the password itself.
const char* const kLoginsSemTextoClaro =
    "mysql_native_password,mysql_old_password,client_ed25519,caching_sha2_password,"
    "sha256_password,auth_gssapi_client,parsec";
}  // namespace

void Connection::Closer::operator()(st_mysql* m) const { mysql_close(m); }

Connection::Connection() = default;
Connection::~Connection() = default;

// Drops any current session first, so temporary tables and session variables are gone afterwards.
// The new handle stays in a local until every check has passed; a throw on the way closes it and
// leaves the object disconnected.
void Connection::connect() {
    disconnect();
    if (stop_) {
        throw Stopped("Query execution was interrupted");
    }
    std::unique_ptr<st_mysql, Closer> m(mysql_init(nullptr));
    if (!m) {
        throw Error("Out of memory");
    }
    // latin1 in the handshake; nothing is sent after connecting.
    mysql_options(m.get(), MYSQL_SET_CHARSET_NAME, "latin1");
    // The file holds the database password: checked before anything is sent,
    // and kept open until the library has read it.
    std::unique_ptr<ArquivoSenha> senha;
    if (!optionFile_.empty()) {
        senha = ArquivoSenha::Abre(optionFile_);
    }
    if (senha) {
        mysql_options(m.get(), MYSQL_READ_DEFAULT_FILE, senha->Caminho().c_str());
        mysql_options(m.get(), MYSQL_READ_DEFAULT_GROUP, "client");
    }
    // TLS asked for is TLS required, with the server's certificate verified
    // unless the file itself turns that off: this client library falls back
    // to plain text otherwise.
    const bool tls = senha && senha->Tls().pedido;
    const bool verificado = tls && !senha->Tls().semVerificacao;
    my_bool sim = 1;
    if (tls) {
        mysql_optionsv(m.get(), MYSQL_OPT_SSL_ENFORCE, &sim);
    }
    // Encryption without a verified certificate counts as not sure either, so the restricted login
    // list also applies when TLS is on but verification is off.
    if (verificado) {
        mysql_optionsv(m.get(), MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &sim);
    } else {
        // Not surely encrypted: no login method that sends the password as
        // typed (mysql_clear_password, dialog).
        mysql_optionsv(m.get(), MARIADB_OPT_RESTRICTED_AUTH, kLoginsSemTextoClaro);
    }
    // These limits are in seconds; zero keeps the library's own defaults. The short-lived helper
    // connections from second() set them.
    if (shortWait_ != 0) {
        const unsigned espera = shortWait_;
        mysql_optionsv(m.get(), MYSQL_OPT_CONNECT_TIMEOUT, &espera);
        mysql_optionsv(m.get(), MYSQL_OPT_READ_TIMEOUT, &espera);
        mysql_optionsv(m.get(), MYSQL_OPT_WRITE_TIMEOUT, &espera);
    }
    // An empty string goes in as null, which the library takes as "not given" rather than as an
    // empty value.
    auto orNull = [](const std::string& s) { return s.empty() ? nullptr : s.c_str(); };
    // An empty password leaves the option file's password, if any, in force.
    if (mysql_real_connect(m.get(), orNull(host_), user_.c_str(), orNull(password_),
                           orNull(database_), port_, nullptr, 0) == nullptr) {
        throw Error(texto::Trim(mysql_error(m.get())), mysql_errno(m.get()));
    }
    // Checked on the finished connection, so a session that ended up in plain text is closed by
    // the throw and never published.
    if (tls && mysql_get_ssl_cipher(m.get()) == nullptr) {
        throw Error("A conexão com o servidor não é cifrada, e o arquivo de senha " + optionFile_ +
                    " pede TLS");
    }
    // Kept apart from the handle so that stop() can name this session to the server without
    // touching a handle that is busy in a call.
    threadId_ = mysql_thread_id(m.get());
    {
        // The lock covers only the swap. Connecting can block for long, and abandon() needs the
        // same mutex.
        std::lock_guard<std::mutex> lock(handleMutex_);
        mysql_ = std::move(m);
    }
    abandoned_ = false;
    connected_ = true;
}

// The handle is moved out under the lock and closed outside it: abandon() finds either a live
// handle or none, and doesn't wait while the session is being closed.
void Connection::disconnect() {
    threadId_ = 0;
    std::unique_ptr<st_mysql, Closer> antigo;
    {
        std::lock_guard<std::mutex> lock(handleMutex_);
        antigo = std::move(mysql_);
    }
    antigo.reset();
    connected_ = false;
}

// Breaks off a call blocked on this connection. Holding the lock keeps the handle from being freed
// during the cancel; it is not closed here, because the interrupted call may still be using it.
// The flag is set first, so that whoever is woken already sees it, and handle() or ensureAlive()
// then reconnects.
void Connection::abandon() {
    std::lock_guard<std::mutex> lock(handleMutex_);
    if (mysql_) {
        abandoned_ = true;
        mariadb_cancel(mysql_.get());
    }
}

// Costs a round trip to the server when the session looks usable. A failed ping leads to a new
// connection, whose own errors reach the caller.
void Connection::ensureAlive() {
    if (connected_ && !abandoned_) {
        if (mysql_ping(mysql_.get()) == 0) {
            return;
        }
    }
    connect();
}

// Copies the login settings into a new, still unconnected object with two-second limits. The stop
// flag is deliberately not among them: connect() refuses to run once it is set, and stop() needs
// this connection after setting its own.
std::unique_ptr<Connection> Connection::second() const {
    constexpr unsigned kEsperaCurta = 2;
    auto c = std::make_unique<Connection>();
    c->host_ = host_;
    c->database_ = database_;
    c->password_ = password_;
    c->user_ = user_;
    c->optionFile_ = optionFile_;
    c->port_ = port_;
    c->shortWait_ = kEsperaCurta;
    return c;
}

// Asks over a fresh connection, so the answer doesn't depend on a statement still running on this
// one. A refused login counts as no answer too.
bool Connection::serverAnswers() const {
    try {
        auto c = second();
        c->connect();
        return mysql_ping(c->mysql_.get()) == 0;
    } catch (const Error&) {
        return false;
    }
}

// The flag goes up before anything else, so handle() and connect() refuse new work even if the
// kill below fails or there is no session to kill.
void Connection::stop() {
    stop_ = true;
    const unsigned long id = threadId_;
    if (id == 0 || abandoned_) {
        return;
    }
    // The session to be stopped is occupied by its own statement, so the order has to come from
    // another one. KILL QUERY ends the statement and leaves the session connected.
    auto killer = second();
    killer->connect();
    const std::string kill = "KILL QUERY " + std::to_string(id);
    // An id whose session has ended already: nothing left to stop.
    if (mysql_real_query(killer->mysql_.get(), kill.data(), kill.size()) != 0 &&
        mysql_errno(killer->mysql_.get()) != ER_NO_SUCH_THREAD) {
        throw Error(mysql_error(killer->mysql_.get()));
    }
}

// Statements fetch their handle here each time, connecting on first use. The pointer must not be
// kept across calls, since a reconnect frees it.
st_mysql* Connection::handle() {
    if (stop_) {
        throw Stopped("Query execution was interrupted");
    }
    // An abandoned connection is never used again.
    if (!connected_ || abandoned_) {
        connect();
    }
    return mysql_.get();
}

// ---------------------------------------------------------------- query

Query::Query(Connection& connection, std::string name)
    : connection_(connection), name_(std::move(name)) {}

void Query::setSql(std::string sql) {
    close();
    sql_ = std::move(sql);
}

void Query::ResultFree::operator()(st_mysql_res* r) const { mysql_free_result(r); }

// Back to an empty result at its end, keeping name and statement text so the query can be opened
// again. The row and length pointers lead into the stored result and must be cleared along with
// it.
void Query::close() {
    open_ = false;
    eof_ = true;
    rows_ = 0;
    current_ = 0;
    columns_.clear();
    result_.reset();
    row_ = nullptr;
    lengths_ = nullptr;
    data_.clear();
    ends_.clear();
    nulls_.clear();
}

void Query::execute() {
    close();
    MYSQL* m = connection_.handle();
    if (mysql_real_query(m, sql_.data(), sql_.size()) != 0) {
        throw Error(name_ + ": " + mysql_error(m));
    }
    // Should the statement return rows after all, they have to be taken off the connection, or the
    // next command on it fails as out of sync.
    if (MYSQL_RES* r = mysql_store_result(m)) {
        mysql_free_result(r);
    }
}

void Query::addColumns(const st_mysql_field* fields, unsigned count) {
    columns_.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        columns_.push_back(
            {std::string(fields[i].name, fields[i].name_length), fieldKindOf(fields[i])});
    }
}

// A NULL adds no bytes but still gets its end and its flag, which keeps cell numbers regular. The
// cells "ab", NULL, "c" give the data "abc" with ends 2, 2, 3.
void Query::addCell(const char* data, std::size_t length, bool isNull) {
    if (!isNull) {
        data_.append(data, length);
    }
    ends_.push_back(data_.size());
    nulls_.push_back(isNull);
}

namespace {
// Releases the column description of a prepared statement on every way out, throws included.
struct ResultFree {
    void operator()(MYSQL_RES* r) const { mysql_free_result(r); }
};
using ResultPtr = std::unique_ptr<MYSQL_RES, ResultFree>;

struct StmtClose {
    void operator()(MYSQL_STMT* s) const { mysql_stmt_close(s); }
};
using StmtPtr = std::unique_ptr<MYSQL_STMT, StmtClose>;
}  // namespace

void Query::open() {
    close();
    MYSQL* m = connection_.handle();
    if (mysql_real_query(m, sql_.data(), sql_.size()) != 0) {
        throw Error(mysql_error(m));
    }
    result_.reset(mysql_store_result(m));
    if (!result_) {
        // A null result has two meanings: with columns announced, storing the rows failed; without
        // any, the statement simply returns none and opens as an empty result.
        if (mysql_field_count(m) != 0) {
            throw Error(mysql_error(m));
        }
    } else {
        addColumns(mysql_fetch_fields(result_.get()), mysql_num_fields(result_.get()));
        rows_ = static_cast<std::size_t>(mysql_num_rows(result_.get()));
    }
    open_ = true;
    first();
}

// Lengths belong to the row just fetched, so they are taken right after it. They are needed
// because a value may contain zero bytes.
void Query::fetchRow() {
    row_ = mysql_fetch_row(result_.get());
    lengths_ = row_ != nullptr ? mysql_fetch_lengths(result_.get()) : nullptr;
}

void Query::open(std::span<const Param> params) {
    close();
    MYSQL* m = connection_.handle();
    StmtPtr stmt(mysql_stmt_init(m));
    if (!stmt) {
        throw Error(mysql_error(m));
    }
    // Statement errors are kept on the statement, not on the connection, so they are read from
    // there.
    auto fail = [&] { throw Error(mysql_stmt_error(stmt.get())); };
    if (mysql_stmt_prepare(stmt.get(), sql_.data(), sql_.size()) != 0) {
        fail();
    }
    // The library reads one bind per placeholder in the statement; a shorter list would make it
    // read past the end of the vector.
    if (mysql_stmt_param_count(stmt.get()) != params.size()) {
        throw Error("Wrong number of parameters");
    }

    // Binding stores addresses, not values. Both vectors get their full size up front so no
    // element moves, and they must live, like the caller's parameters, until the statement has
    // executed. The elements start zeroed, as the library expects.
    std::vector<MYSQL_BIND> in(params.size());
    std::vector<unsigned long> inLengths(params.size());
    for (std::size_t i = 0; i < params.size(); ++i) {
        MYSQL_BIND& b = in[i];
        if (const auto* n = std::get_if<std::int64_t>(&params[i])) {
            b.buffer_type = MYSQL_TYPE_LONGLONG;
            b.buffer = const_cast<std::int64_t*>(n);
        } else {
            const auto& s = std::get<std::string>(params[i]);
            b.buffer_type = MYSQL_TYPE_STRING;
            b.buffer = const_cast<char*>(s.data());
            b.buffer_length = s.size();
            inLengths[i] = s.size();
            b.length = &inLengths[i];
        }
    }
    if (!in.empty() && mysql_stmt_bind_param(stmt.get(), in.data()) != 0) {
        fail();
    }
    if (mysql_stmt_execute(stmt.get()) != 0) {
        fail();
    }
    ResultPtr meta(mysql_stmt_result_metadata(stmt.get()));
    if (meta) {
        // Brings all rows to the client before the first fetch, so the connection isn't held by a
        // half-read result.
        if (mysql_stmt_store_result(stmt.get()) != 0) {
            fail();
        }
        const unsigned count = mysql_num_fields(meta.get());
        const MYSQL_FIELD* fields = mysql_fetch_fields(meta.get());
        addColumns(fields, count);

        // Floating values come as doubles; everything else as the library's text.
        constexpr unsigned long kInitial = 256;
        std::vector<MYSQL_BIND> out(count);
        std::vector<std::string> buffers(count);
        std::vector<double> doubles(count);
        std::vector<unsigned long> lengths(count);
        std::vector<my_bool> isNull(count);
        for (unsigned i = 0; i < count; ++i) {
            MYSQL_BIND& b = out[i];
            b.is_null = &isNull[i];
            b.length = &lengths[i];
            if (fields[i].type == MYSQL_TYPE_DOUBLE || fields[i].type == MYSQL_TYPE_FLOAT) {
                b.buffer_type = MYSQL_TYPE_DOUBLE;
                b.buffer = &doubles[i];
            } else {
                buffers[i].resize(kInitial);
                b.buffer_type = MYSQL_TYPE_STRING;
                b.buffer = buffers[i].data();
                b.buffer_length = kInitial;
            }
        }
        if (mysql_stmt_bind_result(stmt.get(), out.data()) != 0) {
            fail();
        }
        for (;;) {
            const int rc = mysql_stmt_fetch(stmt.get());
            if (rc == MYSQL_NO_DATA) {
                break;
            }
            // Only 1 is a failure. The truncation code falls through on purpose: the real length
            // tells below which cells need a second read.
            if (rc == 1) {
                fail();
            }
            for (unsigned i = 0; i < count; ++i) {
                if (isNull[i] != 0) {
                    addCell(nullptr, 0, true);
                } else if (out[i].buffer_type == MYSQL_TYPE_DOUBLE) {
                    std::array<char, 32> text{};
                    auto res = std::to_chars(text.data(), text.data() + text.size(), doubles[i]);
                    addCell(text.data(), static_cast<std::size_t>(res.ptr - text.data()), false);
                } else if (lengths[i] > kInitial) {
                    // A value of 1000 bytes left just its first 256 in the buffer, so it is read
                    // again whole from offset 0. One of exactly 256 fits and takes the branch
                    // below.
                    std::string whole(lengths[i], '\0');
                    MYSQL_BIND column{};
                    column.buffer_type = MYSQL_TYPE_STRING;
                    column.buffer = whole.data();
                    column.buffer_length = lengths[i];
                    if (mysql_stmt_fetch_column(stmt.get(), &column, i, 0) != 0) {
                        fail();
                    }
                    addCell(whole.data(), whole.size(), false);
                } else {
                    addCell(buffers[i].data(), lengths[i], false);
                }
            }
            ++rows_;
        }
    }
    open_ = true;
    first();
}

// Only a stored result needs the seek; prepared cells are found by calculation from the row
// number.
void Query::first() {
    current_ = 0;
    eof_ = rows_ == 0;
    if (result_ && !eof_) {
        mysql_data_seek(result_.get(), 0);
        fetchRow();
    }
}

// Past the last row only the end flag changes: with 3 rows the position stays at 2, and fields
// still read from that row. An empty result just stays at its end.
void Query::next() {
    if (current_ + 1 < rows_) {
        ++current_;
        if (result_) {
            fetchRow();
        }
    } else {
        eof_ = true;
    }
}

// With duplicate names, as a join can produce, the first column wins.
std::size_t Query::columnIndex(std::string_view field) const {
    auto same = [field](const Column& c) { return texto::MesmoNome(c.name, field); };
    const auto it = std::find_if(columns_.begin(), columns_.end(), same);
    if (it == columns_.end()) {
        throw Error(name_ + ": Field '" + std::string(field) + "' not found");
    }
    return static_cast<std::size_t>(it - columns_.begin());
}

FieldKind Query::fieldKind(std::string_view field) const {
    return columns_[columnIndex(field)].kind;
}

std::string Query::fieldText(std::string_view field) const {
    const std::size_t col = columnIndex(field);
    // The column lookup comes first, so a wrong name raises an error even on an empty result.
    if (rows_ == 0) {
        return {};
    }
    if (result_) {
        if (row_ == nullptr) {
            return {};
        }
        return textForm(columns_[col].kind,
                        std::string_view(row_[col] ? row_[col] : "", lengths_[col]),
                        row_[col] == nullptr);
    }
    // Cells lie row after row: with 3 columns, row 2 and column 1 make cell 7, whose bytes run
    // from the end of cell 6 to its own end. The very first cell starts at 0.
    const std::size_t cell = current_ * columns_.size() + col;
    const std::size_t begin = cell == 0 ? 0 : ends_[cell - 1];
    return textForm(columns_[col].kind, std::string_view(data_).substr(begin, ends_[cell] - begin),
                    nulls_[cell]);
}

}  // namespace db
