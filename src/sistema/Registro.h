// Where the record of the exports lives, who runs the program, and appending
// one record to it so that two runs never mix their lines.
//   POSIX:   $XDG_DATA_HOME/quadrel/ (~/.local/share/quadrel/ when unset or
//            not absolute); /var/lib/quadrel/ for root
//   Windows: %LOCALAPPDATA%\Quadrel\; %PROGRAMDATA%\Quadrel\ for SYSTEM
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace sistema {

// The folder, UTF-8, ending with its separator.
std::string PastaDoRegistro();

// The account of the machine that runs the program ("" when unknown).
std::string Conta();

// Appends linha to the file (made, with its folder, when missing; then it
// starts with cabecalho) under an exclusive lock held at most `espera`, in one
// write, flushed to the disk. A last line left without its end (a power cut)
// is ended first, so the new record is a line of its own. Returns 0, or the
// system's error number for erros::Descricao (-1: the lock was not had in time).
int Acrescenta(const std::string& arquivo, std::string_view cabecalho, std::string_view linha,
               std::chrono::milliseconds espera = std::chrono::seconds(5));

}  // namespace sistema
