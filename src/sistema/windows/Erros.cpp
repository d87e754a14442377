#include "sistema/Erros.h"

#include <windows.h>

#include <string>

namespace sistema::erros {

namespace {

// The codes an operator meets most, in our own words (those of the Linux
// build where the fault is the same), so the message never depends on which
// language packs the PC has.
const char* proprio(DWORD codigo) {
    switch (codigo) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return "Arquivo ou diretório inexistente";
        case ERROR_ACCESS_DENIED:
            return "Permissão negada";
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return "Não há espaço disponível no dispositivo";
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return "O arquivo está em uso por outro programa";
        case ERROR_WRITE_PROTECT:
            return "O disco está protegido contra gravação";
        case ERROR_NETNAME_DELETED:
        case ERROR_UNEXP_NET_ERR:
            return "A conexão com a pasta de rede foi perdida";
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
            return "A pasta de rede não foi encontrada";
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return "Arquivo existe";
        case ERROR_INVALID_NAME:
            return "O nome do arquivo ou da pasta não é válido";
        default:
            return nullptr;
    }
}

std::string utf8(const wchar_t* texto, int tamanho) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, texto, tamanho, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) {
        WideCharToMultiByte(CP_UTF8, 0, texto, tamanho, out.data(), n, nullptr, nullptr);
    }
    return out;
}

// Windows' own text, in Brazilian Portuguese where that pack is installed.
std::string doSistema(DWORD codigo) {
    for (const WORD idioma : {MAKELANGID(LANG_PORTUGUESE, SUBLANG_PORTUGUESE_BRAZILIAN),
                              MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT)}) {
        wchar_t* texto = nullptr;
        const DWORD n =
            FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
                           nullptr, codigo, idioma, reinterpret_cast<wchar_t*>(&texto), 0, nullptr);
        if (n == 0 || texto == nullptr) {
            continue;
        }
        std::string out = utf8(texto, static_cast<int>(n));
        LocalFree(texto);
        // As the Linux texts: no final full stop, no trailing blanks.
        while (!out.empty() &&
               (static_cast<unsigned char>(out.back()) <= ' ' || out.back() == '.')) {
            out.pop_back();
        }
        if (!out.empty()) {
            return out;
        }
    }
    return "erro " + std::to_string(codigo) + " do Windows";
}

}  // namespace

std::string Descricao(int codigo) {
    const auto c = static_cast<DWORD>(codigo);
    if (const char* texto = proprio(c)) {
        return texto;
    }
    return doSistema(c);
}

}  // namespace sistema::erros
