/*
 * Runs one SQL text on a Connection and hands out its rows as text, found by column name. The
 * unprepared open() keeps the library's stored result and walks it with row_ and lengths_, while
 * the prepared open() copies its cells into data_, ends_ and nulls_ and leaves result_ empty;
 * first(), next() and fieldText() tell the two apart by result_. openStream() and fetch() take
 * rows one by one as they arrive, and execute() keeps none. Each run calls close() first and then
 * connection_.handle(), which may connect or raise Stopped.
 */
#include "db/Consulta.h"

#include <mysql.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <span>
#include <string_view>

#include "comum/Texto.h"
#include "db/interno/ErroDoServidor.h"

namespace db {

Query::Query(Connection& connection, std::string name)
    : connection_(connection), name_(std::move(name)) {}

// The open result goes too, since its columns and rows belong to the old text.
void Query::setSql(std::string sql) {
    close();
    sql_ = std::move(sql);
}

void Query::ResultFree::operator()(st_mysql_res* r) const { mysql_free_result(r); }

// Back to no rows, at the end. For a streamed result the library first reads off the rows not yet
// fetched, so closing early may still wait for the server, but the connection can then take
// another statement.
void Query::close() {
    open_ = false;
    eof_ = true;
    streamed_ = false;
    rows_ = 0;
    current_ = 0;
    columns_.clear();
    result_.reset();
    // Both pointed into the result just freed.
    row_ = nullptr;
    lengths_ = nullptr;
    data_.clear();
    ends_.clear();
    nulls_.clear();
}

void Query::execute() {
    // Before the query: the library refuses a new statement while a streamed result is unread.
    close();
    MYSQL* m = connection_.handle();
    if (mysql_real_query(m, sql_.data(), sql_.size()) != 0) {
        throw erroDe(m, name_ + ": ");
    }
    // A statement with a result still sends it; its loss is an error too.
    if (MYSQL_RES* r = mysql_store_result(m)) {
        mysql_free_result(r);
    } else if (mysql_errno(m) != 0) {
        throw erroDe(m, name_ + ": ");
    }
}

// Names are copied, so they outlive the library's field array. A DECIMAL(10,2) column gets true
// and 2 as its last two values; an Integer one gets true and 0, except YEAR, which gets false and
// 0.
void Query::addColumns(const st_mysql_field* fields, unsigned count) {
    columns_.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        const FieldKind kind = fieldKindOf(fields[i]);
        const bool decimal =
            fields[i].type == MYSQL_TYPE_NEWDECIMAL || fields[i].type == MYSQL_TYPE_DECIMAL;
        const bool exact = kind == FieldKind::Integer && fields[i].type != MYSQL_TYPE_YEAR;
        columns_.push_back({std::string(fields[i].name, fields[i].name_length), kind,
                            decimal || exact, decimal ? fields[i].decimals : 0U});
    }
}

// Cells lie end to end in data_, row after row, and ends_ holds where each one stops. The cells
// "ab", NULL, "c" give data_ "abc", ends_ 2, 2, 3; nulls_ alone tells a NULL from an empty text.
void Query::addCell(const char* data, std::size_t length, bool isNull) {
    if (!isNull) {
        data_.append(data, length);
    }
    ends_.push_back(data_.size());
    nulls_.push_back(isNull);
}

namespace {
struct ResultFree {
    void operator()(MYSQL_RES* r) const { mysql_free_result(r); }
};
using ResultPtr = std::unique_ptr<MYSQL_RES, ResultFree>;

struct StmtClose {
    void operator()(MYSQL_STMT* s) const { mysql_stmt_close(s); }
};
using StmtPtr = std::unique_ptr<MYSQL_STMT, StmtClose>;
}  // namespace

// The whole result is brought to the client, so rows_ is known at once. A statement without a
// result set opens too, with no rows and eof_ true.
void Query::open() {
    close();
    MYSQL* m = connection_.handle();
    if (mysql_real_query(m, sql_.data(), sql_.size()) != 0) {
        throw erroDe(m);
    }
    result_.reset(mysql_store_result(m));
    if (!result_) {
        // A result cut short (connection lost, time-out) comes back as no
        // result at all, and the library may have reset the field count by
        // then: only the error number tells it from a statement without rows.
        if (mysql_errno(m) != 0 || mysql_field_count(m) != 0) {
            throw erroDe(m);
        }
    } else {
        addColumns(mysql_fetch_fields(result_.get()), mysql_num_fields(result_.get()));
        rows_ = static_cast<std::size_t>(mysql_num_rows(result_.get()));
    }
    open_ = true;
    first();
}

// No row is current until fetch() returns true, and rows_ counts those fetched so far. eof_ stays
// true from close(), so the end is told by fetch(), not by eof_.
void Query::openStream() {
    close();
    MYSQL* m = connection_.handle();
    if (mysql_real_query(m, sql_.data(), sql_.size()) != 0) {
        throw erroDe(m);
    }
    result_.reset(mysql_use_result(m));
    // Kept for the error checks of fetch(): asking connection_.handle() again could raise Stopped
    // or connect anew, losing the handle the rows come from.
    stream_ = m;
    if (!result_) {
        if (mysql_errno(m) != 0 || mysql_field_count(m) != 0) {
            throw erroDe(m);
        }
    } else {
        addColumns(mysql_fetch_fields(result_.get()), mysql_num_fields(result_.get()));
    }
    streamed_ = true;
    open_ = true;
}

bool Query::fetch() {
    if (!streamed_ || !result_) {
        return false;
    }
    row_ = mysql_fetch_row(result_.get());
    if (row_ == nullptr) {
        // The end, or a result cut short: streamed, only the error number
        // tells them apart.
        if (mysql_errno(stream_) != 0) {
            // Read before the result is freed, because freeing works on the same handle.
            const Error e = erroDe(stream_);
            result_.reset();
            throw e;
        }
        // result_ stays while row_ is null, so fieldText() gives empty text after the last row.
        return false;
    }
    lengths_ = mysql_fetch_lengths(result_.get());
    ++rows_;
    return true;
}

// The lengths hold for the current row alone, so both are renewed together.
void Query::fetchRow() {
    row_ = mysql_fetch_row(result_.get());
    lengths_ = row_ != nullptr ? mysql_fetch_lengths(result_.get()) : nullptr;
}

namespace {
// A prepared statement's parameters, where the library reads them.
struct Entrada {
    std::vector<MYSQL_BIND> binds;
    std::vector<unsigned long> lengths;

    // Texts are bound by address, not copied: params must stay alive and unchanged until the
    // statement has run. Both vectors get their full size here, as growing lengths would break the
    // pointers in binds.
    explicit Entrada(std::span<const Param> params) : binds(params.size()), lengths(params.size()) {
        for (std::size_t i = 0; i < params.size(); ++i) {
            MYSQL_BIND& b = binds[i];
            if (const auto* n = std::get_if<std::int64_t>(&params[i])) {
                b.buffer_type = MYSQL_TYPE_LONGLONG;
                b.buffer = const_cast<std::int64_t*>(n);
            } else {
                const auto& s = std::get<std::string>(params[i]);
                b.buffer_type = MYSQL_TYPE_STRING;
                b.buffer = const_cast<char*>(s.data());
                b.buffer_length = s.size();
                lengths[i] = s.size();
                b.length = &lengths[i];
            }
        }
    }
    // A copy's binds would still point into the lengths of the first object.
    Entrada(const Entrada&) = delete;
    Entrada& operator=(const Entrada&) = delete;
};

// Where the library puts a prepared statement's rows: floating values as
// doubles, everything else as the library's text.
class Saida {
  public:
    Saida(MYSQL_STMT* stmt, const MYSQL_FIELD* fields, unsigned count)
        : stmt_(stmt),
          fields_(fields),
          out_(count),
          buffers_(count),
          doubles_(count),
          lengths_(count),
          isNull_(count) {
        // The binds point into this object's own vectors, which must not change size once bound.
        for (unsigned i = 0; i < count; ++i) {
            MYSQL_BIND& b = out_[i];
            b.is_null = &isNull_[i];
            b.length = &lengths_[i];
            if (fields[i].type == MYSQL_TYPE_DOUBLE || fields[i].type == MYSQL_TYPE_FLOAT) {
                b.buffer_type = MYSQL_TYPE_DOUBLE;
                b.buffer = &doubles_[i];
            } else {
                buffers_[i].resize(kInitial);
                b.buffer_type = MYSQL_TYPE_STRING;
                b.buffer = buffers_[i].data();
                b.buffer_length = kInitial;
            }
        }
    }
    Saida(const Saida&) = delete;
    Saida& operator=(const Saida&) = delete;

    // False when the library refuses the buffers.
    bool liga() { return mysql_stmt_bind_result(stmt_, out_.data()) == 0; }

    // The next row into the buffers; false at the end.
    bool proxima() {
        const int rc = mysql_stmt_fetch(stmt_);
        if (rc == MYSQL_NO_DATA) {
            return false;
        }
        if (rc == 1) {
            throw erroDe(stmt_);
        }
        // A row with a cell cut to its buffer (MYSQL_DATA_TRUNCATED) counts as a row too; celula()
        // fetches such a cell whole.
        return true;
    }

    // Column i of the row as text, valid until the next call; none for NULL.
    std::optional<std::string_view> celula(unsigned i) {
        if (isNull_[i] != 0) {
            return std::nullopt;
        }
        if (out_[i].buffer_type == MYSQL_TYPE_DOUBLE) {
            // Shortest text that reads back as the value; a FLOAT as the
            // float stored (0.1, not the double 0.100000001490116).
            char* const fim = texto_.data() + texto_.size();
            const auto res =
                fields_[i].type == MYSQL_TYPE_FLOAT
                    ? std::to_chars(texto_.data(), fim, static_cast<float>(doubles_[i]))
                    : std::to_chars(texto_.data(), fim, doubles_[i]);
            return std::string_view(texto_.data(),
                                    static_cast<std::size_t>(res.ptr - texto_.data()));
        }
        // lengths_ holds the full length even when the buffer took less: a cell of 256 bytes fits,
        // one of 300 is read again from offset 0 into inteira_.
        if (lengths_[i] > kInitial) {
            inteira_.assign(lengths_[i], '\0');
            MYSQL_BIND column{};
            column.buffer_type = MYSQL_TYPE_STRING;
            column.buffer = inteira_.data();
            column.buffer_length = lengths_[i];
            if (mysql_stmt_fetch_column(stmt_, &column, i, 0) != 0) {
                throw erroDe(stmt_);
            }
            return std::string_view(inteira_);
        }
        return std::string_view(buffers_[i].data(), lengths_[i]);
    }

  private:
    static constexpr unsigned long kInitial = 256;
    // Borrowed, like fields_: the statement and its metadata must outlive this object.
    MYSQL_STMT* stmt_;
    const MYSQL_FIELD* fields_;
    std::vector<MYSQL_BIND> out_;
    std::vector<std::string> buffers_;
    std::vector<double> doubles_;
    std::vector<unsigned long> lengths_;
    std::vector<my_bool> isNull_;
    // The shortest form of a double takes at most 24 characters, as in -1.7976931348623157e+308.
    std::array<char, 32> texto_{};
    std::string inteira_;
};
}  // namespace

// The cells are copied out, so the rows outlive the statement, which is closed on return.
void Query::open(std::span<const Param> params) {
    close();
    MYSQL* m = connection_.handle();
    StmtPtr stmt(mysql_stmt_init(m));
    if (!stmt) {
        throw erroDe(m);
    }
    auto fail = [&] { throw erroDe(stmt.get()); };
    if (mysql_stmt_prepare(stmt.get(), sql_.data(), sql_.size()) != 0) {
        fail();
    }
    // Checked before binding, because the library reads as many binds as the statement has
    // markers: two markers with one parameter would read past the vector.
    if (mysql_stmt_param_count(stmt.get()) != params.size()) {
        throw Error("Wrong number of parameters");
    }
    Entrada in(params);
    if (!in.binds.empty() && mysql_stmt_bind_param(stmt.get(), in.binds.data()) != 0) {
        fail();
    }
    if (mysql_stmt_execute(stmt.get()) != 0) {
        fail();
    }
    ResultPtr meta(mysql_stmt_result_metadata(stmt.get()));
    // No metadata and no error means a statement without a result set, such as an UPDATE: it opens
    // with no rows.
    if (!meta && mysql_stmt_errno(stmt.get()) != 0) {
        fail();
    }
    if (meta) {
        if (mysql_stmt_store_result(stmt.get()) != 0) {
            fail();
        }
        const unsigned count = mysql_num_fields(meta.get());
        const MYSQL_FIELD* fields = mysql_fetch_fields(meta.get());
        addColumns(fields, count);
        Saida out(stmt.get(), fields, count);
        if (!out.liga()) {
            fail();
        }
        while (out.proxima()) {
            for (unsigned i = 0; i < count; ++i) {
                const std::optional<std::string_view> c = out.celula(i);
                // Copied at once, as the next celula() call may overwrite the text.
                addCell(c ? c->data() : nullptr, c ? c->size() : 0, !c);
            }
            ++rows_;
        }
    }
    open_ = true;
    first();
}

// For the results of either open(): mysql_data_seek() needs stored rows, not streamed ones.
void Query::first() {
    current_ = 0;
    eof_ = rows_ == 0;
    if (result_ && !eof_) {
        mysql_data_seek(result_.get(), 0);
        fetchRow();
    }
}

// Past the last row only eof_ changes: with 3 rows current_ goes 0, 1, 2 and stays 2, so
// fieldText() still reads the last row.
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

// With columns of the same name, the first one wins.
std::size_t Query::columnIndex(std::string_view field) const {
    auto same = [field](const Column& c) { return comum::texto::MesmoNome(c.name, field); };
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
    // Looked up before the row check, so an unknown name raises Error even when there are no rows.
    const std::size_t col = columnIndex(field);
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
    // With 3 columns, column 2 of row 1 is cell 1 * 3 + 2 = 5, which runs from ends_[4] to
    // ends_[5]; cell 0 has no predecessor and starts at 0.
    const std::size_t cell = current_ * columns_.size() + col;
    const std::size_t begin = cell == 0 ? 0 : ends_[cell - 1];
    return textForm(columns_[col].kind, std::string_view(data_).substr(begin, ends_[cell] - begin),
                    nulls_[cell]);
}

}  // namespace db
