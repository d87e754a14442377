// Windows-1252, the code page of the management database's text.
#pragma once

#include <QString>

#include <optional>
#include <string>
#include <string_view>

namespace exportacao::cp1252 {

// Bytes to text; the five undefined bytes map to the control characters of
// the same code, as Windows does.
QString Decodifica(std::string_view bytes);

// Text to bytes; nothing when a character has no Windows-1252 code.
std::optional<std::string> Codifica(const QString& text);

// Text that is UTF-8 when valid, else Windows-1252 (server messages are latin1).
QString DeMensagem(std::string_view bytes);

}  // namespace exportacao::cp1252
