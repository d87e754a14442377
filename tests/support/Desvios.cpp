/*
 * Replaces rename, fsync, link, unlink and open for the whole test program, so a test can make a
 * chosen call fail. Each replacement first runs estorva, then the hook if one is set, otherwise
 * the C library's function. The fortified headers may define open inline, which would clash with
 * the definition below, so the macro goes before any include.
 */
#undef _FORTIFY_SOURCE
#include "support/Desvios.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>

std::function<int(const char*, const char*)> desvioRename;
std::function<int(int)> desvioFsync;
std::function<int(const char*, const char*)> desvioLink;
std::function<int(const char*, int, mode_t)> desvioOpen;
std::function<int(const char*)> desvioUnlink;

namespace {

std::atomic<bool> falhou{false};
std::atomic<int> depois{0};

// After an injected failure: errno changed by a real call before each call.
void estorva() {
    if (falhou) {
        // close(-1) leaves EBADF in errno, so a reason read too late comes out wrong. close is not
        // replaced here, so this cannot recurse.
        ++depois;
        (void)::close(-1);
    }
}

}  // namespace

// Called from a hook, it leaves the failing call uncounted, since estorva has already run: a later
// unlink and rename give 2.
void desvioFalhou() {
    falhou = true;
    depois = 0;
}

int chamadasAposFalha() { return depois; }

// The count stays readable until the next desvioFalhou.
Desvios::~Desvios() {
    desvioRename = nullptr;
    desvioFsync = nullptr;
    desvioLink = nullptr;
    desvioOpen = nullptr;
    desvioUnlink = nullptr;
    falhou = false;
}

int renameReal(const char* de, const char* para) {
    // RTLD_NEXT skips the replacement below; a plain rename here would call itself forever.
    static auto* real =
        reinterpret_cast<int (*)(const char*, const char*)>(dlsym(RTLD_NEXT, "rename"));
    return real(de, para);
}

int fsyncReal(int fd) {
    static auto* real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
    return real(fd);
}

int linkReal(const char* de, const char* para) {
    static auto* real =
        reinterpret_cast<int (*)(const char*, const char*)>(dlsym(RTLD_NEXT, "link"));
    return real(de, para);
}

int openReal(const char* caminho, int flags, mode_t modo) {
    static auto* real = reinterpret_cast<int (*)(const char*, int, ...)>(dlsym(RTLD_NEXT, "open"));
    return real(caminho, flags, modo);
}

int unlinkReal(const char* caminho) {
    static auto* real = reinterpret_cast<int (*)(const char*)>(dlsym(RTLD_NEXT, "unlink"));
    return real(caminho);
}

extern "C" int rename(const char* de, const char* para) noexcept {
    estorva();
    return desvioRename ? desvioRename(de, para) : renameReal(de, para);
}

extern "C" int fsync(int fd) {
    estorva();
    return desvioFsync ? desvioFsync(fd) : fsyncReal(fd);
}

extern "C" int link(const char* de, const char* para) noexcept {
    estorva();
    return desvioLink ? desvioLink(de, para) : linkReal(de, para);
}

extern "C" int unlink(const char* caminho) noexcept {
    estorva();
    return desvioUnlink ? desvioUnlink(caminho) : unlinkReal(caminho);
}

extern "C" int open(const char* caminho, int flags, ...) {
    mode_t modo = 0;
    // O_TMPFILE includes the O_DIRECTORY bit, so the whole mask is compared: O_DIRECTORY alone
    // brings no mode argument to read.
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        modo = static_cast<mode_t>(va_arg(args, unsigned));
        va_end(args);
    }
    estorva();
    return desvioOpen ? desvioOpen(caminho, flags, modo) : openReal(caminho, flags, modo);
}
