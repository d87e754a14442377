// The pair's folder and file operations on Windows (the steps are in
// ../Par.cpp): new files with CREATE_NEW, flushed with FlushFileBuffers;
// reserves as hard links, or hidden copies where links are refused (FAT
// sticks, some network shares); MoveFileExW(MOVEFILE_REPLACE_EXISTING |
// MOVEFILE_WRITE_THROUGH) for every rename; one run per folder through a lock
// file opened without sharing. Every code is taken from GetLastError() right
// after the call that set it.
#include "sistema/interno/PastaDoPar.h"

#include <array>
#include <memory>
#include <string_view>

#include "sistema/Arquivo.h"
#include "sistema/interno/Marca.h"
#include "sistema/windows/Windows.h"

namespace sistema {

namespace {

using windows::ChamadasAtuais;
using windows::Largo;
using windows::Nativo;

using marca::kMarca;
using marca::kTrava;
using par::Falha;

constexpr DWORD kSubstitui = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;

// 0 when the call worked, else the reason it failed.
int codigo(BOOL feito) { return feito ? 0 : static_cast<int>(GetLastError()); }

// "<folder>\<name>", the folder with either separator.
std::wstring em(const std::string& pasta, std::string_view nome) {
    std::wstring c = Nativo(pasta);
    if (c.empty() || c.back() != L'\\') {
        c += L'\\';
    }
    c += Largo(nome);
    return c;
}

// The folder the pair goes into: it must be one.
std::string confereDiretorio(std::string caminho) {
    const DWORD atributos = GetFileAttributesW(Nativo(caminho).c_str());
    if (atributos == INVALID_FILE_ATTRIBUTES) {
        throw Falha{0, static_cast<int>(GetLastError())};
    }
    if ((atributos & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        throw Falha{0, ERROR_DIRECTORY};
    }
    return caminho;
}

// One run per folder: a file of ours opened without sharing, deleted when
// its handle closes, even when the run is killed.
class Trinco {
  public:
    explicit Trinco(std::wstring caminho) : caminho_(std::move(caminho)) {}
    Trinco(const Trinco&) = delete;
    Trinco& operator=(const Trinco&) = delete;
    ~Trinco() {
        if (arquivo_ != INVALID_HANDLE_VALUE) {
            ChamadasAtuais().fecha(arquivo_);
        }
    }

    bool tenta() {
        // Something else under the lock's name (a folder, a link) is named
        // itself, and never followed.
        const DWORD antes = GetFileAttributesW(caminho_.c_str());
        if (antes != INVALID_FILE_ATTRIBUTES &&
            (antes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
            throw Falha{0, ERROR_DIRECTORY, kTrava, par::kNaoEhNosso};
        }
        arquivo_ = CreateFileW(
            caminho_.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
            FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT,
            nullptr);
        if (arquivo_ != INVALID_HANDLE_VALUE) {
            return true;
        }
        const DWORD erro = GetLastError();
        // Held by another run, or still being deleted by one that just ended;
        // access denied with no such file is a folder we may not write into.
        const bool ocupada = erro == ERROR_SHARING_VIOLATION ||
                             (erro == ERROR_ACCESS_DENIED &&
                              GetFileAttributesW(caminho_.c_str()) != INVALID_FILE_ATTRIBUTES);
        if (!ocupada) {
            throw Falha{0, static_cast<int>(erro)};
        }
        return false;
    }

  private:
    std::wstring caminho_;
    HANDLE arquivo_ = INVALID_HANDLE_VALUE;
};

// A file of ours under its final name, no longer hidden: 0, or the code.
int poeNoLugar(const std::wstring& de, const std::wstring& para) {
    windows::Chamadas& c = ChamadasAtuais();
    const DWORD atributos = GetFileAttributesW(de.c_str());
    if (atributos != INVALID_FILE_ATTRIBUTES && (atributos & FILE_ATTRIBUTE_HIDDEN) != 0) {
        const DWORD sem = atributos & ~static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN);
        if (const int erro =
                codigo(c.atributos(de.c_str(), sem == 0 ? FILE_ATTRIBUTE_NORMAL : sem));
            erro != 0) {
            return erro;
        }
    }
    return codigo(c.move(de.c_str(), para.c_str(), kSubstitui));
}

// The name gone, a read-only reserve too: 0, or the code.
int apaga(const std::wstring& caminho) {
    windows::Chamadas& c = ChamadasAtuais();
    const int erro = codigo(c.apaga(caminho.c_str()));
    if (erro != ERROR_ACCESS_DENIED) {
        return erro;
    }
    if (const int outro = codigo(c.atributos(caminho.c_str(), FILE_ATTRIBUTE_NORMAL)); outro != 0) {
        return outro;
    }
    return codigo(c.apaga(caminho.c_str()));
}

// A hidden copy of the earlier file, flushed, for file systems without links:
// 0, or the code (and nothing left under the copy's name).
int copia(const std::wstring& de, const std::wstring& para) {
    windows::Chamadas& c = ChamadasAtuais();
    if (const int erro = codigo(c.copia(de.c_str(), para.c_str(), TRUE)); erro != 0) {
        return erro;
    }
    const DWORD atributos = GetFileAttributesW(para.c_str());
    const HANDLE h = c.criaArquivo(para.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    int erro =
        h == INVALID_HANDLE_VALUE ? static_cast<int>(GetLastError()) : codigo(c.descarrega(h));
    if (h != INVALID_HANDLE_VALUE) {
        ::CloseHandle(h);
    }
    if (erro == 0) {
        erro = codigo(c.atributos(
            para.c_str(),
            (atributos == INVALID_FILE_ATTRIBUTES ? 0 : atributos) | FILE_ATTRIBUTE_HIDDEN));
    }
    if (erro != 0) {
        c.atributos(para.c_str(), FILE_ATTRIBUTE_NORMAL);
        c.apaga(para.c_str());
    }
    return erro;
}

// The folder and its lock, as the steps in ../Par.cpp use them.
class PastaWindows final : public par::Pasta {
  public:
    explicit PastaWindows(std::string caminho)
        : caminho_(confereDiretorio(std::move(caminho))), trava_(de(kTrava)) {}

    std::wstring de(std::string_view nome) const { return em(caminho_, nome); }

    bool Trava() override { return trava_.tenta(); }
    bool Existe(std::string_view nome) const override {
        if (GetFileAttributesW(de(nome).c_str()) != INVALID_FILE_ATTRIBUTES) {
            return true;
        }
        if (const int erro = static_cast<int>(GetLastError()); !par::Ausente(erro)) {
            throw Falha{0, erro};
        }
        return false;
    }
    int Apaga(std::string_view nome) const override { return apaga(de(nome)); }
    int PoeNoLugar(std::string_view origem, std::string_view para) const override {
        return poeNoLugar(de(origem), de(para));
    }
    int MarcaParaDesfazer() const override {
        return codigo(
            ChamadasAtuais().move(de(kMarca).c_str(), de(marca::kDesfaz).c_str(), kSubstitui));
    }
    // MOVEFILE_WRITE_THROUGH: each rename is on the disk when it returns.
    int Sincroniza() const override { return 0; }
    std::vector<std::string> Nomes() const override;
    std::string LeMarca(const char* nome) const override {
        return par::LeMarca(windows::Utf8(de(nome)), nome);
    }
    // The folder's access list rules the permissions.
    Arquivo Cria(std::string_view nome, unsigned /*modo*/,
                 std::string_view /*modelo*/) const override {
        return Arquivo::Novo(windows::Utf8(de(nome)));
    }
    bool TemAnterior(std::string_view nome, int arquivo) const override {
        const DWORD atributos = GetFileAttributesW(de(nome).c_str());
        if (atributos == INVALID_FILE_ATTRIBUTES) {
            if (const int erro = static_cast<int>(GetLastError()); !par::Ausente(erro)) {
                throw Falha{arquivo, erro};
            }
            return false;
        }
        return (atributos & FILE_ATTRIBUTE_DIRECTORY) == 0;
    }
    int Vincula(std::string_view nome, std::string_view reserva) const override {
        return codigo(ChamadasAtuais().vinculo(de(reserva).c_str(), de(nome).c_str(), nullptr));
    }
    int Copia(std::string_view nome, std::string_view reserva) const override {
        return copia(de(nome), de(reserva));
    }

  private:
    std::string caminho_;
    Trinco trava_;
};

std::vector<std::string> PastaWindows::Nomes() const {
    WIN32_FIND_DATAW achado{};
    const HANDLE busca = FindFirstFileW(de("*").c_str(), &achado);
    if (busca == INVALID_HANDLE_VALUE) {
        throw Falha{0, static_cast<int>(GetLastError())};
    }
    std::vector<std::string> nomes;
    do {
        nomes.push_back(windows::Utf8(achado.cFileName));
    } while (FindNextFileW(busca, &achado));
    FindClose(busca);
    return nomes;
}

}  // namespace

bool par::JaExiste(int erro) { return erro == ERROR_FILE_EXISTS || erro == ERROR_ALREADY_EXISTS; }
bool par::Ausente(int erro) { return erro == ERROR_FILE_NOT_FOUND || erro == ERROR_PATH_NOT_FOUND; }
bool par::CopiaNaoAjuda(int erro) {
    return Ausente(erro) || erro == ERROR_DISK_FULL || erro == ERROR_HANDLE_DISK_FULL ||
           erro == ERROR_WRITE_PROTECT;
}

std::unique_ptr<par::Pasta> par::Abre(const std::string& caminho) {
    return std::make_unique<PastaWindows>(caminho);
}

}  // namespace sistema
