// A secret (the text of a password file under test) handed by name to other
// code of this process, the client library, without a copy left anywhere
// when the program ends, however it ends.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace sistema {

class CopiaDeSegredo {
  public:
    // Nothing, with problema in Portuguese, in lower case, to follow the
    // file's name, when it cannot be made. POSIX: a file in memory with no
    // name on any disk (Linux memfd_create, else O_TMPFILE), private to the
    // account; the name is /proc/self/fd/N, gone with the process. Windows:
    // a private file in a folder of our own under the temporary folder,
    // removed at the end, and the folders of ended runs removed by the next.
    static std::unique_ptr<CopiaDeSegredo> Cria(std::string_view conteudo, std::string& problema);

    ~CopiaDeSegredo();
    CopiaDeSegredo(const CopiaDeSegredo&) = delete;
    CopiaDeSegredo& operator=(const CopiaDeSegredo&) = delete;

    // The name the client library opens.
    const std::string& Caminho() const { return caminho_; }

  private:
    struct Dados;
    CopiaDeSegredo(std::unique_ptr<Dados> dados, std::string caminho);

    std::unique_ptr<Dados> dados_;
    std::string caminho_;
};

}  // namespace sistema
