// Runs a program and writes its peak resident memory (KiB) to the file named
// first: the program's own, as a small process of ours forks it. A test's
// own child would count the test's memory too (the copy it was forked as).
//   quadrel_pico ARQUIVO PROGRAMA [ARGUMENTOS...]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 3) {
        return 125;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        return 125;
    }
    if (pid == 0) {
        ::execv(argv[2], argv + 2);
        ::_exit(127);
    }
    int status = 0;
    rusage uso{};
    if (::wait4(pid, &status, 0, &uso) != pid) {
        return 125;
    }
    if (FILE* f = std::fopen(argv[1], "w")) {
        std::fprintf(f, "%ld\n", uso.ru_maxrss);
        std::fclose(f);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
