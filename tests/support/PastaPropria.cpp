// Linked into every test program: its temporary files (QTemporaryDir, its
// own servers' data, the programs it starts) in a folder of its own, removed
// when it ends. A program that dies without removing its folder (a signal,
// a time-out) leaves it to the next one: each program holds a lock on a file
// in its folder while it runs, and the folders nobody holds are removed at
// every start. Runs before any other global is made: it calls openat, not
// open, which some tests divert (support/Desvios.h).
#include <sys/file.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

namespace fs = std::filesystem;

constexpr const char* kTrava = "em-uso";

// Whether a program still holds the folder: its lock cannot be had, or the
// folder is younger than a minute (a program starting, not locked yet).
bool emUso(const fs::path& pasta) {
    std::error_code ec;
    const auto quando = fs::last_write_time(pasta, ec);
    if (ec || fs::file_time_type::clock::now() - quando < std::chrono::minutes(1)) {
        return true;
    }
    const int fd = ::openat(AT_FDCWD, (pasta / kTrava).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return false;
    }
    const bool livre = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return !livre;
}

class PastaPropria {
  public:
    PastaPropria() {
        const char* base = std::getenv("TMPDIR");
        const fs::path raiz = fs::path(base != nullptr && *base == '/' ? base : "/tmp") /
                              ("quadrel-testes-" + std::to_string(::getuid()));
        // Searchable by others, not readable: tests that open their files as
        // another account reach them as they would in /tmp.
        if (::mkdir(raiz.c_str(), 0711) != 0 && errno != EEXIST) {
            return;
        }
        struct stat st {};
        if (::lstat(raiz.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
            return;  // not ours: the system's temporary folder as it is
        }
        ::chmod(raiz.c_str(), 0711);
        std::error_code ec;
        for (const auto& entrada : fs::directory_iterator(raiz, ec)) {
            if (entrada.is_directory(ec) && !entrada.is_symlink(ec) && !emUso(entrada.path())) {
                fs::remove_all(entrada.path(), ec);
            }
        }
        std::string modelo = (raiz / (std::to_string(::getpid()) + ".XXXXXX")).string();
        if (::mkdtemp(modelo.data()) == nullptr) {
            return;
        }
        const fs::path pasta = modelo;
        ::chmod(pasta.c_str(), 0711);
        trava_ = ::openat(AT_FDCWD, (pasta / kTrava).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC,
                          0600);
        if (trava_ < 0 || ::flock(trava_, LOCK_EX | LOCK_NB) != 0) {
            fs::remove_all(pasta, ec);
            return;
        }
        pasta_ = pasta;
        dono_ = ::getpid();
        ::setenv("TMPDIR", pasta_.c_str(), 1);
    }
    ~PastaPropria() {
        if (pasta_.empty() || ::getpid() != dono_) {
            return;
        }
        std::error_code ec;
        fs::remove_all(pasta_, ec);
        ::close(trava_);
    }
    PastaPropria(const PastaPropria&) = delete;
    PastaPropria& operator=(const PastaPropria&) = delete;

  private:
    fs::path pasta_;
    int trava_ = -1;
    pid_t dono_ = 0;
};

const PastaPropria pasta;

}  // namespace
