// db::Error from what the server or the client library reports: the text,
// sent in the connection's character set (latin1), decoded here once.
#pragma once

#include <mysql.h>

#include <string>

#include "comum/Texto.h"
#include "db/Database.h"

namespace db {

inline Error erroDe(MYSQL* m, const std::string& antes = {}) {
    return Error(antes + texto::Utf8DeCp1252(texto::Trim(mysql_error(m))), mysql_errno(m));
}

inline Error erroDe(MYSQL_STMT* s) {
    return Error(texto::Utf8DeCp1252(texto::Trim(mysql_stmt_error(s))), mysql_stmt_errno(s));
}

}  // namespace db
