// The pair, the same steps on every system, under the folder's lock:
//   1. what an earlier run left is finished or undone (its marker), and every
//      hidden file of ours is removed;
//   2. each new file under a fresh hidden name, flushed to the disk;
//   3. each earlier file kept under a reserve name: a second link, or a copy
//      where the file system has no links (FAT, exFAT, some network shares);
//   4. the marker, naming the files of 2 and 3, flushed;
//   5. the renames, the first file first, the folder flushed;
//   6. the marker and the reserves removed.
// A failure in 5 renames the marker to the undo marker and puts the earlier
// files back. A crash in 5 or 6 leaves the marker: the next run renames what
// is left over its target (a whole new pair), or with the undo marker puts the
// reserves back (a whole earlier pair).
#include "sistema/Par.h"

#include <filesystem>
#include <system_error>

#include "sistema/Erros.h"
#include "sistema/Marca.h"
#include "sistema/PastaDoPar.h"

namespace sistema {

namespace {

using marca::Item;
using par::Falha;
using par::Pasta;

// The files of one run: its new files and reserves that are still there.
void limpa(const Pasta& pasta, const std::array<Item, 2>& itens, int arquivo) {
    for (const Item& i : itens) {
        for (const std::string* n : {&i.novo, &i.reserva}) {
            if (!n->empty()) {
                pasta.Remove(*n, arquivo);
            }
        }
    }
}

// A marker that could not be removed is named itself.
void removeMarca(const Pasta& pasta, const char* qual) {
    try {
        pasta.Remove(qual, 0);
    } catch (Falha& f) {
        f.oculto = qual;
        throw;
    }
}

// Finishes (marker) or undoes (undo marker) an interrupted replacement and
// removes the files the marker names, then the marker. With `varre`, every
// other hidden file of ours in the folder goes too: only earlier runs can
// have left them, since this run holds the folder's lock.
void recupera(const Pasta& pasta, bool varre) {
    bool mudou = false;
    for (const char* qual : {marca::kMarca, marca::kDesfaz}) {
        if (!pasta.Existe(qual)) {
            continue;
        }
        mudou = true;
        std::array<Item, 2> itens;
        if (marca::Le(pasta.LeMarca(qual), itens)) {
            const bool desfaz = qual == marca::kDesfaz;
            std::array<bool, 2> instalado{};
            for (std::size_t i = 0; i < 2; ++i) {
                instalado[i] = !pasta.Existe(itens[i].novo);
            }
            // Nothing was renamed yet: the earlier pair is whole as it stands.
            if (instalado[0] || instalado[1]) {
                for (int i = 0; i < 2; ++i) {
                    const Item& item = itens[static_cast<std::size_t>(i)];
                    const bool feito = instalado[static_cast<std::size_t>(i)];
                    if (!desfaz && !feito) {
                        if (!pasta.PoeNoLugar(item.novo, item.nome)) {
                            pasta.Falhou(i);
                        }
                    } else if (desfaz && feito) {
                        if (item.reserva.empty()) {
                            pasta.Remove(item.nome, i);
                        } else if (pasta.Existe(item.reserva) &&
                                   !pasta.PoeNoLugar(item.reserva, item.nome)) {
                            pasta.Falhou(i);
                        }
                    }
                }
                pasta.Sincroniza();
            }
            // The marker goes first: without it the files left are plain
            // leftovers, removed by name pattern.
            removeMarca(pasta, qual);
            limpa(pasta, itens, 0);
        } else {
            removeMarca(pasta, qual);
        }
    }
    if (varre) {
        std::vector<std::string> nossos;
        for (std::string& n : pasta.Nomes()) {
            if (marca::Nosso(n, marca::kNovo) || marca::Nosso(n, marca::kAntigo)) {
                nossos.push_back(std::move(n));
            }
        }
        for (const std::string& n : nossos) {
            pasta.Remove(n, 0);
        }
        mudou = mudou || !nossos.empty();
    }
    if (mudou) {
        pasta.Sincroniza();
    }
}

[[noreturn]] void relata(const Falha& f) {
    throw ErroPar(f.arquivo, f.motivo != nullptr ? std::string(f.motivo) : erros::Descricao(f.erro),
                  false, f.oculto != nullptr ? std::string(f.oculto) : std::string());
}

// Whether the folder holds anything of ours: a lock or a marker left by a run
// that ended without tidying up, or a hidden file of ours. Unsure: yes.
bool temAlgoNosso(const std::string& caminho) {
    std::error_code erro;
    const std::filesystem::path pasta(std::u8string(caminho.begin(), caminho.end()));
    std::filesystem::directory_iterator it(pasta, erro);
    if (erro) {
        return true;
    }
    for (; it != std::filesystem::directory_iterator(); it.increment(erro)) {
        if (erro) {
            return true;
        }
        const std::u8string nome = it->path().filename().u8string();
        const std::string n(nome.begin(), nome.end());
        if (n == marca::kTrava || n == marca::kMarca || n == marca::kDesfaz ||
            marca::Nosso(n, marca::kNovo) || marca::Nosso(n, marca::kAntigo)) {
            return true;
        }
    }
    return static_cast<bool>(erro);
}

}  // namespace

std::string par::LeMarca(const std::string& caminho, const char* nome) {
    Arquivo a = Arquivo::ParaLer(caminho, true);
    if (!a.Aberto()) {
        if (a.Ausente()) {
            return {};
        }
        throw Falha{0, a.Erro(), nome};
    }
    if (!a.Comum()) {
        throw Falha{0, 0, nome, par::kNaoEhNosso};
    }
    std::string texto;
    bool cortado = false;
    if (!a.LeTudo(texto, 4096, cortado) || cortado) {
        return {};
    }
    return texto;
}

bool par::GravaLinhas(Arquivo& arquivo, const std::vector<std::string>& linhas) {
    constexpr std::size_t kBloco = std::size_t{64} * 1024;
    std::string bloco;
    bloco.reserve(kBloco + 256);
    for (const auto& linha : linhas) {
        bloco += linha;
        bloco += "\r\n";
        if (bloco.size() >= kBloco) {
            if (!arquivo.Grava(bloco)) {
                return false;
            }
            bloco.clear();
        }
    }
    return arquivo.Grava(bloco);
}

void RecuperaPasta(const std::string& caminho, std::chrono::milliseconds espera) {
    if (!temAlgoNosso(caminho)) {
        return;
    }
    try {
        recupera(*par::Abre(caminho, espera), true);
    } catch (const Falha& f) {
        relata(f);
    }
}

void GravaPar(const std::string& caminho, const std::string& nome1,
              const std::vector<std::string>& linhas1, const std::string& nome2,
              const std::vector<std::string>& linhas2, std::chrono::milliseconds espera) {
    try {
        const std::unique_ptr<Pasta> aberta = par::Abre(caminho, espera);
        const Pasta& pasta = *aberta;
        recupera(pasta, true);
        std::array<Item, 2> itens{Item{nome1, {}, {}}, Item{nome2, {}, {}}};
        const std::array<const std::vector<std::string>*, 2> linhas{&linhas1, &linhas2};
        bool marcado = false;
        try {
            for (int i = 0; i < 2; ++i) {
                itens[i].novo = pasta.GravaNovo(itens[i].nome, *linhas[i], i);
            }
            for (int i = 0; i < 2; ++i) {
                itens[i].reserva = pasta.Reserva(itens[i].nome, i);
            }
            pasta.EscreveMarca(itens);
            marcado = true;
            for (int i = 0; i < 2; ++i) {
                if (!pasta.PoeNoLugar(itens[i].novo, itens[i].nome)) {
                    pasta.Falhou(i);
                }
            }
            if (!pasta.Sincroniza()) {
                pasta.Falhou(1);
            }
        } catch (const Falha&) {
            // The earlier pair back. Where the undo cannot be recorded, the
            // marker stays as it is and the next run finishes the new pair.
            try {
                if (!marcado) {
                    limpa(pasta, itens, 0);
                } else if (pasta.MarcaParaDesfazer()) {
                    recupera(pasta, false);
                }
            } catch (const Falha&) {
            }
            throw;
        }
        // The pair is in place; what is left is tidying up.
        try {
            recupera(pasta, false);
        } catch (const Falha&) {
        }
    } catch (const Falha& f) {
        relata(f);
    }
}

}  // namespace sistema
