/*
 * Removes from the process environment the variables whose names DoBanco accepts, and returns
 * those names.
 */
#include "sistema/Ambiente.h"

#include <cstdlib>
#include <cstring>

extern char** environ;

namespace sistema {

std::vector<std::string> LimpaAmbienteDoBanco() {
    std::vector<std::string> nomes;
    for (char** v = environ; v != nullptr && *v != nullptr; ++v) {
        const char* igual = std::strchr(*v, '=');
        std::string nome = igual != nullptr ? std::string(*v, static_cast<std::size_t>(igual - *v))
                                            : std::string(*v);
        if (DoBanco(nome)) {
            nomes.push_back(std::move(nome));
        }
    }
    // A second pass, because unsetenv shifts the entries of the very array the first loop walks.
    for (const std::string& nome : nomes) {
        ::unsetenv(nome.c_str());
    }
    return nomes;
}

}  // namespace sistema
