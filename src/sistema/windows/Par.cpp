// The pair on Windows, in the same order and with the same file names as on
// POSIX systems, under the folder's lock:
//   1. what an earlier run left is finished or undone (its marker), and every
//      hidden file of ours is removed;
//   2. each new file under a fresh hidden name (CREATE_NEW), flushed;
//   3. each earlier file kept under a reserve name: a hard link, or a copy
//      where links are refused (FAT sticks, some network shares);
//   4. the marker, naming the files of 2 and 3, flushed;
//   5. MoveFileExW(MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH), RS first;
//   6. the marker and the reserves removed.
// A failure in 5 renames the marker to the undo marker and puts the earlier
// files back; a crash leaves the marker for the next run, as on POSIX.
#include "sistema/Par.h"

#include <array>
#include <string_view>
#include <thread>

#include "sistema/Arquivo.h"
#include "sistema/Erros.h"
#include "sistema/Marca.h"
#include "sistema/windows/Windows.h"

namespace sistema {

namespace {

using windows::ChamadasAtuais;
using windows::Largo;
using windows::Nativo;

using marca::Item;
using marca::kAntigo;
using marca::kDesfaz;
using marca::kMarca;
using marca::kNovo;
using marca::kTrava;
constexpr DWORD kSubstitui = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;

// The file a failure names and the system's error code.
struct Falha {
    int arquivo;
    DWORD erro;
};

[[noreturn]] void falha(int arquivo, DWORD erro = GetLastError()) { throw Falha{arquivo, erro}; }

bool ausente(DWORD erro) { return erro == ERROR_FILE_NOT_FOUND || erro == ERROR_PATH_NOT_FOUND; }
bool jaExiste(DWORD erro) { return erro == ERROR_FILE_EXISTS || erro == ERROR_ALREADY_EXISTS; }

// "<folder>\<name>", the folder with either separator.
std::wstring em(const std::string& pasta, std::string_view nome) {
    std::wstring c = Nativo(pasta);
    if (c.empty() || c.back() != L'\\') {
        c += L'\\';
    }
    c += Largo(nome);
    return c;
}

bool existe(const std::wstring& caminho, int arquivo) {
    if (GetFileAttributesW(caminho.c_str()) != INVALID_FILE_ATTRIBUTES) {
        return true;
    }
    const DWORD erro = GetLastError();
    if (!ausente(erro)) {
        falha(arquivo, erro);
    }
    return false;
}

void remove(const std::wstring& caminho, int arquivo) {
    windows::Chamadas& c = ChamadasAtuais();
    if (c.apaga(caminho.c_str())) {
        return;
    }
    DWORD erro = GetLastError();
    // A read-only reserve goes too.
    if (erro == ERROR_ACCESS_DENIED && c.atributos(caminho.c_str(), FILE_ATTRIBUTE_NORMAL) &&
        c.apaga(caminho.c_str())) {
        return;
    }
    erro = erro == ERROR_ACCESS_DENIED ? GetLastError() : erro;
    if (!ausente(erro)) {
        falha(arquivo, erro);
    }
}

// A file of ours under its final name, no longer hidden.
bool poeNoLugar(const std::wstring& de, const std::wstring& para) {
    windows::Chamadas& c = ChamadasAtuais();
    const DWORD atributos = GetFileAttributesW(de.c_str());
    if (atributos != INVALID_FILE_ATTRIBUTES && (atributos & FILE_ATTRIBUTE_HIDDEN) != 0) {
        const DWORD sem = atributos & ~static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN);
        if (!c.atributos(de.c_str(), sem == 0 ? FILE_ATTRIBUTE_NORMAL : sem)) {
            return false;
        }
    }
    return c.move(de.c_str(), para.c_str(), kSubstitui) != 0;
}

// The folder the pair goes into.
class Pasta {
  public:
    explicit Pasta(std::string caminho) : caminho_(std::move(caminho)) {
        const DWORD atributos = GetFileAttributesW(Nativo(caminho_).c_str());
        if (atributos == INVALID_FILE_ATTRIBUTES) {
            falha(0);
        }
        if ((atributos & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            falha(0, ERROR_DIRECTORY);
        }
    }

    const std::string& caminho() const { return caminho_; }
    std::wstring de(std::string_view nome) const { return em(caminho_, nome); }

  private:
    std::string caminho_;
};

// One run per folder: a file of ours opened without sharing, deleted when
// its handle closes, even when the run is killed.
class Trava {
  public:
    Trava(const Pasta& pasta, std::chrono::milliseconds espera) {
        const std::wstring caminho = pasta.de(kTrava);
        const auto limite = std::chrono::steady_clock::now() + espera;
        for (;;) {
            arquivo_ = CreateFileW(caminho.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0,
                                   nullptr, OPEN_ALWAYS,
                                   FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
            if (arquivo_ != INVALID_HANDLE_VALUE) {
                return;
            }
            const DWORD erro = GetLastError();
            // Held by another run, or still being deleted by one that just
            // ended; access denied with no such file is a folder we may not
            // write into.
            const bool ocupada = erro == ERROR_SHARING_VIOLATION ||
                                 (erro == ERROR_ACCESS_DENIED &&
                                  GetFileAttributesW(caminho.c_str()) != INVALID_FILE_ATTRIBUTES);
            if (!ocupada) {
                falha(0, erro);
            }
            if (std::chrono::steady_clock::now() >= limite) {
                throw ErroPar(0, kPastaOcupada, true);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    Trava(const Trava&) = delete;
    Trava& operator=(const Trava&) = delete;
    ~Trava() { ::CloseHandle(arquivo_); }

  private:
    HANDLE arquivo_ = INVALID_HANDLE_VALUE;
};

std::string leArquivo(const std::wstring& caminho) {
    Arquivo a = Arquivo::ParaLer(windows::Utf8(caminho), true);
    std::string texto;
    bool cortado = false;
    if (!a.Aberto() || !a.Comum() || !a.LeTudo(texto, 4096, cortado) || cortado) {
        return {};
    }
    return texto;
}

// The files of one run: its new files and reserves that are still there.
void limpa(const Pasta& pasta, const std::array<Item, 2>& itens, int arquivo) {
    for (const Item& i : itens) {
        for (const std::string* n : {&i.novo, &i.reserva}) {
            if (!n->empty()) {
                remove(pasta.de(*n), arquivo);
            }
        }
    }
}

// Finishes (marker) or undoes (undo marker) an interrupted replacement and
// removes the files the marker names, then the marker. With `varre`, every
// other hidden file of ours in the folder goes too: only earlier runs can
// have left them, since this run holds the folder's lock.
void recupera(const Pasta& pasta, bool varre) {
    for (const char* marca : {kMarca, kDesfaz}) {
        const std::wstring caminho = pasta.de(marca);
        if (!existe(caminho, 0)) {
            continue;
        }
        std::array<Item, 2> itens;
        if (marca::Le(leArquivo(caminho), itens)) {
            const bool desfaz = marca == kDesfaz;
            std::array<bool, 2> instalado{};
            for (std::size_t i = 0; i < 2; ++i) {
                instalado[i] = !existe(pasta.de(itens[i].novo), 0);
            }
            // Nothing was renamed yet: the earlier pair is whole as it stands.
            if (instalado[0] || instalado[1]) {
                for (std::size_t i = 0; i < 2; ++i) {
                    const Item& item = itens[i];
                    if (!desfaz && !instalado[i]) {
                        if (!poeNoLugar(pasta.de(item.novo), pasta.de(item.nome))) {
                            falha(0);
                        }
                    } else if (desfaz && instalado[i]) {
                        if (item.reserva.empty()) {
                            remove(pasta.de(item.nome), 0);
                        } else if (existe(pasta.de(item.reserva), 0) &&
                                   !poeNoLugar(pasta.de(item.reserva), pasta.de(item.nome))) {
                            falha(0);
                        }
                    }
                }
            }
            // The marker goes first: without it the files left are plain
            // leftovers, removed by name pattern.
            remove(caminho, 0);
            limpa(pasta, itens, 0);
        } else {
            remove(caminho, 0);
        }
    }
    if (!varre) {
        return;
    }
    WIN32_FIND_DATAW achado{};
    const HANDLE busca = FindFirstFileW(pasta.de("*").c_str(), &achado);
    if (busca == INVALID_HANDLE_VALUE) {
        falha(0);
    }
    std::vector<std::string> nossos;
    do {
        const std::string n = windows::Utf8(achado.cFileName);
        if (marca::Nosso(n, kNovo) || marca::Nosso(n, kAntigo)) {
            nossos.push_back(n);
        }
    } while (FindNextFileW(busca, &achado));
    FindClose(busca);
    for (const std::string& n : nossos) {
        remove(pasta.de(n), 0);
    }
}

// A fresh hidden name that `cria` could make: an existing file is never touched.
template <typename Cria>
std::string livre(const std::string& nome, std::string_view papel, int arquivo, Cria cria) {
    DWORD erro = ERROR_FILE_EXISTS;
    for (int tentativa = 0; tentativa < 100 && jaExiste(erro); ++tentativa) {
        std::string n = marca::Sorteia(nome, papel);
        if (cria(n)) {
            return n;
        }
        erro = GetLastError();
    }
    falha(arquivo, erro);
}

// The new contents, flushed and closed.
std::string gravaNovo(const Pasta& pasta, const std::string& nome,
                      const std::vector<std::string>& linhas, int arquivo) {
    Arquivo a;
    const std::string n = livre(nome, kNovo, arquivo, [&](const std::string& c) {
        a = Arquivo::Novo(windows::Utf8(pasta.de(c)));
        SetLastError(static_cast<DWORD>(a.Erro()));
        return a.Aberto();
    });
    constexpr std::size_t kBloco = std::size_t{64} * 1024;
    std::string bloco;
    bloco.reserve(kBloco + 256);
    bool ok = true;
    for (const auto& linha : linhas) {
        bloco += linha;
        bloco += "\r\n";
        if (bloco.size() >= kBloco) {
            ok = a.Grava(bloco);
            if (!ok) {
                break;
            }
            bloco.clear();
        }
    }
    if (!ok || !a.Grava(bloco) || !a.Sincroniza() || !a.Fecha()) {
        const auto erro = static_cast<DWORD>(a.Erro());
        ChamadasAtuais().apaga(pasta.de(n).c_str());
        falha(arquivo, erro);
    }
    return n;
}

// A hidden copy of the earlier file, flushed, for file systems without links.
bool copia(const std::wstring& de, const std::wstring& para) {
    windows::Chamadas& c = ChamadasAtuais();
    if (!c.copia(de.c_str(), para.c_str(), TRUE)) {
        return false;
    }
    const DWORD atributos = GetFileAttributesW(para.c_str());
    HANDLE h = c.criaArquivo(para.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    const bool ok = h != INVALID_HANDLE_VALUE && c.descarrega(h);
    const DWORD erro = GetLastError();
    if (h != INVALID_HANDLE_VALUE) {
        ::CloseHandle(h);
    }
    if (!ok || !c.atributos(para.c_str(), (atributos == INVALID_FILE_ATTRIBUTES ? 0 : atributos) |
                                              FILE_ATTRIBUTE_HIDDEN)) {
        const DWORD motivo = ok ? GetLastError() : erro;
        c.atributos(para.c_str(), FILE_ATTRIBUTE_NORMAL);
        c.apaga(para.c_str());
        SetLastError(motivo);
        return false;
    }
    return true;
}

// The earlier file kept under a reserve name; empty when there is none. A
// second link costs no space and leaves the name in place; where links are
// refused, a copy.
std::string reserva(const Pasta& pasta, const std::string& nome, int arquivo) {
    const std::wstring alvo = pasta.de(nome);
    const DWORD atributos = GetFileAttributesW(alvo.c_str());
    if (atributos == INVALID_FILE_ATTRIBUTES) {
        const DWORD erro = GetLastError();
        if (!ausente(erro)) {
            falha(arquivo, erro);
        }
        return {};
    }
    if ((atributos & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return {};  // its replacement fails before anything changes
    }
    try {
        return livre(nome, kAntigo, arquivo, [&](const std::string& c) {
            return ChamadasAtuais().vinculo(pasta.de(c).c_str(), alvo.c_str(), nullptr) != 0;
        });
    } catch (const Falha& f) {
        if (ausente(f.erro) || f.erro == ERROR_DISK_FULL || f.erro == ERROR_HANDLE_DISK_FULL ||
            f.erro == ERROR_WRITE_PROTECT) {
            throw;
        }
    }
    return livre(nome, kAntigo, arquivo,
                 [&](const std::string& c) { return copia(alvo, pasta.de(c)); });
}

void escreveMarca(const Pasta& pasta, const std::array<Item, 2>& itens) {
    Arquivo m = Arquivo::Novo(windows::Utf8(pasta.de(kMarca)));
    if (!m.Aberto() || !m.Grava(marca::Texto(itens)) || !m.Sincroniza() || !m.Fecha()) {
        const auto erro = static_cast<DWORD>(m.Erro());
        ChamadasAtuais().apaga(pasta.de(kMarca).c_str());
        falha(1, erro);
    }
}

[[noreturn]] void relata(const Falha& f) {
    throw ErroPar(f.arquivo, erros::Descricao(static_cast<int>(f.erro)));
}

}  // namespace

void RecuperaPasta(const std::string& caminho, std::chrono::milliseconds espera) {
    try {
        const Pasta pasta(caminho);
        const Trava trava(pasta, espera);
        recupera(pasta, true);
    } catch (const Falha& f) {
        relata(f);
    }
}

void GravaPar(const std::string& caminho, const std::string& nome1,
              const std::vector<std::string>& linhas1, const std::string& nome2,
              const std::vector<std::string>& linhas2, std::chrono::milliseconds espera) {
    try {
        const Pasta pasta(caminho);
        const Trava trava(pasta, espera);
        recupera(pasta, true);
        std::array<Item, 2> itens{Item{nome1, {}, {}}, Item{nome2, {}, {}}};
        const std::array<const std::vector<std::string>*, 2> linhas{&linhas1, &linhas2};
        bool marcado = false;
        try {
            for (int i = 0; i < 2; ++i) {
                itens[i].novo = gravaNovo(pasta, itens[i].nome, *linhas[i], i);
            }
            for (int i = 0; i < 2; ++i) {
                itens[i].reserva = reserva(pasta, itens[i].nome, i);
            }
            escreveMarca(pasta, itens);
            marcado = true;
            for (int i = 0; i < 2; ++i) {
                if (!poeNoLugar(pasta.de(itens[i].novo), pasta.de(itens[i].nome))) {
                    falha(i);
                }
            }
        } catch (const Falha&) {
            // The earlier pair back. Where the undo cannot be recorded, the
            // marker stays as it is and the next run finishes the new pair.
            try {
                if (!marcado) {
                    limpa(pasta, itens, 0);
                } else if (ChamadasAtuais().move(pasta.de(kMarca).c_str(),
                                                 pasta.de(kDesfaz).c_str(), kSubstitui)) {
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
