// The faces of the window's font, in order: "MS Sans Serif" first, then the
// nearest the system is known to draw whole.
//   POSIX:   Liberation Sans (the metrics of Arial), Arial, DejaVu Sans
//   Windows: Microsoft Sans Serif, Tahoma, Segoe UI, then DejaVu Sans
//            (Condensed, the nearest in width) before Liberation Sans: under
//            Wine, without Windows' own faces, Liberation Sans at 11 pixels
//            draws no capital I.
#pragma once

#include <string>
#include <vector>

namespace sistema {

std::vector<std::string> FacesDaJanela();

}  // namespace sistema
