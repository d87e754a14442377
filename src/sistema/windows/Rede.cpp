#include "sistema/Rede.h"

// winsock2.h before windows.h, and mstcpip.h after both.
#include <winsock2.h>

#include <windows.h>

#include <mstcpip.h>

namespace sistema {

namespace {
// TCP_MAXRT of ws2ipdef.h, which MinGW's headers lack.
constexpr int kTcpMaxRt = 5;
}  // namespace

void MantemViva(std::intptr_t socket) {
    const auto s = static_cast<SOCKET>(socket);
    // First probe after 60 s of silence, then every 10 s (Windows gives up
    // after 10 probes).
    tcp_keepalive valores{1, 60000, 10000};
    DWORD devolvidos = 0;
    (void)WSAIoctl(s, SIO_KEEPALIVE_VALS, &valores, sizeof valores, nullptr, 0, &devolvidos,
                   nullptr, nullptr);
    // A statement sent into a dead network is retried for 2 minutes.
    const DWORD segundos = 120;
    (void)setsockopt(s, IPPROTO_TCP, kTcpMaxRt, reinterpret_cast<const char*>(&segundos),
                     sizeof segundos);
}

}  // namespace sistema
