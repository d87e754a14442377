// Reads keys of an ini file the way the Windows profile functions do: a
// missing file, section or key gives empty text; names match in any letter
// case; blanks around a value and one pair of surrounding quotes are dropped;
// a value is cut to 255 characters; a UTF-8 byte-order mark at the start is
// skipped. The file is never written.
#pragma once

#include <QString>

#include <optional>
#include <string>

namespace app {

class ArquivoIni {
  public:
    explicit ArquivoIni(const QString& caminho);

    std::string Le(const std::string& secao, const std::string& chave) const;
    // Whether the section, or the key in it, is written in the file at all
    // (Le gives empty text both for an empty and for a missing key).
    bool TemSecao(const std::string& secao) const;
    bool TemChave(const std::string& secao, const std::string& chave) const;

    // Empty when the file was read; else what kept it from being read
    // ("não foi encontrado", "não pode ser lido: <the system's reason>",
    // "não é um arquivo comum", "passa de 1 MiB e não foi lido"). Only a
    // regular file of at most 1 MiB is read.
    const std::string& Problema() const { return problema_; }

  private:
    // The key's value, nothing when the key is missing; secaoAchada tells
    // whether the section header was met.
    std::optional<std::string> busca(const std::string& secao, const std::string& chave,
                                     bool* secaoAchada = nullptr) const;

    std::string conteudo_;
    std::string problema_;
};

}  // namespace app
