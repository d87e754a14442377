// Reaching the throwaway test server that scripts/testdb starts.
#pragma once

#include <string>

#include "db/Conexao.h"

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

// A name of this test program's own (a database, an account): the name and
// the program's pid, so that programs running at once never share one.
std::string own(const std::string& name);

// The n-th loopback address of this program's own (n < 8), outside
// 127.0.0.0/24 (the test server's, and the address nothing listens on): its
// relays and servers listen there on any port, the test server's too, without
// meeting another program's.
const char* address(unsigned n);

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
