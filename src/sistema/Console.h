// The terminal the command line writes to.
#pragma once

namespace sistema {

// Messages are written in UTF-8: the Windows console is told so (its own code
// page would turn every accent into another letter); elsewhere nothing to do.
void PreparaConsole();

}  // namespace sistema
