// What every system's side of Arquivo shares: owning and handing on the handle.
#include "sistema/Arquivo.h"

#include <utility>

namespace sistema {

Arquivo::Arquivo(Arquivo&& outro) noexcept
    : nativo_(std::exchange(outro.nativo_, -1)), erro_(outro.erro_) {}

Arquivo& Arquivo::operator=(Arquivo&& outro) noexcept {
    if (this != &outro) {
        if (nativo_ >= 0) {
            solta(nativo_);
        }
        nativo_ = std::exchange(outro.nativo_, -1);
        erro_ = outro.erro_;
    }
    return *this;
}

Arquivo::~Arquivo() {
    if (nativo_ >= 0) {
        solta(nativo_);
    }
}

}  // namespace sistema
