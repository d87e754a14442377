// The two statements of the window beside the export: the operator's login
// and the branch list. Single-quoted, valid under ANSI_QUOTES and
// ONLY_FULL_GROUP_BY.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "db/Consulta.h"

namespace exportacao {

// A user that is not deleted with exactly this password (Windows-1252
// bytes), compared byte for byte after the server has converted it to the
// column's own character set.
bool UsuarioValido(db::Query& temp, std::int64_t usuario, const std::string& senha);

struct Filial {
    std::int64_t numero = 0;
    std::string nome;  // as stored (Windows-1252)
};

// Branches that are not deleted, in ascending number.
std::vector<Filial> Filiais(db::Query& temp);

}  // namespace exportacao
