// The failures of the database layer, with the server's or the library's
// error number.
#pragma once

#include <stdexcept>
#include <string>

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

}  // namespace db
