// How a connection treats TLS, decided from what the client library itself
// read in the option file: the file is never interpreted a second time.
#pragma once

#include <string>

namespace db {

// The TLS settings (and compression) the client library took from an option file.
struct OpcoesLidas {
    // A TLS option the library took: a key, certificate, CA, CRL, cipher,
    // version or fingerprint, or ssl-enforce on.
    bool tls = false;
    // ssl-verify-server-cert / tls-verify-peer as the library read the value:
    // -1 not given, 0 off (any value the library takes for false), 1 on.
    int verifica = -1;
    // The library took a compress line (with any value: it reads them all as on).
    bool comprime = false;
};

// Asks the client library, without any network traffic, what it read in the
// option file at that path ([client] and the groups it always reads).
OpcoesLidas LeOpcoes(const std::string& arquivo);

struct PoliticaTls {
    // TLS is always asked for when the server offers it. Required: without
    // a cipher in use the connection is refused.
    bool exigida = false;
    // The server's certificate is verified during the handshake, before the
    // login; only then may a login method send the password as typed.
    bool verificada = false;
};

PoliticaTls DecideTls(const OpcoesLidas& opcoes);

}  // namespace db
