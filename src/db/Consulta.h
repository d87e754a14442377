// The query object: whole results stored on the client, or a stream read as it
// arrives; typed fields read as text (Consulta.cpp).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "db/Conexao.h"
#include "db/Formas.h"

struct st_mysql_res;

namespace db {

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
    Connection& connection() { return connection_; }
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
