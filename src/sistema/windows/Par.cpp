// The pair's folder and file operations on Windows (the steps are in
// ../Par.cpp): new files with CREATE_NEW, flushed with FlushFileBuffers;
// reserves as hard links, or hidden copies where links are refused (FAT
// sticks, some network shares); MoveFileExW(MOVEFILE_REPLACE_EXISTING |
// MOVEFILE_WRITE_THROUGH) for every rename; one run per folder through a lock
// file opened without sharing.
#include "sistema/Par.h"
#include "sistema/PastaDoPar.h"

#include <array>
#include <memory>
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
using marca::kMarca;
using marca::kNovo;
using marca::kTrava;
constexpr DWORD kSubstitui = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;

using par::Falha;

[[noreturn]] void falha(int arquivo, DWORD erro = GetLastError()) {
    throw Falha{arquivo, static_cast<int>(erro)};
}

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

// The folder the pair goes into: it must be one.
std::string confereDiretorio(std::string caminho) {
    const DWORD atributos = GetFileAttributesW(Nativo(caminho).c_str());
    if (atributos == INVALID_FILE_ATTRIBUTES) {
        falha(0);
    }
    if ((atributos & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        falha(0, ERROR_DIRECTORY);
    }
    return caminho;
}

// One run per folder: a file of ours opened without sharing, deleted when
// its handle closes, even when the run is killed.
class Trava {
  public:
    Trava(const std::wstring& caminho, std::chrono::milliseconds espera) {
        const auto limite = std::chrono::steady_clock::now() + espera;
        for (;;) {
            // Something else under the lock's name (a folder, a link) is named
            // itself, and never followed.
            const DWORD antes = GetFileAttributesW(caminho.c_str());
            if (antes != INVALID_FILE_ATTRIBUTES &&
                (antes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
                throw Falha{0, ERROR_DIRECTORY, kTrava, par::kNaoEhNosso};
            }
            arquivo_ = CreateFileW(
                caminho.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
                FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT,
                nullptr);
            if (arquivo_ != INVALID_HANDLE_VALUE) {
                return;
            }
            const DWORD erro = GetLastError();
            const DWORD atributos = GetFileAttributesW(caminho.c_str());
            // Held by another run, or still being deleted by one that just
            // ended; access denied with no such file is a folder we may not
            // write into.
            const bool ocupada =
                erro == ERROR_SHARING_VIOLATION ||
                (erro == ERROR_ACCESS_DENIED && atributos != INVALID_FILE_ATTRIBUTES);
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

// The folder and its lock, as the steps in ../Par.cpp use them.
class PastaWindows final : public par::Pasta {
  public:
    PastaWindows(std::string caminho, std::chrono::milliseconds espera)
        : caminho_(confereDiretorio(std::move(caminho))), trava_(de(kTrava), espera) {}

    std::wstring de(std::string_view nome) const { return em(caminho_, nome); }

    [[noreturn]] void Falhou(int arquivo) const override { falha(arquivo); }
    bool Existe(std::string_view nome) const override { return existe(de(nome), 0); }
    void Remove(std::string_view nome, int arquivo) const override { remove(de(nome), arquivo); }
    bool PoeNoLugar(std::string_view origem, std::string_view para) const override {
        return poeNoLugar(de(origem), de(para));
    }
    // MOVEFILE_WRITE_THROUGH: each rename is on the disk when it returns.
    bool Sincroniza() const override { return true; }
    std::vector<std::string> Nomes() const override;
    std::string LeMarca(const char* nome) const override {
        return par::LeMarca(windows::Utf8(de(nome)), nome);
    }
    std::string GravaNovo(const std::string& nome, const std::vector<std::string>& linhas,
                          int arquivo) const override;
    std::string Reserva(const std::string& nome, int arquivo) const override;
    void EscreveMarca(const std::array<Item, 2>& itens) const override;
    bool MarcaParaDesfazer() const override {
        return ChamadasAtuais().move(de(kMarca).c_str(), de(marca::kDesfaz).c_str(), kSubstitui) !=
               0;
    }

  private:
    std::string caminho_;
    Trava trava_;
};

// A file of ours that failed half-way, gone: its handle, opened without delete
// sharing, is closed first, as Windows refuses to delete the file before.
void apagaFechado(Arquivo& arquivo, const std::wstring& caminho) {
    arquivo = Arquivo{};
    ChamadasAtuais().apaga(caminho.c_str());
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
std::string PastaWindows::GravaNovo(const std::string& nome, const std::vector<std::string>& linhas,
                                    int arquivo) const {
    const PastaWindows& pasta = *this;
    Arquivo a;
    const std::string n = livre(nome, kNovo, arquivo, [&](const std::string& c) {
        a = Arquivo::Novo(windows::Utf8(pasta.de(c)));
        SetLastError(static_cast<DWORD>(a.Erro()));
        return a.Aberto();
    });
    if (!par::GravaLinhas(a, linhas) || !a.Sincroniza() || !a.Fecha()) {
        const auto erro = static_cast<DWORD>(a.Erro());
        apagaFechado(a, pasta.de(n));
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
std::string PastaWindows::Reserva(const std::string& nome, int arquivo) const {
    const PastaWindows& pasta = *this;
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
        const auto erro = static_cast<DWORD>(f.erro);
        if (ausente(erro) || erro == ERROR_DISK_FULL || erro == ERROR_HANDLE_DISK_FULL ||
            erro == ERROR_WRITE_PROTECT) {
            throw;
        }
    }
    return livre(nome, kAntigo, arquivo,
                 [&](const std::string& c) { return copia(alvo, pasta.de(c)); });
}

void PastaWindows::EscreveMarca(const std::array<Item, 2>& itens) const {
    const PastaWindows& pasta = *this;
    Arquivo m = Arquivo::Novo(windows::Utf8(pasta.de(kMarca)));
    if (!m.Aberto() || !m.Grava(marca::Texto(itens)) || !m.Sincroniza() || !m.Fecha()) {
        const auto erro = static_cast<DWORD>(m.Erro());
        apagaFechado(m, pasta.de(kMarca));
        falha(1, erro);
    }
}

std::vector<std::string> PastaWindows::Nomes() const {
    WIN32_FIND_DATAW achado{};
    const HANDLE busca = FindFirstFileW(de("*").c_str(), &achado);
    if (busca == INVALID_HANDLE_VALUE) {
        falha(0);
    }
    std::vector<std::string> nomes;
    do {
        nomes.push_back(windows::Utf8(achado.cFileName));
    } while (FindNextFileW(busca, &achado));
    FindClose(busca);
    return nomes;
}

}  // namespace

std::unique_ptr<par::Pasta> par::Abre(const std::string& caminho,
                                      std::chrono::milliseconds espera) {
    return std::make_unique<PastaWindows>(caminho, espera);
}

}  // namespace sistema
