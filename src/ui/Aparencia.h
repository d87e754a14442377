// The one font of every window of the program, set on the application before
// any window is made: the main window, the connection dialog opened alone
// (--configurar), the history and every message box draw with it.
#pragma once

#include <QFont>

namespace ui {

// "MS Sans Serif" 8 points (11 pixels), or the nearest sans-serif face the
// system has: never the toolkit's guess, which on some systems (Wine) is a
// face that is not installed.
QFont FonteDoPrograma();

// Sets it as the application's font. Call once, after the application object.
void AplicaFonteDoPrograma();

}  // namespace ui
