// The run of an export or a check under its time limit.
#pragma once

#include <QStringList>
#include <QTextStream>

#include <functional>
#include <optional>

#include "cli/LinhaDeComando.h"
#include "cli/Pedido.h"
#include "export/Execucao.h"
#include "export/Registro.h"

namespace cli::linhadecomando {

// The run, from antes (the files a check reads, given the time limit's
// question) and the connect on. Gives nothing when r holds the run's result,
// else the exit code of its failure, said on erro and kept in the record's
// outcome and message. emMemoria: the lines are kept, no file is written.
std::optional<Saida> Roda(const Pedido& p, bool emMemoria, const QStringList& pastasConfig,
                          QTextStream& erro, exportacao::Execucao& r,
                          exportacao::registro::Registro& anotado,
                          const std::function<void(const std::function<bool()>&)>& antes = {});

}  // namespace cli::linhadecomando
