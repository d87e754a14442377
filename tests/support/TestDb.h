// Reaching the throwaway test server that scripts/testdb starts.
#pragma once

#include <string>

#include "db/Database.h"

namespace testdb {

std::string host();
unsigned port();
std::string password();
// "port=N\n": the line that points a password file at the test server's port
// (also the port of the tests' relays and own servers on other addresses).
std::string portLine();

// QUADREL_TEST_COMPRESS=1: every test connection's traffic is compressed
// (the option file of configure says compress=1).
bool compressed();

// Settings of the test server on a connection, optionally with a database.
// With QUADREL_TEST_SQL_MODE set (the table of modes in tests/CMakeLists.txt),
// the connection's session starts in that sql_mode.
void configure(db::Connection& connection, const std::string& database = {});

// Drops and creates the database, then runs each statement in it.
void recreate(const std::string& database, const std::string& script = {});

// Runs statements separated by ";\n" on a connection to the database.
void run(const std::string& database, const std::string& script);

// Recreates the database with the small pharmacy of tests/support/farmacia.sql.
void recreateFarmacia(const std::string& database);

}  // namespace testdb
