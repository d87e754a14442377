/*
 * Works out the folders for configuration and records from the XDG variables, the home folder and
 * the effective user. The functions return paths ending in a slash, so a file name can be appended
 * directly. The texts for people repeat the same locations and must change together with the
 * functions.
 */
#include "sistema/Pastas.h"

#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cstdlib>

namespace sistema {

const char* const kPastasDeConfiguracaoTexto =
    "$XDG_CONFIG_HOME/quadrel/ (~/.config/quadrel/) e em /etc/quadrel/";
const char* const kSenhaPrivadaTexto = "chmod 600";
const char* const kPastaDoUsuarioTexto = "~/.config/quadrel/";
const char* const kPastaDaMaquinaTexto = "/etc/quadrel/";

namespace {

std::string casa() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return home;
    }
    // pw's strings point into buf, so the folder is copied into the returned string before buf
    // goes away. An entry too big for buf falls through to "/".
    std::array<char, 4096> buf{};
    passwd pw{};
    passwd* achado = nullptr;
    if (getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &achado) == 0 && achado != nullptr &&
        achado->pw_dir != nullptr) {
        return achado->pw_dir;
    }
    return "/";
}

std::string comBarra(std::string pasta) {
    if (pasta.empty() || pasta.back() != '/') {
        pasta += '/';
    }
    return pasta;
}

}  // namespace

std::vector<std::string> PastasDeConfiguracao() {
    // The XDG rule: a relative XDG_CONFIG_HOME is ignored.
    std::string usuario;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
        usuario = xdg;
    } else {
        usuario = comBarra(casa()) + ".config";
    }
    // The user's folder comes before the machine's. With HOME=/home/a and no XDG_CONFIG_HOME, the
    // first is /home/a/.config/quadrel/.
    return {comBarra(usuario) + "quadrel/", "/etc/quadrel/"};
}

std::string PastaDoRegistroDaMaquina() { return "/var/lib/quadrel/"; }

std::string PastaDoRegistro() {
    // The monthly job runs as root: the machine's record, not root's home.
    if (::geteuid() == 0) {
        return PastaDoRegistroDaMaquina();
    }
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
        return comBarra(xdg) + "quadrel/";
    }
    return comBarra(casa()) + ".local/share/quadrel/";
}

}  // namespace sistema
