// A settings file written whole or not at all: under a temporary name in the
// same folder, flushed to the disk, then put in place of the old one in one
// step, so that a reader (the management system, a scheduled export) meets
// the old file or the new one, never half of either.
#pragma once

#include <string>
#include <string_view>

namespace sistema {

enum class Acesso {
    Comum,      // the system's default permissions
    SoDoDono,   // POSIX 0600; Windows: the running user, SYSTEM, Administrators
    DaMaquina,  // POSIX 0600; Windows: SYSTEM and Administrators only
};

// Empty when the file is in place; else why not, in Portuguese, in lower
// case, to follow the file's name. The private forms are given to the new
// file when it is created, never afterwards, and with inheritance from the
// folder removed (Windows): they pass the checks of ArquivoPrivado.
std::string GravaInteiro(const std::string& caminho, std::string_view conteudo, Acesso acesso);

// Whether the running account may create files in the folder or, when it
// does not exist yet, in the nearest folder above it that does.
bool PodeGravar(const std::string& pasta);

// Whether the folder or, when it does not exist yet, the nearest folder above
// it lies on a file system mounted read-only (no account may write there).
bool SomenteLeitura(const std::string& pasta);

// Whether the program runs as the system's administrator (root; on Windows a
// member of Administrators with its rights in force): the machine's settings
// are theirs, as the monthly job that reads them.
bool Administrador();

}  // namespace sistema
