// The option file that holds the database password: checked before anything
// of it is used, then read by the client library itself.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace sistema {
class ArquivoPrivado;
}

namespace db {

// What the file's text says beside the options the client library reads.
struct ConteudoSenha {
    // Empty, or why the file is refused: a line the library would act on
    // behind the checks ("!include", "!includedir": the included files would
    // escape them; "restricted-auth": the login methods are the program's), or
    // a TLS option it would ignore or misread (a switch not written =0 or =1,
    // a name in capitals).
    std::string problema;
    // read-timeout in seconds in the groups the library reads (the library
    // itself does not know it); 0 when absent.
    unsigned tempoDeLeitura = 0;
    // compress=0 or =1 in the groups the library reads; -1 when absent. The
    // library takes any value for on: which one was written is only here.
    int compressao = -1;
};

ConteudoSenha ConfereConteudo(std::string_view conteudo);

// A TLS option of the client library, named as the library spells it (it
// also reads "_" for "-", never capitals).
struct ChaveTls {
    std::string_view nome;
    // A switch: the library takes the number its value starts with, so "on",
    // "yes" and "true" are 0, off.
    bool liga;
};

std::span<const ChaveTls> ChavesTls();

// The compression switch, checked as the TLS switches are.
constexpr ChaveTls kChaveCompressao{"compress", true};

class ArquivoSenha {
  public:
    // Nothing when no file has that name (no password then). Otherwise the
    // file after the checks of sistema::ArquivoPrivado and ConfereConteudo;
    // anything wrong raises db::Error naming the file and what is wrong.
    static std::unique_ptr<ArquivoSenha> Abre(const std::string& caminho);

    ~ArquivoSenha();
    ArquivoSenha(const ArquivoSenha&) = delete;
    ArquivoSenha& operator=(const ArquivoSenha&) = delete;

    // A name for the client library that leads to the checked file itself.
    const std::string& Caminho() const;
    unsigned TempoDeLeitura() const { return conteudo_.tempoDeLeitura; }
    // -1, 0 or 1: see ConteudoSenha.
    int Compressao() const { return conteudo_.compressao; }

  private:
    ArquivoSenha(std::unique_ptr<sistema::ArquivoPrivado> arquivo, ConteudoSenha conteudo);

    std::unique_ptr<sistema::ArquivoPrivado> arquivo_;
    ConteudoSenha conteudo_;
};

}  // namespace db
