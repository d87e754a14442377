// One open file of the system, owned: closed when it goes out of scope.
// Errors are the system's numbers (errno here, GetLastError on Windows), for
// sistema::erros::Descricao; 0 means none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace sistema {

class Arquivo {
  public:
    Arquivo() = default;
    Arquivo(Arquivo&& outro) noexcept;
    Arquivo& operator=(Arquivo&& outro) noexcept;
    Arquivo(const Arquivo&) = delete;
    Arquivo& operator=(const Arquivo&) = delete;
    ~Arquivo();

    // An existing file, for reading. Never waits on a FIFO or a device; with
    // semLigacao a symbolic link in the last place of the path is refused.
    static Arquivo ParaLer(const std::string& caminho, bool semLigacao = false);
    // An existing file whose owner and permissions are checked before it is
    // read (the password file): for reading, never waiting on a FIFO or a
    // device, links followed; on Windows shared for reading only, so that
    // nobody changes, replaces or deletes it while it is open, and with the
    // right to read its access list.
    static Arquivo ParaConferir(const std::string& caminho);
    // A new file for writing, never one that exists and never through a
    // symbolic link; modo as for creat(), before the umask.
    static Arquivo Novo(const std::string& caminho, unsigned modo = 0666);

    bool Aberto() const { return nativo_ >= 0; }
    // The error of the last call that failed (the opening included).
    int Erro() const { return erro_; }
    // Whether the opening failed because there is no such file.
    bool Ausente() const;
    // Whether the opening without links failed on one.
    bool Ligacao() const;

    // Whether what was opened is a regular file (not a folder, FIFO, device).
    bool Comum();
    // Reads to the end, or up to `maximo` bytes: `cortado` says whether more
    // was left. False on a read error, or when `parar` (asked between blocks)
    // says so: then Parado().
    bool LeTudo(std::string& conteudo, std::size_t maximo, bool& cortado,
                const std::function<bool()>& parar = {});
    bool Parado() const { return parado_; }
    // The size of what was opened, or -1 (the error kept).
    std::int64_t Tamanho();
    // The next read starts at this byte from the beginning.
    bool Posiciona(std::int64_t onde);
    // Every byte, or false.
    bool Grava(std::string_view dados);
    // The contents on the disk.
    bool Sincroniza();
    // Closed, with the errors that only show up there (delayed writes).
    bool Fecha();

    // The system's own handle, for checks that only the system's side makes.
    std::intptr_t Nativo() const { return nativo_; }

  private:
    explicit Arquivo(std::intptr_t nativo, int erro) : nativo_(nativo), erro_(erro) {}
    // Keeps the error of the call that just failed; false.
    bool falhou();
    // Closes an open handle whose errors no one will read (each system's side).
    static void solta(std::intptr_t nativo);
    // One read of at most `tamanho` bytes: how many, 0 at the end, -1 on an
    // error, kept as the file's (each system's side).
    std::ptrdiff_t le(char* destino, std::size_t tamanho);

    std::intptr_t nativo_ = -1;
    int erro_ = 0;
    bool parado_ = false;
};

// Why a file that must be a regular one was not opened.
enum class Recusa {
    Nenhuma,
    Ausente,
    Ligacao,   // a symbolic link in the last place of the path
    NaoComum,  // a folder, a FIFO, a device
    Grande,    // more than the cap
    Erro,      // the system's error: Arquivo::Erro()
};

// A file of a folder, or the record, opened to be read as a regular file of
// at most `maximo` bytes: never through a symbolic link in the last place of
// the path, never waiting on a FIFO or a device. With `maiorServe` a larger
// file is opened too (whoever reads it picks its part). Closed unless recusa
// is Nenhuma or Erro (then Erro() gives the system's number).
Arquivo AbreComum(const std::string& caminho, std::int64_t maximo, Recusa& recusa,
                  bool maiorServe = false);

}  // namespace sistema
