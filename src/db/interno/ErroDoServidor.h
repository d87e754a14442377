// db::Error from what the server or the client library reports: the text,
// sent in the connection's character set (latin1), decoded here once.
#pragma once

#include <errmsg.h>
#include <mysql.h>

#include <string>

#include "comum/Texto.h"
#include "db/Erro.h"

namespace db {

inline Error erroDe(MYSQL* m, const std::string& antes = {}) {
    return Error(antes + comum::texto::Utf8DeCp1252(comum::texto::Trim(mysql_error(m))),
                 mysql_errno(m));
}

// A failed connect. The library's text for a login method the connection
// refuses names the method only when the server asked for it in its greeting
// (after a switch of methods it shows other bytes): named here only then.
inline Error erroDoConnect(MYSQL* m) {
    if (mysql_errno(m) != CR_PLUGIN_NOT_ALLOWED) {
        return erroDe(m);
    }
    const std::string dito = mysql_error(m);
    const auto abre = dito.find('\'');
    const auto fecha = abre == std::string::npos ? abre : dito.find('\'', abre + 1);
    const std::string nome =
        fecha == std::string::npos ? std::string() : dito.substr(abre + 1, fecha - abre - 1);
    const bool conhecido = nome == "mysql_clear_password" || nome == "dialog";
    return Error("O servidor pediu " +
                     (conhecido ? "o método de login " + nome
                                : std::string("um método de login que o programa recusa")) +
                     ". Sem um certificado do servidor verificado, o programa recusa os métodos "
                     "que enviam a senha como digitada (mysql_clear_password, dialog) e os que "
                     "não conhece: verifique o certificado com ssl-ca no arquivo de senha",
                 CR_PLUGIN_NOT_ALLOWED);
}

inline Error erroDe(MYSQL_STMT* s) {
    return Error(comum::texto::Utf8DeCp1252(comum::texto::Trim(mysql_stmt_error(s))),
                 mysql_stmt_errno(s));
}

}  // namespace db
