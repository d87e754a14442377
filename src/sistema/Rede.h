// Network settings the client library leaves to the system.
#pragma once

#include <cstdint>

namespace sistema {

// Keepalive on a connected TCP socket, with short intervals where the system
// allows it, and a bound on data left unacknowledged: a peer that went away
// (cable pulled, machine off) is noticed within about two minutes instead of
// hours. Anything the system refuses is left as it was.
void MantemViva(std::intptr_t socket);

}  // namespace sistema
