/*
 * Tells whether systemd runs the machine, and runs a command with a time limit while collecting
 * what it prints. The child's output and errors share one pipe, which the parent drains until end
 * of file or the deadline; then the child is reaped and its exit code returned.
 */
#include "sistema/Agendador.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>

extern char** environ;

namespace sistema::agendador {

namespace {

constexpr std::size_t kSaidaMaxima = std::size_t{64} * 1024;

}  // namespace

bool SystemdAtivo() {
    struct stat s {};
    // systemd makes this directory when it is the running init, so having the package installed is
    // not enough.
    return ::lstat("/run/systemd/system/", &s) == 0 && S_ISDIR(s.st_mode);
}

int Roda(const std::vector<std::string>& argumentos, std::string& saida,
         std::chrono::seconds espera) {
    saida.clear();
    if (argumentos.empty()) {
        return -1;
    }
    std::array<int, 2> cano{};
    if (::pipe2(cano.data(), O_CLOEXEC) != 0) {
        return -1;
    }
    posix_spawn_file_actions_t acoes;
    posix_spawn_file_actions_init(&acoes);
    // An empty standard input, so a child that asks a question gets end of file instead of
    // waiting.
    posix_spawn_file_actions_addopen(&acoes, 0, "/dev/null", O_RDONLY, 0);
    // The copies made by dup2 lose O_CLOEXEC and survive the exec; the pipe's own descriptors
    // close there.
    posix_spawn_file_actions_adddup2(&acoes, cano[1], 1);
    posix_spawn_file_actions_adddup2(&acoes, cano[1], 2);
    std::vector<char*> argv;
    argv.reserve(argumentos.size() + 1);
    for (const auto& a : argumentos) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn does no PATH search, so the first argument must be the program's path.
    const int erro = ::posix_spawn(&pid, argv[0], &acoes, nullptr, argv.data(), environ);
    // The parent's write end goes too, or read would never report end of file after the child
    // exits.
    posix_spawn_file_actions_destroy(&acoes);
    ::close(cano[1]);
    if (erro != 0) {
        ::close(cano[0]);
        return -1;
    }
    const auto limite = std::chrono::steady_clock::now() + espera;
    bool parado = false;
    std::array<char, 4096> buf{};
    for (;;) {
        // Recomputed each turn, so a child that keeps printing cannot extend the deadline.
        const auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(
            limite - std::chrono::steady_clock::now());
        if (resta.count() <= 0) {
            ::kill(pid, SIGKILL);
            parado = true;
            break;
        }
        pollfd p{cano[0], POLLIN, 0};
        const int n = ::poll(&p, 1, static_cast<int>(resta.count()));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            continue;
        }
        const ssize_t lidos = ::read(cano[0], buf.data(), buf.size());
        if (lidos < 0 && errno == EINTR) {
            continue;
        }
        if (lidos <= 0) {
            break;
        }
        // Past the limit the output is still read but dropped, so the child never blocks on a full
        // pipe. The test precedes the append: at 65535 bytes a full block still enters, giving
        // 69631.
        if (saida.size() < kSaidaMaxima) {
            saida.append(buf.data(), static_cast<std::size_t>(lidos));
        }
    }
    ::close(cano[0]);
    int status = 0;
    // Also after the kill, so no zombie is left.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (parado || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

}  // namespace sistema::agendador
