// The system's own words for an error number, for messages shown to the operator.
#pragma once

#include <string>

namespace sistema::erros {

// UTF-8 text of the C library for the error number: in Portuguese when a
// Portuguese locale is installed, else in the system's language.
std::string Descricao(int codigo);

}  // namespace sistema::erros
