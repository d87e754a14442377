/*
 * Returns a fixed list of four font face names.
 */
#include "sistema/Fontes.h"

namespace sistema {

std::vector<std::string> FacesDaJanela() {
    return {"MS Sans Serif", "Liberation Sans", "Arial", "DejaVu Sans"};
}

}  // namespace sistema
