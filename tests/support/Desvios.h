// Seams in front of the C library's open, link, rename, unlink and fsync, for
// the tests of the pair's saving: a test makes one call fail, or stops a
// forked run there as a crash would. Linked into a test binary, they replace
// the C library's functions of the same names for the whole binary; unset,
// they call through.
#pragma once

#include <sys/types.h>

#include <functional>

extern std::function<int(const char*, const char*)> desvioRename;
extern std::function<int(int)> desvioFsync;
extern std::function<int(const char*, const char*)> desvioLink;
extern std::function<int(const char*, int, mode_t)> desvioOpen;
extern std::function<int(const char*)> desvioUnlink;

int renameReal(const char* de, const char* para);
int fsyncReal(int fd);
int linkReal(const char* de, const char* para);
int openReal(const char* caminho, int flags, mode_t modo);
int unlinkReal(const char* caminho);

// A seam that makes its call fail says so here, before it sets errno. From
// then on every call through a seam first makes a system call of its own that
// fails for another reason (EBADF), as a log line or a cleanup between the
// failure and its report would: the reason reported must be the one the
// failed call gave, carried from there, never errno read again later.
void desvioFalhou();
// The calls made through a seam since the failure (each changed errno).
int chamadasAposFalha();

// Every seam unset again when it goes out of scope.
struct Desvios {
    Desvios() = default;
    Desvios(const Desvios&) = delete;
    Desvios& operator=(const Desvios&) = delete;
    ~Desvios();
};
