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
#include <thread>

#include "sistema/Erros.h"
#include "sistema/interno/Marca.h"
#include "sistema/interno/PastaDoPar.h"

namespace sistema {

namespace {

using marca::Item;
using par::Falha;
using par::Pasta;

// The folder under its lock, waiting up to `espera` for another run.
std::unique_ptr<Pasta> abre(const std::string& caminho, std::chrono::milliseconds espera) {
    std::unique_ptr<Pasta> pasta = par::Abre(caminho);
    const auto limite = std::chrono::steady_clock::now() + espera;
    while (!pasta->Trava()) {
        if (std::chrono::steady_clock::now() >= limite) {
            throw ErroPar(0, kPastaOcupada, true);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return pasta;
}

// The name gone (it may already be).
void tira(const Pasta& pasta, std::string_view nome, int arquivo) {
    if (const int erro = pasta.Apaga(nome); erro != 0 && !par::Ausente(erro)) {
        throw Falha{arquivo, erro};
    }
}

// A file of ours that failed half-way, closed and gone. Closed first: Windows
// refuses to delete a file opened without delete sharing, and a FUSE file
// system keeps a file removed while open under a hidden name of its own. What
// goes wrong here is not reported: the failure that led here is.
void descarta(const Pasta& pasta, Arquivo& arquivo, std::string_view nome) {
    arquivo = Arquivo{};
    pasta.Apaga(nome);
}

// A fresh hidden name that `cria` could make (it answers 0, or the system's
// code): an existing file is never touched.
template <typename Cria>
std::string livre(const std::string& nome, std::string_view papel, int arquivo, Cria cria) {
    int erro = 0;
    for (int tentativa = 0; tentativa < 100; ++tentativa) {
        std::string n = marca::Sorteia(nome, papel);
        erro = cria(n);
        if (erro == 0) {
            return n;
        }
        if (!par::JaExiste(erro)) {
            break;
        }
    }
    throw Falha{arquivo, erro};
}

// The lines, each ended by CR LF, under a fresh hidden name, flushed and
// closed, with the earlier file's permissions where the system has them;
// that name.
std::string gravaNovo(const Pasta& pasta, const std::string& nome,
                      const std::vector<std::string>& linhas, int arquivo) {
    Arquivo a;
    std::string n = livre(nome, marca::kNovo, arquivo, [&](const std::string& c) {
        a = pasta.Cria(c, 0666, nome);
        return a.Aberto() ? 0 : a.Erro();
    });
    if (!par::GravaLinhas(a, linhas) || !a.Sincroniza() || !a.Fecha()) {
        const int erro = a.Erro();
        descarta(pasta, a, n);
        throw Falha{arquivo, erro};
    }
    return n;
}

// The earlier file kept under a fresh hidden name: a second link costs no
// space and leaves the name in place; where links are refused (FAT, exFAT,
// some network shares), a copy. Empty when there is none.
std::string reserva(const Pasta& pasta, const std::string& nome, int arquivo) {
    if (!pasta.TemAnterior(nome, arquivo)) {
        return {};
    }
    try {
        return livre(nome, marca::kAntigo, arquivo,
                     [&](const std::string& c) { return pasta.Vincula(nome, c); });
    } catch (const Falha& f) {
        if (par::CopiaNaoAjuda(f.erro)) {
            throw;
        }
    }
    return livre(nome, marca::kAntigo, arquivo,
                 [&](const std::string& c) { return pasta.Copia(nome, c); });
}

// The marker naming the run's files, flushed with the folder (file 1 on
// failure, and no marker left).
void escreveMarca(const Pasta& pasta, const std::array<Item, 2>& itens) {
    Arquivo m = pasta.Cria(marca::kMarca, 0600, {});
    if (!m.Aberto() || !m.Grava(marca::Texto(itens)) || !m.Sincroniza() || !m.Fecha()) {
        const int erro = m.Erro();
        descarta(pasta, m, marca::kMarca);
        throw Falha{1, erro};
    }
    if (const int erro = pasta.Sincroniza(); erro != 0) {
        pasta.Apaga(marca::kMarca);
        throw Falha{1, erro};
    }
}

// The files of one run: its new files and reserves that are still there.
void limpa(const Pasta& pasta, const std::array<Item, 2>& itens, int arquivo) {
    for (const Item& i : itens) {
        for (const std::string* n : {&i.novo, &i.reserva}) {
            if (!n->empty()) {
                tira(pasta, *n, arquivo);
            }
        }
    }
}

// A marker that could not be removed is named itself.
void removeMarca(const Pasta& pasta, const char* qual) {
    try {
        tira(pasta, qual, 0);
    } catch (Falha& f) {
        f.oculto = qual;
        throw;
    }
}

// One file of an interrupted replacement: the new one put in place
// (`desfaz` false), or the earlier one back (true). Gives the error, 0 when
// done.
int poeNoLugar(const Pasta& pasta, const Item& item, int arquivo, bool desfaz, bool instalado) {
    if (!desfaz && !instalado) {
        return pasta.PoeNoLugar(item.novo, item.nome);
    }
    if (desfaz && instalado) {
        if (item.reserva.empty()) {
            tira(pasta, item.nome, arquivo);
        } else if (pasta.Existe(item.reserva)) {
            return pasta.PoeNoLugar(item.reserva, item.nome);
        }
    }
    return 0;
}

// The replacement a readable marker names, finished or undone and flushed.
void termina(const Pasta& pasta, const std::array<Item, 2>& itens, bool desfaz) {
    std::array<bool, 2> instalado{};
    for (std::size_t i = 0; i < 2; ++i) {
        instalado[i] = !pasta.Existe(itens[i].novo);
    }
    // Nothing was renamed yet: the earlier pair is whole as it stands.
    if (!instalado[0] && !instalado[1]) {
        return;
    }
    for (int i = 0; i < 2; ++i) {
        const auto n = static_cast<std::size_t>(i);
        if (const int erro = poeNoLugar(pasta, itens[n], i, desfaz, instalado[n]); erro != 0) {
            throw Falha{i, erro};
        }
    }
    if (const int erro = pasta.Sincroniza(); erro != 0) {
        throw Falha{1, erro};
    }
}

// Every other hidden file of ours in the folder removed; whether there was any.
bool tiraSobras(const Pasta& pasta) {
    std::vector<std::string> nossos;
    for (std::string& n : pasta.Nomes()) {
        if (marca::Nosso(n, marca::kNovo) || marca::Nosso(n, marca::kAntigo)) {
            nossos.push_back(std::move(n));
        }
    }
    for (const std::string& n : nossos) {
        tira(pasta, n, 0);
    }
    return !nossos.empty();
}

// Finishes (marker) or undoes (undo marker) an interrupted replacement and
// removes the files the marker names, then the marker. With `varre`, every
// other hidden file of ours in the folder goes too: only earlier runs can
// have left them, since this run holds the folder's lock. Every flush is
// checked: a marker goes only once what it describes is on the disk.
void recupera(const Pasta& pasta, bool varre) {
    bool mudou = false;
    for (const char* qual : {marca::kMarca, marca::kDesfaz}) {
        if (!pasta.Existe(qual)) {
            continue;
        }
        mudou = true;
        std::array<Item, 2> itens;
        if (!marca::Le(pasta.LeMarca(qual), itens)) {
            removeMarca(pasta, qual);
            continue;
        }
        termina(pasta, itens, qual == marca::kDesfaz);
        // The marker goes first: without it the files left are plain
        // leftovers, removed by name pattern.
        removeMarca(pasta, qual);
        limpa(pasta, itens, 0);
    }
    if (varre) {
        mudou = tiraSobras(pasta) || mudou;
    }
    if (mudou) {
        if (const int erro = pasta.Sincroniza(); erro != 0) {
            throw Falha{0, erro};
        }
    }
}

// The new pair written beside the earlier one and put in its place;
// `marcado` once the marker names the files.
void instala(const Pasta& pasta, std::array<Item, 2>& itens,
             const std::array<const std::vector<std::string>*, 2>& linhas, bool& marcado) {
    for (int i = 0; i < 2; ++i) {
        itens[i].novo = gravaNovo(pasta, itens[i].nome, *linhas[i], i);
    }
    for (int i = 0; i < 2; ++i) {
        itens[i].reserva = reserva(pasta, itens[i].nome, i);
    }
    escreveMarca(pasta, itens);
    marcado = true;
    for (int i = 0; i < 2; ++i) {
        if (const int erro = pasta.PoeNoLugar(itens[i].novo, itens[i].nome); erro != 0) {
            throw Falha{i, erro};
        }
    }
    if (const int erro = pasta.Sincroniza(); erro != 0) {
        throw Falha{1, erro};
    }
}

// The earlier pair back after a failed replacement. Where the undo cannot be
// recorded, the marker stays as it is and the next run finishes the new pair.
void volta(const Pasta& pasta, const std::array<Item, 2>& itens, bool marcado) {
    try {
        if (!marcado) {
            limpa(pasta, itens, 0);
        } else if (pasta.MarcaParaDesfazer() == 0) {
            recupera(pasta, false);
        }
    } catch (const Falha&) {
    }
}

[[noreturn]] void relata(const Falha& f) {
    throw ErroPar(f.arquivo,
                  f.motivo != nullptr ? std::string(f.motivo) : sistema::erros::Descricao(f.erro),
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
        recupera(*abre(caminho, espera), true);
    } catch (const Falha& f) {
        relata(f);
    }
}

void GravaPar(const std::string& caminho, const std::string& nome1,
              const std::vector<std::string>& linhas1, const std::string& nome2,
              const std::vector<std::string>& linhas2, std::chrono::milliseconds espera) {
    try {
        const std::unique_ptr<Pasta> aberta = abre(caminho, espera);
        const Pasta& pasta = *aberta;
        recupera(pasta, true);
        std::array<Item, 2> itens{Item{nome1, {}, {}}, Item{nome2, {}, {}}};
        const std::array<const std::vector<std::string>*, 2> linhas{&linhas1, &linhas2};
        bool marcado = false;
        try {
            instala(pasta, itens, linhas, marcado);
        } catch (const Falha&) {
            volta(pasta, itens, marcado);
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
