/*
 * Relays TCP between test clients and the server from one thread of its own, and breaks the link
 * on demand. roda polls the listening socket and both ends of each pair, and writes what it reads
 * at one end to the other. On the way it looks in the client's bytes for the marks a test has set;
 * those that silence, cut or record are cleared when seen. The marks are plain strings read
 * without a lock, so they must be set before a client connects.
 */
#include "support/Retransmissor.h"

#include "support/TestDb.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string_view>
#include <vector>

namespace {
// One relayed connection. Its two sockets are closed together and set to -1, which marks the pair
// for removal at the end of the turn.
struct Par {
    int cliente;
    int servidor;
    // Bytes of the server's answer still to forward before the cut; -1 none.
    long long ateOCorte = -1;
    // Reset when the client next sends anything.
    bool cortaNaProxima = false;
    bool gravando = false;
};

// A reset instead of an orderly close: no FIN, the peer sees the connection
// broken.
void reinicia(int fd) {
    // Lingering on with a time of zero: close drops what is still unsent and sends RST.
    const linger l{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::close(fd);
}
}  // namespace

Retransmissor::Retransmissor(const std::string& endereco, unsigned escuta,
                             const std::string& destino, unsigned porta)
    : destino_(destino), portaDestino_(porta) {
    // An IPv6 address to listen on, too; the server is always reached over IPv4.
    const bool v6 = endereco.find(':') != std::string::npos;
    escuta_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Lets the port be bound again while connections of an earlier relay on it are still in
    // TIME_WAIT.
    const int sim = 1;
    ::setsockopt(escuta_, SOL_SOCKET, SO_REUSEADDR, &sim, sizeof sim);
    sockaddr_storage a{};
    socklen_t n = 0;
    if (v6) {
        auto& a6 = reinterpret_cast<sockaddr_in6&>(a);
        a6.sin6_family = AF_INET6;
        a6.sin6_port = htons(static_cast<uint16_t>(escuta));
        ::inet_pton(AF_INET6, endereco.c_str(), &a6.sin6_addr);
        n = sizeof a6;
    } else {
        auto& a4 = reinterpret_cast<sockaddr_in&>(a);
        a4.sin_family = AF_INET;
        a4.sin_port = htons(static_cast<uint16_t>(escuta));
        ::inet_pton(AF_INET, endereco.c_str(), &a4.sin_addr);
        n = sizeof a4;
    }
    // A socket that was not made is caught here as well. getsockname writes the bound address over
    // a, so with escuta 0 porta_ gets the port the system chose.
    if (escuta_ < 0 || ::bind(escuta_, reinterpret_cast<sockaddr*>(&a), n) != 0 ||
        ::listen(escuta_, 16) != 0 ||
        ::getsockname(escuta_, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
        throw std::runtime_error("relay: cannot listen");
    }
    porta_ = ntohs(v6 ? reinterpret_cast<sockaddr_in6&>(a).sin6_port
                      : reinterpret_cast<sockaddr_in&>(a).sin_port);
    thread_ = std::thread([this] { roda(); });
}

// The thread is joined before the sockets are closed, since roda polls escuta_ and adds to
// segurados_ until it ends.
Retransmissor::~Retransmissor() {
    fim_ = true;
    thread_.join();
    ::close(escuta_);
    for (const int c : segurados_) {
        ::close(c);
    }
}

void Retransmissor::roda() {
    std::vector<Par> pares;
    auto fecha = [](Par& p) {
        ::close(p.cliente);
        ::close(p.servidor);
        p.cliente = p.servidor = -1;
    };
    while (!fim_) {
        // What clients send meanwhile waits in the sockets' buffers, and new connections in the
        // listen queue, until retoma.
        if (silencioso_) {
            // Nothing is read, written or accepted.
            ::usleep(10000);
            continue;
        }
        // Slot 0 is the listening socket; pair i has its client at 1 + 2i and its server at 2 +
        // 2i. Two pairs make five entries, and (5 - 1) / 2 gives vistos = 2.
        std::vector<pollfd> fds{{escuta_, POLLIN, 0}};
        for (const Par& p : pares) {
            fds.push_back({p.cliente, POLLIN, 0});
            fds.push_back({p.servidor, POLLIN, 0});
        }
        // The 10 ms limit brings the loop back to fim_ and silencioso_ when no traffic comes.
        if (::poll(fds.data(), fds.size(), 10) <= 0) {
            continue;
        }
        if ((fds[0].revents & POLLIN) != 0) {
            const int c = ::accept4(escuta_, nullptr, nullptr, SOCK_CLOEXEC);
            const int numero = ++aceitas_;
            // Counted from 1, with 0 for no holding: seguraDe_ 2 forwards the first connection and
            // holds the later ones. The pairs skipped by the continue lose nothing, as poll
            // reports their unread data again.
            if (c >= 0 && seguraDe_ > 0 && numero >= seguraDe_) {
                // Accepted, never greeted.
                segurados_.push_back(c);
                continue;
            }
            const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<uint16_t>(portaDestino_));
            ::inet_pton(AF_INET, destino_.c_str(), &a.sin_addr);
            if (c >= 0 && s >= 0 && ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
                // As the server's own sockets: every piece sent at once, so
                // that the relay adds no wait of its own to a link's measure.
                const int sim = 1;
                ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &sim, sizeof sim);
                ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &sim, sizeof sim);
                pares.push_back({c, s});
            } else {
                ::close(c);
                ::close(s);
            }
        }
        // Only the pairs polled above; one accepted just now waits for the next turn.
        const std::size_t vistos = (fds.size() - 1) / 2;
        for (std::size_t i = 0; i < vistos; ++i) {
            Par& p = pares[i];
            for (int lado = 0; lado < 2 && p.cliente >= 0; ++lado) {
                const pollfd& f = fds[1 + 2 * i + static_cast<std::size_t>(lado)];
                if ((f.revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
                    continue;
                }
                char buf[65536];
                const int de = lado == 0 ? p.cliente : p.servidor;
                const int para = lado == 0 ? p.servidor : p.cliente;
                const ssize_t lidos = ::read(de, buf, sizeof buf);
                if (lidos <= 0) {
                    fecha(p);
                    break;
                }
                // Overwritten in place, before the other marks are looked for, so those see the
                // replaced text. With different lengths nothing is replaced. Like the marks, the
                // text is found only when it lies whole within one read.
                if (lado == 0 && !troca_.empty() && troca_.size() == trocaPor_.size()) {
                    std::string_view tudo(buf, static_cast<std::size_t>(lidos));
                    for (auto at = tudo.find(troca_); at != std::string_view::npos;
                         at = tudo.find(troca_, at + troca_.size())) {
                        trocaPor_.copy(buf + at, trocaPor_.size());
                    }
                }
                const std::string_view lido(buf, static_cast<std::size_t>(lidos));
                if (lado == 0 && !marca_.empty() && lido.find(marca_) != std::string_view::npos) {
                    // Swallowed: the statement never reaches the server. Once.
                    marca_.clear();
                    silencioso_ = true;
                    // Leaves only this pair; the others seen by this poll are still served before
                    // the silence begins.
                    break;
                }
                if (lado == 0 && p.cortaNaProxima) {
                    // Said before the client can see it.
                    cortou_ = true;
                    reinicia(p.cliente);
                    reinicia(p.servidor);
                    p.cliente = p.servidor = -1;
                    break;
                }
                // The check of cortaNaProxima comes before this, so the packet that carries the
                // mark does not itself cause the cut. Recording stops here and starts again only
                // if this packet holds its mark.
                if (lado == 0) {
                    p.gravando = false;
                    if (!marcaDoCorteSeguinte_.empty() &&
                        lido.find(marcaDoCorteSeguinte_) != std::string_view::npos) {
                        marcaDoCorteSeguinte_.clear();
                        p.cortaNaProxima = true;
                    }
                    if (!marcaDoCorte_.empty() &&
                        lido.find(marcaDoCorte_) != std::string_view::npos) {
                        marcaDoCorte_.clear();
                        p.ateOCorte = static_cast<long long>(corte_);
                    }
                    if (!marcaDaGravacao_.empty() &&
                        lido.find(marcaDaGravacao_) != std::string_view::npos) {
                        marcaDaGravacao_.clear();
                        p.gravando = true;
                    }
                }
                ssize_t aEnviar = lidos;
                // Only the part before the cut goes on. With a cut at 100 and pieces of 60 and 80
                // bytes, the first passes and leaves 40; of the second 40 pass, the count reaches
                // 0 and both ends are reset. A cut at 0 resets on the answer's first piece,
                // sending none of it.
                if (lado == 1 && p.ateOCorte >= 0 && p.ateOCorte < lidos) {
                    aEnviar = static_cast<ssize_t>(p.ateOCorte);
                }
                if (lado == 1 && p.gravando) {
                    // gravado reads the text from another thread, hence the lock.
                    std::lock_guard<std::mutex> lock(mutex_);
                    gravado_.append(buf, static_cast<std::size_t>(aEnviar));
                }
                // send may take less than asked. MSG_NOSIGNAL turns a closed peer into an error
                // here instead of a SIGPIPE, which would end the test program.
                for (ssize_t feitos = 0; feitos < aEnviar;) {
                    const ssize_t w =
                        ::send(para, buf + feitos, static_cast<std::size_t>(aEnviar - feitos),
                               MSG_NOSIGNAL);
                    if (w <= 0) {
                        break;
                    }
                    feitos += w;
                }
                if (lado == 1 && p.ateOCorte >= 0) {
                    p.ateOCorte -= aEnviar;
                    if (p.ateOCorte == 0) {
                        cortou_ = true;
                        reinicia(p.cliente);
                        reinicia(p.servidor);
                        p.cliente = p.servidor = -1;
                        break;
                    }
                }
            }
        }
        // Only after the loop, whose index i has to match the slots in fds.
        std::erase_if(pares, [](const Par& p) { return p.cliente < 0; });
    }
    for (Par& p : pares) {
        fecha(p);
    }
}

// If the constructor throws, rede keeps what it held. Otherwise the caller must keep rede for as
// long as it uses the address, since destroying it stops the relay.
std::string NaPortaPadrao(std::unique_ptr<Retransmissor>& rede) {
    if (testdb::port() == 3306) {
        return testdb::host();
    }
    try {
        rede = std::make_unique<Retransmissor>(testdb::address(4), 3306, testdb::host(),
                                               testdb::port());
    } catch (const std::runtime_error&) {
        return {};
    }
    return testdb::address(4);
}
