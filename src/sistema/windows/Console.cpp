/*
 * Switches console output to UTF-8, the encoding of the program's texts.
 */
#include "sistema/Console.h"

#include <windows.h>

namespace sistema {

void PreparaConsole() { SetConsoleOutputCP(CP_UTF8); }

}  // namespace sistema
