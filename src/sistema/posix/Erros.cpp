#include "sistema/Erros.h"

#include <locale.h>
#include <clocale>
#include <cstring>

namespace sistema::erros {

namespace {

// UTF-8 characters with the messages of the given locale; nothing when absent.
locale_t abre(const char* mensagens) {
    locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (utf8 == static_cast<locale_t>(nullptr)) {
        return utf8;
    }
    locale_t l = newlocale(LC_MESSAGES_MASK, mensagens, utf8);
    if (l == static_cast<locale_t>(nullptr)) {
        freelocale(utf8);
    }
    return l;
}

locale_t escolhe() {
    // The operator's messages are Portuguese: so is the reason, where the
    // system has the translation; else the system's own language ("" reads
    // LC_ALL, LC_MESSAGES and LANG), else the C library's default.
    for (const char* nome : {"pt_BR.UTF-8", "pt_PT.UTF-8", "", "C.UTF-8"}) {
        if (locale_t l = abre(nome); l != static_cast<locale_t>(nullptr)) {
            return l;
        }
    }
    return static_cast<locale_t>(nullptr);
}

}  // namespace

std::string Descricao(int codigo) {
    static const locale_t local = escolhe();
    if (local == static_cast<locale_t>(nullptr)) {
        return std::strerror(codigo);
    }
    return strerror_l(codigo, local);
}

}  // namespace sistema::erros
