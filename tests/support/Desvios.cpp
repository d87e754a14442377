#undef _FORTIFY_SOURCE
#include "support/Desvios.h"

#include <dlfcn.h>
#include <fcntl.h>

#include <cstdarg>

std::function<int(const char*, const char*)> desvioRename;
std::function<int(int)> desvioFsync;
std::function<int(const char*, const char*)> desvioLink;
std::function<int(const char*, int, mode_t)> desvioOpen;

int renameReal(const char* de, const char* para) {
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
extern "C" int rename(const char* de, const char* para) noexcept {
    return desvioRename ? desvioRename(de, para) : renameReal(de, para);
}

extern "C" int fsync(int fd) { return desvioFsync ? desvioFsync(fd) : fsyncReal(fd); }

extern "C" int link(const char* de, const char* para) noexcept {
    return desvioLink ? desvioLink(de, para) : linkReal(de, para);
}

extern "C" int open(const char* caminho, int flags, ...) {
    mode_t modo = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        modo = static_cast<mode_t>(va_arg(args, unsigned));
        va_end(args);
    }
    return desvioOpen ? desvioOpen(caminho, flags, modo) : openReal(caminho, flags, modo);
}
