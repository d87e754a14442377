// How long a client's traffic lasted on a device: from the first byte either
// way to the last time more than a few packets' headers came in (the
// server's goodbye when the client closes is no reading), sampled every
// 0.2 ms. For the program that is its statements and reading, without its
// start and its saving.
//   rede_vigia DEV    (in the client's namespace; ends on SIGTERM)
// Prints the span in milliseconds and the bytes moved, both ways.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

volatile std::sig_atomic_t fim = 0;

void termina(int /*sinal*/) { fim = 1; }

std::int64_t agoraNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

std::uint64_t le(int fd) {
    char buf[32];
    const ssize_t n = pread(fd, buf, sizeof buf - 1, 0);
    if (n <= 0) {
        return 0;
    }
    buf[n] = '\0';
    return std::strtoull(buf, nullptr, 10);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: rede_vigia DEV\n");
        return 2;
    }
    const std::string base = std::string("/sys/class/net/") + argv[1] + "/statistics/";
    const int rx = open((base + "rx_bytes").c_str(), O_RDONLY | O_CLOEXEC);
    const int tx = open((base + "tx_bytes").c_str(), O_RDONLY | O_CLOEXEC);
    if (rx < 0 || tx < 0) {
        std::perror(base.c_str());
        return 1;
    }
    struct sigaction sa {};
    sa.sa_handler = termina;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    const std::uint64_t rx0 = le(rx);
    const std::uint64_t tx0 = le(tx);
    std::uint64_t rxAntes = rx0;
    std::int64_t primeiro = -1;
    std::int64_t ultimo = -1;
    std::printf("pronto\n");
    std::fflush(stdout);
    const timespec passo{0, 200000};
    while (fim == 0) {
        const std::uint64_t r = le(rx);
        const std::uint64_t t = le(tx);
        const std::int64_t agora = agoraNs();
        if (primeiro < 0 && (r != rx0 || t != tx0)) {
            primeiro = agora;
        }
        // Acknowledgements and the closing handshake: 66 bytes a packet.
        if (r > rxAntes + 150) {
            ultimo = agora;
        }
        rxAntes = r;
        nanosleep(&passo, nullptr);
    }
    const double ms = primeiro < 0 || ultimo < 0 ? 0 : static_cast<double>(ultimo - primeiro) / 1e6;
    std::printf("%.1f %llu\n", ms, static_cast<unsigned long long>(le(rx) - rx0 + le(tx) - tx0));
    return 0;
}
