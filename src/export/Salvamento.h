// Saving the pair into its folder (Salvamento.cpp, over sistema/Par.h).
#pragma once

#include <QString>

#include <stdexcept>
#include <string>
#include <vector>

namespace exportacao {

// A file that could not be saved; the message names the file and the reason.
class ErroArquivo : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Writes both files (in one folder) under temporary names, flushed to the
// disk, and gives them their real names only when both are complete, RS first.
// On failure the earlier RS and RC files are left as they were, no temporary
// file stays behind, and ErroArquivo names the file and the reason (the
// system's, or "Outra exportação está gravando nesta pasta" when another run
// kept the folder for more than a few seconds). What a crashed run left in the
// folder is finished or undone first.
void SalvaArquivos(const QString& nomeRS, const std::vector<std::string>& linhasRS,
                   const QString& nomeRC, const std::vector<std::string>& linhasRC);

// What a save stopped by a crash or a power cut left in the folder of these
// files, finished or undone, and our hidden files removed, so that the folder
// holds one run's pair whatever this run's outcome. Nothing is touched in a
// folder without files of ours. Raises ErroArquivo as SalvaArquivos does.
void ArrumaPasta(const QString& nomeRS, const QString& nomeRC);

}  // namespace exportacao
