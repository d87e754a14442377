// The option file that holds the database password, checked the way the
// trusted tools check theirs before anything of it is used.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace db {

struct OpcoesTls {
    // Some TLS option (ssl-*, tls-*, ssl itself) not switched off.
    bool pedido = false;
    // ssl-verify-server-cert (or tls-verify-peer) switched off explicitly.
    bool semVerificacao = false;
};

// The TLS options of option-file text, in the groups the client library reads.
OpcoesTls LeTls(std::string_view conteudo);

class ArquivoSenha {
  public:
    // Nothing when no file has that name (no password then). Otherwise the
    // file, opened without ever blocking, after checking that it is a regular
    // file (a link's target counts), owned by the running user or by root,
    // with no permission at all for group or others, and readable; anything
    // else raises db::Error naming the file and what is wrong.
    static std::unique_ptr<ArquivoSenha> Abre(const std::string& caminho);

    ~ArquivoSenha();
    ArquivoSenha(const ArquivoSenha&) = delete;
    ArquivoSenha& operator=(const ArquivoSenha&) = delete;

    // A name for the client library that leads to the checked file itself,
    // whatever happens to the original name meanwhile.
    const std::string& Caminho() const { return caminho_; }
    const OpcoesTls& Tls() const { return tls_; }

  private:
    ArquivoSenha(int fd, std::string caminho);

    int fd_;
    std::string caminho_;
    OpcoesTls tls_;
};

}  // namespace db
