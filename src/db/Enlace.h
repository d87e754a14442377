// The link to the server as measured on a connection, and whether the
// session's traffic is compressed over it.
#pragma once

#include <chrono>

#include "db/Conexao.h"

namespace db {

struct Enlace {
    std::chrono::microseconds idaEVolta{0};
    // Bytes per second from the server; 0 when not measured.
    double taxa = 0;
};

// Below this rate from the server zlib at both ends costs less than the
// bytes it saves (about 25-30 Mbit/s measured on an export).
constexpr double kTaxaQueCompensa = 30e6 / 8;

// Compressed or not: the option file's compress=0 / =1 (-1: not said)
// decides, else the link: only a measured rate below kTaxaQueCompensa.
bool Comprime(const Enlace& enlace, int doArquivo);

// On the connected session, which must not be compressed: one statement
// whose 64 KiB answer comes as a train of rows; the round trip until the
// first, the rate over the rest; when that is slow, a second train and the
// faster of the two. Raises Error as any statement.
Enlace MedeEnlace(Connection& conexao);

// Before a run's statements, on the connected session: measures the link
// when the option file does not decide and connects again compressed when
// compression pays; a session compressed by an earlier choice is measured
// on a new plain one first. Companions made afterwards follow the choice.
// Gives the measure (not measured: zeros).
Enlace AjustaCompressao(Connection& conexao);

}  // namespace db
