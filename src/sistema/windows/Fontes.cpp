/*
 * Hands the window its font face names in a fixed order, MS Sans Serif first.
 */
#include "sistema/Fontes.h"

namespace sistema {

std::vector<std::string> FacesDaJanela() {
    return {"MS Sans Serif",         "Microsoft Sans Serif", "Tahoma",          "Segoe UI",
            "DejaVu Sans Condensed", "DejaVu Sans",          "Liberation Sans", "Arial"};
}

}  // namespace sistema
