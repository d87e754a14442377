/*
 * Judges a variable by its name alone, upper-cased first, so that mysql_pwd counts as MYSQL_PWD
 * does; the prefixes take whole families, SSLKEYLOGFILE has to match in full.
 */
#include "sistema/Ambiente.h"

#include <algorithm>
#include <cctype>

namespace sistema {

bool DoBanco(const std::string& nome) {
    std::string maiusculas = nome;
    // Windows' names ignore the letter case.
    std::transform(maiusculas.begin(), maiusculas.end(), maiusculas.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    for (const char* prefixo : {"MYSQL_", "MARIADB_", "LIBMYSQL_"}) {
        if (maiusculas.rfind(prefixo, 0) == 0) {
            return true;
        }
    }
    return maiusculas == "SSLKEYLOGFILE";
}

}  // namespace sistema
