#include "export/Cadastro.h"

#include <charconv>

namespace exportacao {

namespace {

// The character set of usuario.senha; empty for a binary column or when the
// server does not say.
std::string conjuntoDaSenha(db::Query& temp) {
    temp.setSql(
        "select character_set_name conjunto from information_schema.columns where "
        "table_schema = database() and table_name = 'usuario' and column_name = 'senha'");
    temp.open();
    std::string nome = temp.isEmpty() ? std::string() : temp.fieldText("conjunto");
    // It goes into the statement's text: a name, nothing else.
    for (const char c : nome) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_')) {
            return {};
        }
    }
    return nome;
}

}  // namespace

bool UsuarioValido(db::Query& temp, std::int64_t usuario, const std::string& senha) {
    const std::string conjunto = conjuntoDaSenha(temp);
    // The parameter arrives in the connection's code page and is converted
    // by the server to the column's; then byte for byte, since the column's
    // collation ignores letter case and accents.
    const std::string parametro =
        conjunto.empty() ? std::string("?") : "convert(? using " + conjunto + ")";
    temp.setSql(
        "select usuario_id from usuario where usuario_id = ? and cast(senha as binary) = "
        "cast(" +
        parametro + " as binary) and apagado <> 'S'");
    const db::Param params[] = {usuario, senha};
    temp.open(params);
    return !temp.isEmpty();
}

std::vector<Filial> Filiais(db::Query& temp) {
    temp.setSql("select filial_id, nome from filial where apagado <> 'S' order by filial_id");
    temp.open();
    std::vector<Filial> out;
    out.reserve(temp.recordCount());
    for (temp.first(); !temp.eof(); temp.next()) {
        const std::string id = temp.fieldText("filial_id");
        Filial f;
        std::from_chars(id.data(), id.data() + id.size(), f.numero);
        f.nome = temp.fieldText("nome");
        out.push_back(std::move(f));
    }
    return out;
}

}  // namespace exportacao
