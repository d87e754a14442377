/*
 * Makes and recognises the hidden names used in a replacement, and turns the marker that lists
 * them into text and back. A name is a dot, the target, the role and six drawn characters: Sorteia
 * builds it and Nosso checks it from the end. Texto and Le share one layout and must change
 * together.
 */
#include "sistema/interno/Marca.h"

#include <random>
#include <vector>

namespace sistema::marca {

namespace {

constexpr std::string_view kLetras =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr std::size_t kSorteadas = 6;
constexpr std::string_view kCabeca = "quadrel 1";
constexpr std::string_view kFim = "fim";

// The exact size ties the name to its target: for "a.csv" it is 12 characters plus the role, so a
// name made for "a.csv2" fails.
bool nossoPara(std::string_view n, const std::string& alvo, std::string_view papel) {
    return Nosso(n, papel) && n.size() == 1 + alvo.size() + papel.size() + kSorteadas &&
           n.substr(1, alvo.size()) == alvo;
}

// With no separator or colon, the name cannot lead out of the folder or to a Windows drive or
// stream.
bool nomeSimples(const std::string& n) {
    return !n.empty() && n != "." && n != ".." && n.find_first_of("/\\:") == std::string::npos;
}

}  // namespace

std::string Sorteia(const std::string& alvo, std::string_view papel) {
    // Seeded once per thread, so no lock is needed. A drawn name may still be taken: the caller
    // has to create it exclusively and draw again.
    thread_local std::mt19937 sorteio{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> letra(0, kLetras.size() - 1);
    std::string n = "." + alvo;
    n += papel;
    for (std::size_t i = 0; i < kSorteadas; ++i) {
        n += kLetras[letra(sorteio)];
    }
    return n;
}

bool Nosso(std::string_view n, std::string_view papel) {
    // The 2 stands for the dot and at least one character of the target; this size also keeps the
    // subtractions below from wrapping.
    if (n.size() < 2 + papel.size() + kSorteadas || n[0] != '.' ||
        n.find_first_of("/\\:") != std::string_view::npos) {
        return false;
    }
    const std::size_t letras = n.size() - kSorteadas;
    if (n.substr(letras - papel.size(), papel.size()) != papel) {
        return false;
    }
    for (char c : n.substr(letras)) {
        if (kLetras.find(c) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

std::string Texto(const std::array<Item, 2>& itens) {
    std::string t(kCabeca);
    t += '\n';
    for (const Item& i : itens) {
        t += i.nome + '\n' + i.novo + '\n' + (i.reserva.empty() ? "-" : i.reserva) + '\n';
    }
    t += kFim;
    t += '\n';
    return t;
}

// itens is filled while it is checked, so after false it may hold part of a refused marker.
bool Le(std::string_view texto, std::array<Item, 2>& itens) {
    std::vector<std::string_view> linhas;
    while (!texto.empty()) {
        const auto fim = texto.find('\n');
        // A last line without its end means a text cut short.
        if (fim == std::string_view::npos) {
            return false;
        }
        linhas.push_back(texto.substr(0, fim));
        texto.remove_prefix(fim + 1);
    }
    // Eight lines: the heading, three for each item (1 to 3, 4 to 6) and the end.
    if (linhas.size() != 8 || linhas[0] != kCabeca || linhas[7] != kFim) {
        return false;
    }
    for (std::size_t i = 0; i < 2; ++i) {
        Item& item = itens[i];
        item.nome = linhas[1 + 3 * i];
        item.novo = linhas[2 + 3 * i];
        const std::string_view reserva = linhas[3 + 3 * i];
        item.reserva = reserva == "-" ? std::string() : std::string(reserva);
        // Only names of ours are ever renamed or removed; "no earlier file"
        // is written "-", never as an empty line.
        if (!nomeSimples(item.nome) || !nossoPara(item.novo, item.nome, kNovo) ||
            (reserva != "-" && !nossoPara(item.reserva, item.nome, kAntigo))) {
            return false;
        }
    }
    return true;
}

}  // namespace sistema::marca
