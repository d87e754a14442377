// A shop's link between two network namespaces, in user space: the kernel of
// the bench machine has no netem. Two TUN devices, one in each namespace,
// made beforehand (ip tuntap add mode tun); every packet read from one is
// written to the other after its serialisation at the link's rate (a queue
// per direction, as a router's) and the one-way delay.
//   rede_relay NS_A DEV_A NS_B DEV_B BITS_PER_SECOND DELAY_MICROSECONDS [QUEUE_BYTES]
// NS_A and NS_B are namespace files (/run/netns/NAME); 0 bits per second is
// no rate limit. A packet that finds the queue over QUEUE_BYTES (default
// 1.5 MB, a thousand full packets) is dropped, as a full router drops it.
// Prints "pronto" once both devices are attached; ends on SIGTERM or SIGINT
// and then prints the packets and bytes moved and dropped each way.
#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <string>
#include <vector>

namespace {

volatile std::sig_atomic_t fim = 0;

void termina(int /*sinal*/) { fim = 1; }

std::int64_t agoraNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

[[noreturn]] void falha(const std::string& oque) {
    std::fprintf(stderr, "rede_relay: %s: %s\n", oque.c_str(), std::strerror(errno));
    std::exit(1);
}

// The TUN device DEV of the namespace in the file NS; the descriptor stays
// tied to that device whatever namespace the process moves to afterwards.
int abreTun(const char* ns, const char* dev) {
    const int fdNs = open(ns, O_RDONLY | O_CLOEXEC);
    if (fdNs < 0 || setns(fdNs, CLONE_NEWNET) != 0) {
        falha(std::string("namespace ") + ns);
    }
    close(fdNs);
    const int fd = open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        falha("/dev/net/tun");
    }
    ifreq ifr{};
    ifr.ifr_flags = IFF_TUN | IFF_NO_PI;
    std::snprintf(ifr.ifr_name, IFNAMSIZ, "%s", dev);
    if (ioctl(fd, TUNSETIFF, &ifr) != 0) {
        falha(std::string("TUNSETIFF ") + dev);
    }
    if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) {
        falha("O_NONBLOCK");
    }
    return fd;
}

struct Pacote {
    std::int64_t chegada;  // when it leaves the far end of the link
    std::vector<char> dados;
};

// One direction of the link.
struct Sentido {
    int de = -1;
    int para = -1;
    std::int64_t livre = 0;  // when the link has sent everything queued
    std::deque<Pacote> fila;
    std::uint64_t pacotes = 0, bytes = 0, perdidos = 0;
};

struct Link {
    double nsPorByte = 0;  // serialisation; 0: no limit
    std::int64_t atraso = 0;
    double filaMax = 1.5e6;

    // Everything the device has now, queued with the time each arrives.
    void le(Sentido& s) const {
        char buf[65536];
        for (;;) {
            const ssize_t n = read(s.de, buf, sizeof buf);
            if (n <= 0) {
                if (n < 0 && errno != EAGAIN && errno != EINTR) {
                    falha("read");
                }
                return;
            }
            const std::int64_t agora = agoraNs();
            const std::int64_t inicio = s.livre > agora ? s.livre : agora;
            // The bytes still waiting for the link, at its rate.
            if (nsPorByte > 0 && static_cast<double>(inicio - agora) / nsPorByte > filaMax) {
                ++s.perdidos;
                continue;
            }
            s.livre = inicio + static_cast<std::int64_t>(nsPorByte * static_cast<double>(n));
            s.fila.push_back({s.livre + atraso, std::vector<char>(buf, buf + n)});
        }
    }

    // Writes what has arrived; the time of the next arrival, or -1.
    static std::int64_t entrega(Sentido& s) {
        const std::int64_t agora = agoraNs();
        while (!s.fila.empty() && s.fila.front().chegada <= agora) {
            const auto& p = s.fila.front();
            const ssize_t n = write(s.para, p.dados.data(), p.dados.size());
            if (n < 0 && errno != EAGAIN && errno != EINTR && errno != EIO) {
                falha("write");
            }
            if (n > 0) {
                ++s.pacotes;
                s.bytes += static_cast<std::uint64_t>(n);
            } else {
                ++s.perdidos;
            }
            s.fila.pop_front();
        }
        return s.fila.empty() ? -1 : s.fila.front().chegada;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7 && argc != 8) {
        std::fprintf(stderr,
                     "usage: rede_relay NS_A DEV_A NS_B DEV_B BITS_PER_SECOND "
                     "DELAY_MICROSECONDS [QUEUE_BYTES]\n");
        return 2;
    }
    Link link;
    const double bits = std::strtod(argv[5], nullptr);
    link.nsPorByte = bits > 0 ? 8e9 / bits : 0;
    link.atraso = static_cast<std::int64_t>(std::strtod(argv[6], nullptr) * 1000);
    if (argc == 8) {
        link.filaMax = std::strtod(argv[7], nullptr);
    }
    const int a = abreTun(argv[1], argv[2]);
    const int b = abreTun(argv[3], argv[4]);

    struct sigaction sa {};
    sa.sa_handler = termina;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigset_t bloqueados;
    sigemptyset(&bloqueados);
    sigaddset(&bloqueados, SIGTERM);
    sigaddset(&bloqueados, SIGINT);
    sigset_t livres;
    sigprocmask(SIG_BLOCK, &bloqueados, &livres);

    Sentido ida;  // A to B
    ida.de = a;
    ida.para = b;
    Sentido volta;
    volta.de = b;
    volta.para = a;
    std::printf("pronto\n");
    std::fflush(stdout);

    while (fim == 0) {
        std::int64_t proxima = -1;
        for (Sentido* s : {&ida, &volta}) {
            const std::int64_t t = Link::entrega(*s);
            if (t >= 0 && (proxima < 0 || t < proxima)) {
                proxima = t;
            }
        }
        pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
        timespec espera{};
        timespec* limite = nullptr;
        if (proxima >= 0) {
            const std::int64_t falta = proxima - agoraNs();
            if (falta > 0) {
                espera.tv_sec = falta / 1000000000;
                espera.tv_nsec = falta % 1000000000;
            }
            limite = &espera;
        }
        const int n = ppoll(fds, 2, limite, &livres);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            falha("ppoll");
        }
        if ((fds[0].revents & POLLIN) != 0) {
            link.le(ida);
        }
        if ((fds[1].revents & POLLIN) != 0) {
            link.le(volta);
        }
    }
    std::printf(
        "A->B %llu packets %llu bytes %llu dropped; B->A %llu packets %llu bytes %llu "
        "dropped\n",
        static_cast<unsigned long long>(ida.pacotes), static_cast<unsigned long long>(ida.bytes),
        static_cast<unsigned long long>(ida.perdidos),
        static_cast<unsigned long long>(volta.pacotes),
        static_cast<unsigned long long>(volta.bytes),
        static_cast<unsigned long long>(volta.perdidos));
    return 0;
}
