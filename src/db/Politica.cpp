#include "db/Politica.h"

#include <mysql.h>

#include <memory>

namespace db {

namespace {

struct Fecha {
    void operator()(MYSQL* m) const {
        // mysql_close() leaves a server-public-key read from the file
        // allocated; setting it empty frees it.
        mysql_optionsv(m, MYSQL_SERVER_PUBLIC_KEY, nullptr);
        mysql_close(m);
    }
};

struct Leitura {
    bool texto = false;
    bool verifica = false;
    bool impoe = false;
    bool comprime = false;
};

// One reading of the file by the library with verification and ssl-enforce
// set beforehand to the given value: what the file does not name keeps it.
Leitura le(const std::string& arquivo, bool antes) {
    std::unique_ptr<MYSQL, Fecha> m(mysql_init(nullptr));
    Leitura l;
    if (!m) {
        return l;
    }
    my_bool valor = antes ? 1 : 0;
    mysql_optionsv(m.get(), MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &valor);
    mysql_optionsv(m.get(), MYSQL_OPT_SSL_ENFORCE, &valor);
    // The library reads the file at the start of a connect and then, for a
    // protocol it does not know here, stops before any socket. Should the file
    // name a protocol, the attempt goes to port 1 of this machine, without the
    // file's password.
    unsigned protocolo = MYSQL_PROTOCOL_MEMORY;
    mysql_optionsv(m.get(), MYSQL_OPT_PROTOCOL, &protocolo);
    mysql_optionsv(m.get(), MYSQL_READ_DEFAULT_FILE, arquivo.c_str());
    mysql_optionsv(m.get(), MYSQL_READ_DEFAULT_GROUP, "client");
    (void)mysql_real_connect(m.get(), "127.0.0.1", "", "", nullptr, 1, nullptr,
                             CLIENT_REMEMBER_OPTIONS);

    for (const mysql_option opcao :
         {MYSQL_OPT_SSL_KEY, MYSQL_OPT_SSL_CERT, MYSQL_OPT_SSL_CA, MYSQL_OPT_SSL_CAPATH,
          MYSQL_OPT_SSL_CIPHER, MYSQL_OPT_SSL_CRL, MYSQL_OPT_SSL_CRLPATH, MARIADB_OPT_TLS_VERSION,
          MARIADB_OPT_TLS_PEER_FP, MARIADB_OPT_TLS_PEER_FP_LIST, MARIADB_OPT_TLS_PASSPHRASE}) {
        const char* texto = nullptr;
        if (mysql_get_optionv(m.get(), opcao, &texto) == 0 && texto != nullptr &&
            texto[0] != '\0') {
            l.texto = true;
        }
    }
    my_bool verifica = 0;
    my_bool impoe = 0;
    mysql_get_optionv(m.get(), MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &verifica);
    mysql_get_optionv(m.get(), MYSQL_OPT_SSL_ENFORCE, &impoe);
    l.verifica = verifica != 0;
    l.impoe = impoe != 0;
    my_bool comprime = 0;
    mysql_get_optionv(m.get(), MYSQL_OPT_COMPRESS, &comprime);
    l.comprime = comprime != 0;
    return l;
}

}  // namespace

OpcoesLidas LeOpcoes(const std::string& arquivo) {
    const Leitura desligado = le(arquivo, false);
    const Leitura ligado = le(arquivo, true);
    OpcoesLidas o;
    // A value the file gives is the same in both readings.
    o.tls = desligado.texto || desligado.impoe;
    o.comprime = desligado.comprime;
    if (desligado.verifica) {
        o.verifica = 1;
    } else if (!ligado.verifica) {
        o.verifica = 0;
    }
    return o;
}

PoliticaTls DecideTls(const OpcoesLidas& opcoes) {
    PoliticaTls p;
    p.exigida = opcoes.tls || opcoes.verifica == 1;
    p.verificada = p.exigida && opcoes.verifica != 0;
    return p;
}

}  // namespace db
