// The start-up notice of the scheduled monthly exports: one box saying which
// branch and month did not go out, when and why, offering to fill the
// window's selection with them (the operator still logs in).
#pragma once

#include <QDateTime>

#include "app/Agenda.h"

namespace ui {

class TQuadrel;

// Says nothing when every entry's month is exported. True when the operator
// had the selection filled.
bool AvisaExportacaoMensal(TQuadrel& janela, const app::agenda::Pastas& pastas,
                           const QDateTime& agora);

}  // namespace ui
