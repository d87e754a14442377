// The process's environment as the client library would read it.
#pragma once

#include <string>
#include <vector>

namespace sistema {

// Removes every variable the MySQL/MariaDB client library (or its TLS
// library) would take as a setting: MYSQL_PWD, MYSQL_HOST, MYSQL_TCP_PORT,
// MYSQL_UNIX_PORT and every other MYSQL_*, MARIADB_* (MARIADB_PLUGIN_DIR,
// MARIADB_TLS_DISABLE_PEER_VERIFICATION...), LIBMYSQL_* (LIBMYSQL_PLUGINS
// loads shared objects) and SSLKEYLOGFILE (writes the session's keys). The
// names removed, in the order found. Called first thing, before any thread.
std::vector<std::string> LimpaAmbienteDoBanco();

// Whether the variable's name is one of those.
bool DoBanco(const std::string& nome);

}  // namespace sistema
