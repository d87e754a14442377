// Who runs the program, and appending one record of an export so that two
// runs never mix their lines (the record's folder: Pastas.h).
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "sistema/Pastas.h"

namespace sistema {

// The account of the machine that runs the program ("" when unknown).
std::string Conta();

// Appends linha to the file (made, with its folder, when missing; then it
// starts with cabecalho) under an exclusive lock held at most `espera`, in one
// write, flushed to the disk. A last line left without its end (a power cut)
// is ended first, so the new record is a line of its own. Returns 0, or the
// system's error number for sistema::erros::Descricao, or one of these.
constexpr int kOcupado = -1;   // the lock was not had in time
constexpr int kNaoComum = -2;  // a folder, a FIFO or a device stands at the path
constexpr int kLigacao = -3;   // a symbolic link stands there: never followed
int Acrescenta(const std::string& arquivo, std::string_view cabecalho, std::string_view linha,
               std::chrono::milliseconds espera = std::chrono::seconds(5));

}  // namespace sistema
