// Saving two files of one folder as a pair: both reach the disk complete
// before either gets its name, a failure leaves the earlier pair as it was,
// a crash leaves a whole pair for the next run, and one run at a time writes
// into a folder.
#pragma once

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

namespace sistema {

// The reason when another run holds the folder.
inline constexpr const char* kPastaOcupada = "Outra exportação está gravando nesta pasta";

// Why the pair was not saved: which file to name (0 the first, 1 the second,
// or a hidden file of ours in the folder) and the reason in Portuguese (the
// system's text for its error, or ours).
class ErroPar : public std::runtime_error {
  public:
    ErroPar(int arquivo, const std::string& motivo, bool ocupada = false, std::string oculto = {})
        : std::runtime_error(motivo),
          arquivo_(arquivo),
          ocupada_(ocupada),
          oculto_(std::move(oculto)) {}
    int Arquivo() const { return arquivo_; }
    // Another run was saving into the folder: nothing was written.
    bool Ocupada() const { return ocupada_; }
    // The name of our own file at fault (the lock, a marker); empty when the
    // fault is the pair's file.
    const std::string& Oculto() const { return oculto_; }

  private:
    int arquivo_;
    bool ocupada_;
    std::string oculto_;
};

// Writes each file's lines, each ended by CR LF, under names of its own (UTF-8)
// in the folder. Waits up to `espera` for another run saving into the folder.
// Before writing, finishes or undoes what a run stopped by a crash left there
// and removes the hidden files of ours it left. Throws ErroPar.
void GravaPar(const std::string& pasta, const std::string& nome1,
              const std::vector<std::string>& linhas1, const std::string& nome2,
              const std::vector<std::string>& linhas2,
              std::chrono::milliseconds espera = std::chrono::seconds(5));

// Only the finishing or undoing of an interrupted save and the removal of our
// hidden files, under the folder's lock as GravaPar takes it; nothing at all
// (not even the lock) when the folder holds no file of ours. Throws ErroPar.
void RecuperaPasta(const std::string& pasta,
                   std::chrono::milliseconds espera = std::chrono::seconds(5));

}  // namespace sistema
