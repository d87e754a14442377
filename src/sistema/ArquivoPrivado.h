// A file that holds a secret (the database password), opened and checked the
// way the trusted tools check theirs before anything of it is used.
#pragma once

#include <memory>
#include <string>

namespace sistema {

class ArquivoPrivado {
  public:
    // Nothing, with empty problema, when no file has that name. Otherwise the
    // file, opened without ever blocking and checked on what was opened: a
    // regular file (a link's target counts), readable, owned by the running
    // account or by the system's administrator, no permission for anyone
    // else, except read for the group of a file of the administrator (the
    // operators of a machine-wide file), no set-id or sticky bit (POSIX).
    // Anything else gives nothing and, in problema, what is wrong in
    // Portuguese, in lower case, to follow the file's name ("não é um arquivo
    // comum", "dá acesso a ...").
    static std::unique_ptr<ArquivoPrivado> Abre(const std::string& caminho, std::string& problema);

    ~ArquivoPrivado();
    ArquivoPrivado(const ArquivoPrivado&) = delete;
    ArquivoPrivado& operator=(const ArquivoPrivado&) = delete;

    // The whole content; false with problema set when a read fails.
    bool Le(std::string& conteudo, std::string& problema) const;

    // A name that leads other code of this process (the client library) to
    // the opened file itself, whatever happens to the original name meanwhile.
    const std::string& Caminho() const { return caminho_; }

  private:
    struct Descritor;
    ArquivoPrivado(std::unique_ptr<Descritor> descritor, std::string caminho);

    std::unique_ptr<Descritor> descritor_;
    std::string caminho_;
};

}  // namespace sistema
