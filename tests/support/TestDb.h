// Reaching the throwaway test server that scripts/testdb starts.
#pragma once

#include <string>

#include "db/Database.h"

namespace testdb {

std::string host();
unsigned port();
std::string password();

// Settings of the test server on a connection, optionally with a database.
void configure(db::Connection& connection, const std::string& database = {});

// Drops and creates the database, then runs each statement in it.
void recreate(const std::string& database, const std::string& script = {});

// Runs statements separated by ";\n" on a connection to the database.
void run(const std::string& database, const std::string& script);

// Recreates the database with the small pharmacy of tests/support/farmacia.sql.
void recreateFarmacia(const std::string& database);

}  // namespace testdb
