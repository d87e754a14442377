// What each system's side supplies to the saving of the pair (Par.cpp, the
// same order of steps everywhere): the folder, held under its lock, and the
// few file operations the steps are made of. Nothing above the system room
// needs it.
#pragma once

#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sistema/Arquivo.h"
#include "sistema/Marca.h"

namespace sistema::par {

// The file a failure names (0 the first, 1 the second) and the system's own
// error code (errno, or Windows' code); or one of our hidden files (the lock,
// a marker) when the fault is that file's, and our own reason where the
// system has none.
struct Falha {
    int arquivo;
    int erro;
    const char* oculto = nullptr;
    const char* motivo = nullptr;
};

// Why a name of ours is not used: something else stands there.
inline constexpr const char* kNaoEhNosso =
    "tem um nome reservado do programa mas não é um arquivo dele; remova-o ou dê outro nome a ele";

// The folder of the pair, its lock held while the object lives. Operations
// that fail throw Falha naming `arquivo`; those that answer false leave the
// reason for Falhou.
class Pasta {
  public:
    virtual ~Pasta() = default;

    // Throws Falha with the reason the last operation failed.
    [[noreturn]] virtual void Falhou(int arquivo) const = 0;
    // Whether the name is there; any other failure throws (file 0).
    virtual bool Existe(std::string_view nome) const = 0;
    // The name gone (it may already be).
    virtual void Remove(std::string_view nome, int arquivo) const = 0;
    // A file of ours under a visible name, replacing what was there.
    virtual bool PoeNoLugar(std::string_view de, std::string_view para) const = 0;
    // The renames reach the disk, where the system must be asked for that.
    virtual bool Sincroniza() const = 0;
    // Every name in the folder (file 0 on failure).
    virtual std::vector<std::string> Nomes() const = 0;
    // A marker's text; empty when it cannot be read whole. Anything but a
    // file of its own there (a link, a folder) throws Falha naming it.
    virtual std::string LeMarca(const char* nome) const = 0;
    // The lines, each ended by CR LF, under a fresh hidden name, flushed and
    // closed; that name.
    virtual std::string GravaNovo(const std::string& nome, const std::vector<std::string>& linhas,
                                  int arquivo) const = 0;
    // The earlier file kept under a fresh hidden name (a second link, or a
    // copy where links are refused); empty when there is none.
    virtual std::string Reserva(const std::string& nome, int arquivo) const = 0;
    // The marker naming the run's files, flushed (file 1 on failure).
    virtual void EscreveMarca(const std::array<marca::Item, 2>& itens) const = 0;
    // The marker renamed to the undo marker.
    virtual bool MarcaParaDesfazer() const = 0;
};

// Writes the lines, each ended by CR LF, in blocks of 64 KiB; false at the
// first write that fails (the reason stays in the file).
bool GravaLinhas(Arquivo& arquivo, const std::vector<std::string>& linhas);

// A marker's whole text (UTF-8 path); empty when it is gone or cannot be read
// whole. Never through a link: anything but a file there throws Falha naming
// `nome`.
std::string LeMarca(const std::string& caminho, const char* nome);

// Each system's side: the folder (UTF-8, either separator where the system
// has two) opened and locked, waiting up to `espera` for another run; throws
// Falha, or ErroPar when another run holds the folder.
std::unique_ptr<Pasta> Abre(const std::string& caminho, std::chrono::milliseconds espera);

}  // namespace sistema::par
