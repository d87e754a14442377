// What every system's side of Arquivo shares: owning and handing on the
// handle, and reading to the end under a cap.
#include "sistema/Arquivo.h"

#include <algorithm>
#include <array>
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

bool Arquivo::LeTudo(std::string& conteudo, std::size_t maximo, bool& cortado,
                     const std::function<bool()>& parar) {
    conteudo.clear();
    cortado = false;
    parado_ = false;
    // A regular file's size is known: no copy of a large file as it grows.
    if (const std::int64_t tamanho = Tamanho(); tamanho > 0) {
        conteudo.reserve(std::min(maximo, static_cast<std::size_t>(tamanho)) + 1);
    }
    erro_ = 0;
    std::array<char, 65536> buf{};
    for (;;) {
        if (parar && parar()) {
            conteudo.clear();
            parado_ = true;
            return false;
        }
        // One byte past the cap tells whether there was more.
        const std::size_t pedido = std::min(buf.size(), maximo + 1 - conteudo.size());
        const std::ptrdiff_t n = le(buf.data(), pedido);
        if (n < 0) {
            conteudo.clear();
            return false;
        }
        if (n == 0) {
            return true;
        }
        conteudo.append(buf.data(), static_cast<std::size_t>(n));
        if (conteudo.size() > maximo) {
            conteudo.resize(maximo);
            cortado = true;
            return true;
        }
    }
}

Arquivo AbreComum(const std::string& caminho, std::int64_t maximo, Recusa& recusa,
                  bool maiorServe) {
    Arquivo a = Arquivo::ParaLer(caminho, true);
    if (!a.Aberto()) {
        recusa = a.Ausente() ? Recusa::Ausente : a.Ligacao() ? Recusa::Ligacao : Recusa::Erro;
        return a;
    }
    const bool comum = a.Comum();
    if (!comum) {
        recusa = a.Erro() != 0 ? Recusa::Erro : Recusa::NaoComum;
        return Arquivo();
    }
    const std::int64_t tamanho = a.Tamanho();
    if (tamanho < 0) {
        recusa = Recusa::Erro;
        return a;
    }
    if (tamanho > maximo && !maiorServe) {
        recusa = Recusa::Grande;
        return Arquivo();
    }
    recusa = Recusa::Nenhuma;
    return a;
}

}  // namespace sistema
