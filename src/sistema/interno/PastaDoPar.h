// What each system's side supplies to the saving of the pair (Par.cpp, the
// same order of steps everywhere): the folder, its lock, and the few file
// operations the steps are made of. Nothing above the system room needs it.
//
// One error channel: an operation either throws Falha with the system's code
// it saw, or returns that code (0 when it worked). Nothing here reads errno or
// GetLastError() after the call that set it, so a call made between a failure
// and its report never changes the reason shown.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sistema/Arquivo.h"
#include "sistema/interno/Marca.h"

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

// What a system's code means to the steps (each system's side).
// The name is taken: another fresh name is tried.
bool JaExiste(int erro);
// There is no such file (or folder on the way to it).
bool Ausente(int erro);
// A copy would fail as the link did (the disk full or read-only, the file
// gone): no copy is tried where a link was refused for that.
bool CopiaNaoAjuda(int erro);

// The folder of the pair. Names are of files in it.
class Pasta {
  public:
    virtual ~Pasta() = default;

    // One attempt at the folder's lock: true when this run holds it (until
    // the object goes), false while another run does. Throws Falha (file 0,
    // or the lock's name when something else stands there).
    virtual bool Trava() = 0;
    // Whether the name is there; any other failure throws (file 0).
    virtual bool Existe(std::string_view nome) const = 0;
    // The name removed (a read-only file of ours too): 0, or the code.
    virtual int Apaga(std::string_view nome) const = 0;
    // A file of ours under a visible name, replacing what was there: 0, or the code.
    virtual int PoeNoLugar(std::string_view de, std::string_view para) const = 0;
    // The marker renamed to the undo marker: 0, or the code.
    virtual int MarcaParaDesfazer() const = 0;
    // The renames reach the disk, where the system must be asked for that: 0,
    // or the code.
    virtual int Sincroniza() const = 0;
    // Every name in the folder (file 0 on failure).
    virtual std::vector<std::string> Nomes() const = 0;
    // A marker's text; empty when it cannot be read whole. Anything but a
    // file of its own there (a link, a folder) throws Falha naming it.
    virtual std::string LeMarca(const char* nome) const = 0;
    // A new file of ours, never one that exists, never through a link, its
    // error in it when it could not be made. POSIX modes: `modo` before the
    // umask, or those of the regular file `modelo` (read and write bits only)
    // where there is one.
    virtual Arquivo Cria(std::string_view nome, unsigned modo, std::string_view modelo) const = 0;
    // Whether an earlier file stands under the name, to be kept in reserve:
    // false when there is none, or a folder (its replacement fails before
    // anything changes). Other failures throw Falha naming `arquivo`.
    virtual bool TemAnterior(std::string_view nome, int arquivo) const = 0;
    // A second link to `nome` named `reserva`: 0, or the code.
    virtual int Vincula(std::string_view nome, std::string_view reserva) const = 0;
    // A flushed copy of the regular file `nome`, with its permissions, named
    // `reserva` (nothing left there on failure): 0, or the code.
    virtual int Copia(std::string_view nome, std::string_view reserva) const = 0;
};

// Writes the lines, each ended by CR LF, in blocks of 64 KiB; false at the
// first write that fails (the reason stays in the file).
bool GravaLinhas(Arquivo& arquivo, const std::vector<std::string>& linhas);

// A marker's whole text (UTF-8 path); empty when it is gone or cannot be read
// whole. Never through a link: anything but a file there throws Falha naming
// `nome`.
std::string LeMarca(const std::string& caminho, const char* nome);

// Each system's side: the folder (UTF-8, either separator where the system
// has two), opened but not yet locked; throws Falha (file 0).
std::unique_ptr<Pasta> Abre(const std::string& caminho);

}  // namespace sistema::par
