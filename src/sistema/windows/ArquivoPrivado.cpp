/*
 * Opens a file that must be private, checks its owner and access list, and keeps it open while the
 * object lives. Abre returns null with an empty problema when the file is missing, and null with a
 * text when it is refused or cannot be read. The checks on the access list and Le use one handle,
 * so the bytes read are those of the file checked. The path kept in caminho_ is for a library that
 * opens the file by name.
 */
#include "sistema/ArquivoPrivado.h"

#include <aclapi.h>

#include "sistema/Arquivo.h"
#include "sistema/Erros.h"
#include "sistema/windows/Windows.h"

namespace sistema {

struct ArquivoPrivado::Descritor {
    Arquivo arquivo;
    HANDLE h() const { return reinterpret_cast<HANDLE>(arquivo.Nativo()); }
};

namespace {

std::string ilegivel(DWORD erro) {
    return "não pode ser lido: " + sistema::erros::Descricao(static_cast<int>(erro));
}

bool ausente(DWORD erro) { return erro == ERROR_FILE_NOT_FOUND || erro == ERROR_PATH_NOT_FOUND; }

// The client library opens the file with the C library's fopen, in the ANSI
// code page: the name in it, or its short (8.3) form when the long one has
// characters that page lacks (a user "João" is fine in 1252, not everything is).
std::string nomeParaABiblioteca(const std::wstring& nome, const std::string& utf8) {
    const auto ansi = [](const std::wstring& largo, std::string& out) {
        BOOL perdido = FALSE;
        // Measuring call: -1 counts the terminator, so n is the length plus one.
        // WC_NO_BEST_FIT_CHARS stops Windows from swapping a letter for a similar one, which would
        // name another file, and perdido reports a character that did not fit.
        const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, largo.c_str(), -1, nullptr,
                                          0, nullptr, &perdido);
        if (n <= 0 || perdido) {
            return false;
        }
        out.assign(static_cast<std::size_t>(n), '\0');
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, largo.c_str(), -1, out.data(), n, nullptr,
                            nullptr);
        // Drops the terminator that n counted.
        out.pop_back();
        return true;
    };
    std::string out;
    if (ansi(nome, out)) {
        return out;
    }
    std::wstring curto(MAX_PATH, L'\0');
    const DWORD n = GetShortPathNameW(nome.c_str(), curto.data(), MAX_PATH);
    // When the buffer is too small the call returns the size needed instead of the length, so only
    // n below MAX_PATH comes with a name.
    if (n > 0 && n < MAX_PATH) {
        curto.resize(n);
        if (ansi(curto, out)) {
            return out;
        }
    }
    // Neither form fits the code page: the name goes on unchanged.
    return utf8;
}

}  // namespace

std::unique_ptr<ArquivoPrivado> ArquivoPrivado::Abre(const std::string& caminho,
                                                     std::string& problema) {
    problema.clear();
    const std::wstring nome = windows::Nativo(caminho);
    const DWORD atributos = GetFileAttributesW(nome.c_str());
    if (atributos == INVALID_FILE_ATTRIBUTES) {
        const DWORD erro = GetLastError();
        if (!ausente(erro)) {
            problema = ilegivel(erro);
        }
        return nullptr;
    }
    if ((atributos & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        problema = "não é um arquivo comum";
        return nullptr;
    }
    // Shared for reading only: while the program holds it, nobody can change,
    // replace or delete the file that was checked, and the client library
    // reads that very file under its name.
    auto descritor = std::make_unique<Descritor>();
    descritor->arquivo = Arquivo::ParaConferir(caminho);
    if (!descritor->arquivo.Aberto()) {
        problema = ilegivel(static_cast<DWORD>(descritor->arquivo.Erro()));
        return nullptr;
    }
    if (GetFileType(descritor->h()) != FILE_TYPE_DISK) {
        problema = "não é um arquivo comum";
        return nullptr;
    }
    // dono and acesso point into sd, so sd is freed only after ProblemaDeAcesso has used them.
    PSID dono = nullptr;
    PACL acesso = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    const DWORD erro = GetSecurityInfo(descritor->h(), SE_FILE_OBJECT,
                                       OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                       &dono, nullptr, &acesso, nullptr, &sd);
    if (erro != ERROR_SUCCESS) {
        problema = ilegivel(erro);
        return nullptr;
    }
    // presente tells whether the descriptor has a DACL at all, which the pointer alone cannot: a
    // null acesso may also be a DACL that is present and null.
    BOOL presente = FALSE;
    BOOL padrao = FALSE;
    GetSecurityDescriptorDacl(sd, &presente, &acesso, &padrao);
    const std::vector<BYTE> usuario = windows::UsuarioAtual();
    // An unknown user counts as a refusal: without the SID there is nobody to check the access
    // against.
    problema = usuario.empty()
                   ? "não pode ser conferido: o usuário que executa o programa é desconhecido"
                   : windows::ProblemaDeAcesso(dono, acesso, presente != FALSE,
                                               const_cast<BYTE*>(usuario.data()));
    LocalFree(sd);
    if (!problema.empty()) {
        return nullptr;
    }
    return std::unique_ptr<ArquivoPrivado>(
        new ArquivoPrivado(std::move(descritor), nomeParaABiblioteca(nome, caminho)));
}

ArquivoPrivado::ArquivoPrivado(std::unique_ptr<Descritor> descritor, std::string caminho)
    : descritor_(std::move(descritor)), caminho_(std::move(caminho)) {}

ArquivoPrivado::~ArquivoPrivado() = default;

bool ArquivoPrivado::Le(std::string& conteudo, std::string& problema) const {
    conteudo.clear();
    LARGE_INTEGER inicio{};
    // Back to the start, so Le can be called again and reads from the first byte each time.
    if (!SetFilePointerEx(descritor_->h(), inicio, nullptr, FILE_BEGIN)) {
        problema = ilegivel(GetLastError());
        return false;
    }
    bool cortado = false;
    // Whole: an option past any cap would escape the checks.
    if (!descritor_->arquivo.LeTudo(conteudo, std::string::npos - 1, cortado)) {
        problema = ilegivel(static_cast<DWORD>(descritor_->arquivo.Erro()));
        return false;
    }
    return true;
}

}  // namespace sistema
