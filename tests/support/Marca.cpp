// A shared object that leaves a mark when loaded: a line in the file that
// QUADREL_TESTE_MARCA names. The tests point the client library at it as a
// plugin, to see that nothing loads it.
#include <cstdio>
#include <cstdlib>

namespace {
struct Marca {
    Marca() {
        if (const char* nome = std::getenv("QUADREL_TESTE_MARCA"); nome != nullptr) {
            if (std::FILE* f = std::fopen(nome, "a"); f != nullptr) {
                std::fputs("carregada\n", f);
                std::fclose(f);
            }
        }
    }
};
const Marca marca;
}  // namespace
