// The names a connection is given (server, database), in the forms the client
// library takes only as what they are: it reads a server name holding ';' or
// '=' as a list of its own options, one holding "://" as the name of a
// connection plugin to load, and one holding ',' as a list of servers.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace comum::nomes {

// A host name (labels of letters, digits and '-', joined by single dots), an
// IPv4 address, or an IPv6 address with or without brackets: the form to hand
// the library (an IPv6 address without its brackets). Nothing for anything
// else, an empty value included.
std::optional<std::string> Servidor(std::string_view valor);

// A database name as MySQL writes one without quotes: letters, digits, '_'
// and '$' of ASCII, and any byte from 128 on (letters of other alphabets).
bool Banco(std::string_view valor);

// The bytes as ASCII, quoted: a control character, a quote, a backslash or a
// byte from 127 on escaped (\n, \t, \r, \', \\, \xNN).
std::string Visivel(std::string_view valor);

}  // namespace comum::nomes
