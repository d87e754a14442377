#include "sistema/Console.h"

namespace sistema {

void PreparaConsole() {}

}  // namespace sistema
