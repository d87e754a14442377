#include "sistema/Rede.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace sistema {

void MantemViva(std::intptr_t socket) {
    const int fd = static_cast<int>(socket);
    auto liga = [fd](int nivel, int opcao, int valor) {
        (void)::setsockopt(fd, nivel, opcao, &valor, sizeof valor);
    };
    liga(SOL_SOCKET, SO_KEEPALIVE, 1);
    // First probe after 60 s of silence, then every 10 s, given up after 6.
#ifdef TCP_KEEPIDLE
    liga(IPPROTO_TCP, TCP_KEEPIDLE, 60);
#endif
#ifdef TCP_KEEPINTVL
    liga(IPPROTO_TCP, TCP_KEEPINTVL, 10);
#endif
#ifdef TCP_KEEPCNT
    liga(IPPROTO_TCP, TCP_KEEPCNT, 6);
#endif
    // A statement sent into a dead network is retried for 2 minutes, not 15.
#ifdef TCP_USER_TIMEOUT
    liga(IPPROTO_TCP, TCP_USER_TIMEOUT, 120000);
#endif
}

}  // namespace sistema
