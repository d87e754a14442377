#include "export/Resumos.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <limits>
#include <map>
#include <memory>
#include <thread>
#include <unordered_map>

#include "db/Conexao.h"
#include "db/Consulta.h"
#include "db/Erro.h"
#include "db/Formas.h"
#include "export/Comandos.h"
#include "export/Linhas.h"

namespace exportacao {

namespace {

// A value the program cannot group as the server would: the server-side
// statements do it instead.
struct Diferente {};

// Decimal places beyond these do not fit the program's fixed point.
constexpr unsigned kMaiorEscala = 9;

std::int64_t soma(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    if (__builtin_add_overflow(a, b, &r)) {
        throw Diferente{};
    }
    return r;
}

std::int64_t vezes(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    if (__builtin_mul_overflow(a, b, &r)) {
        throw Diferente{};
    }
    return r;
}

std::int64_t potencia(unsigned n) {
    std::int64_t p = 1;
    for (unsigned i = 0; i < n; ++i) {
        p *= 10;
    }
    return p;
}

// The server's text of a DECIMAL or an integer, as a whole number of
// 10^-escala.
std::int64_t fixo(std::string_view t, unsigned escala) {
    const bool negativo = !t.empty() && t.front() == '-';
    if (negativo) {
        t.remove_prefix(1);
    }
    std::int64_t v = 0;
    std::size_t casas = 0;
    bool ponto = false;
    bool digito = false;
    for (const char c : t) {
        if (c == '.' && !ponto) {
            ponto = true;
            continue;
        }
        if (c < '0' || c > '9' || (ponto && ++casas > escala)) {
            throw Diferente{};
        }
        digito = true;
        v = soma(vezes(v, 10), c - '0');
    }
    if (!digito) {
        throw Diferente{};
    }
    v = vezes(v, potencia(escala - static_cast<unsigned>(casas)));
    return negativo ? -v : v;
}

// The text the server gives a DECIMAL of that scale.
std::string texto(std::int64_t v, unsigned escala) {
    const std::uint64_t modulo =
        v < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    std::string d = std::to_string(modulo);
    if (escala > 0 && d.size() <= escala) {
        d = std::string(escala + 1 - d.size(), '0').append(d);
    }
    // Appended piece by piece: GCC's warnings about inserting at the front
    // of a string are false alarms that would hide real ones.
    std::string out;
    if (v < 0) {
        out.push_back('-');
    }
    if (escala == 0) {
        return out.append(d);
    }
    out.append(d, 0, d.size() - escala);
    out.push_back('.');
    return out.append(d, d.size() - escala);
}

// round((menor + maior) / 2, 2) as the server gives it: the half is exact
// (one place more), then rounded half away from zero to two places.
std::int64_t medio(std::int64_t menor, std::int64_t maior, unsigned escala) {
    if (escala < 2) {
        return vezes(soma(menor, maior), potencia(2 - escala)) / 2;
    }
    const std::int64_t metade = vezes(soma(menor, maior), 5);  // escala + 1 places
    const std::int64_t d = potencia(escala - 1);
    const std::int64_t q = metade / d;
    const std::int64_t r = metade % d;
    if (r >= 0 ? 2 * r >= d : -2 * r >= d) {
        return r >= 0 ? q + 1 : q - 1;
    }
    return q;
}

std::string mesAno(std::int64_t mes) {
    const std::int64_t m = mes % 100;
    std::string out;
    if (m < 10) {
        out.push_back('0');
    }
    return out.append(std::to_string(m)).append(std::to_string(mes / 100));
}

std::int64_t inteiro(const db::Query& q, std::size_t i) { return fixo(q.cell(i), 0); }

struct Chave {
    std::int64_t produto, mes;
    bool operator==(const Chave&) const = default;
};
struct Espalha {
    std::size_t operator()(const Chave& c) const {
        return std::hash<std::int64_t>()(c.produto * 1000003 + c.mes);
    }
};

struct Compra {
    std::int64_t total = 0;
    bool temTotal = false;
    std::int64_t mes = std::numeric_limits<std::int64_t>::max();
};

// Every column exact, at scales the program holds, and the half of a sum
// exact on the server too.
bool exatas(const std::vector<db::Field>& f, std::int64_t casasDaDivisao) {
    if (f.size() != 6 || casasDaDivisao < 1) {
        return false;
    }
    return std::all_of(f.begin(), f.end(),
                       [](const db::Field& c) { return c.exact && c.decimals <= kMaiorEscala; }) &&
           f[0].decimals == 0 && f[1].decimals == 0 && f[2].decimals == 0;
}

bool mesmosTipos(const std::vector<db::Field>& a, const std::vector<db::Field>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
        return x.exact == y.exact && x.decimals == y.decimals;
    });
}

// The products sold, into pv, in statements well below any server's packet limit.
void gravaVendidos(db::Query& temp, const std::vector<std::int64_t>& produtos) {
    constexpr std::size_t kTamanho = std::size_t{256} * 1024;
    std::string sql;
    for (std::size_t i = 0; i < produtos.size(); ++i) {
        sql += sql.empty() ? "insert into pv values (" : "),(";
        sql += std::to_string(produtos[i]);
        if (sql.size() >= kTamanho || i + 1 == produtos.size()) {
            temp.setSql(sql + ")");
            temp.execute();
            sql.clear();
        }
    }
}

// A read in place of a work table's statement: the server's refusal (a
// table or column missing) is told as that statement's was.
void abre(db::Query& temp, std::string sql, bool continua = false) {
    constexpr unsigned kErrosDoCliente = 2000;
    temp.setSql(std::move(sql));
    try {
        if (continua) {
            temp.openStream();
        } else {
            temp.open();
        }
    } catch (const db::Stopped&) {
        throw;
    } catch (const db::Error& e) {
        if (e.numero() == 0 || e.numero() >= kErrosDoCliente) {
            throw;
        }
        throw db::Error(temp.name() + ": " + e.what(), e.numero());
    }
}

// The whole history's supplier prices (ef) grouped on a session of its own,
// while the period streams in on the run's: the server's two scans overlap.
// A server that refuses a second session (a limit of connections), or does
// not greet it within its few seconds, gets them after the period, on the
// run's session.
class PrecosAoLado {
  public:
    explicit PrecosAoLado(db::Connection& conexao)
        : conexao_(conexao.companion()), temp_(*conexao_) {
        trabalho_ = std::thread([this] {
            try {
                try {
                    conexao_->connect();
                } catch (const db::Stopped&) {
                    throw;
                } catch (const db::Error&) {
                    terminou_ = true;
                    return;
                }
                PreparaSessao(temp_);
                for (const auto& sql : ComandosPrecos()) {
                    ExecutaTabela(temp_, sql);
                }
                pronto_ = true;
            } catch (...) {
                erro_ = std::current_exception();
            }
            terminou_ = true;
        });
    }
    // Leaving on an error: the statement under way is killed on the server
    // (not left to run on) and the session given up, whatever the network does.
    ~PrecosAoLado() {
        try {
            Desiste();
        } catch (...) {
            conexao_->giveUp();
            if (trabalho_.joinable()) {
                trabalho_.join();
            }
        }
    }
    PrecosAoLado(const PrecosAoLado&) = delete;
    PrecosAoLado& operator=(const PrecosAoLado&) = delete;

    // Not needed after all: stopped on the server too.
    void Desiste() {
        if (!trabalho_.joinable()) {
            return;
        }
        if (!terminou_) {
            try {
                conexao_->stop();
            } catch (const db::Error&) {
                // The socket is shut down below.
            }
            conexao_->giveUp();
        }
        trabalho_.join();
    }

    // The session holding ef, once grouped; nullptr when there was no second
    // session. Its failure is the run's.
    db::Query* Espera() {
        trabalho_.join();
        if (erro_) {
            std::rethrow_exception(erro_);
        }
        return pronto_ ? &temp_ : nullptr;
    }

  private:
    std::unique_ptr<db::Connection> conexao_;
    db::Query temp_;
    std::thread trabalho_;
    std::atomic<bool> terminou_ = false;
    std::exception_ptr erro_;
    bool pronto_ = false;
};

}  // namespace

ColunasRS Resumos::TiraRS() {
    const Venda v = vendas_.front();
    vendas_.pop_front();
    const Produto& p = produtos_[v.produto];
    const Grupo& g = v.grupo;
    ColunasRS c;
    c.data = meses_[v.mes];
    c.barras = p.barras;
    if (g.temQtde) {
        c.qtde = db::decimalForm(texto(g.qtde, escalaQtde_));
    }
    if (g.temPreco) {
        c.menor = db::decimalForm(texto(g.menor, escalaPreco_));
        c.maior = db::decimalForm(texto(g.maior, escalaPreco_));
        c.medio = db::decimalForm(texto(medio(g.menor, g.maior, escalaPreco_), 2));
    }
    c.precoEntrada = p.precoEntrada;
    c.cgc = p.cgc;
    return c;
}

std::optional<Resumos> LeResumos(db::Query& temp, QDate inicio, QDate fim, std::int64_t filial) {
    PrecosAoLado aoLado(temp.connection());
    PreparaSessao(temp);
    abre(temp, TiposMovimentos(inicio));
    const std::vector<db::Field> tipos = temp.fields();
    temp.setSql("select @@div_precision_increment d");
    temp.open();
    const auto servidor = [&] {
        aoLado.Desiste();
        AbreVendas(temp, inicio, fim, filial);
        return std::nullopt;
    };
    if (!exatas(tipos, std::stoll(temp.fieldText("d")))) {
        return servidor();
    }

    Resumos r;
    r.escalaQtde_ = tipos[3].decimals;
    r.escalaPreco_ = tipos[4].decimals;
    const unsigned escalaTotal = tipos[5].decimals;
    // The groups, not the rows, are kept.
    std::unordered_map<Chave, Resumos::Grupo, Espalha> grupos;
    std::map<std::int64_t, Compra> compras;
    try {
        abre(temp, LeituraMovimentos(inicio, fim, filial), true);
        if (!mesmosTipos(temp.fields(), tipos)) {
            throw Diferente{};
        }
        const std::int64_t base = MesBase(inicio);
        while (temp.fetch()) {
            const bool venda = !temp.isNull(0);
            // A row without a key joins nothing on the server.
            if (!venda && temp.isNull(1)) {
                continue;
            }
            if (temp.isNull(2)) {
                throw Diferente{};
            }
            const std::int64_t chave = inteiro(temp, venda ? 0 : 1);
            const std::int64_t mes = soma(base, inteiro(temp, 2));
            if (!venda) {
                Compra& c = compras[chave];
                c.mes = std::min(c.mes, mes);
                if (!temp.isNull(5)) {
                    c.total = soma(c.total, fixo(temp.cell(5), escalaTotal));
                    c.temTotal = true;
                }
                continue;
            }
            Resumos::Grupo& g = grupos[Chave{chave, mes}];
            if (!temp.isNull(3)) {
                g.qtde = soma(g.qtde, fixo(temp.cell(3), r.escalaQtde_));
                g.temQtde = true;
            }
            if (!temp.isNull(4)) {
                const std::int64_t preco = fixo(temp.cell(4), r.escalaPreco_);
                g.menor = g.temPreco ? std::min(g.menor, preco) : preco;
                g.maior = g.temPreco ? std::max(g.maior, preco) : preco;
                g.temPreco = true;
            }
        }
        // The mid price of every group fits too.
        for (const auto& [chave, g] : grupos) {
            if (g.temPreco) {
                medio(g.menor, g.maior, r.escalaPreco_);
            }
        }
    } catch (const Diferente&) {
        temp.close();
        return servidor();
    }
    if (grupos.empty()) {
        aoLado.Desiste();
        return r;
    }

    // The supplier prices of the products sold, grouped on the server.
    std::vector<std::int64_t> vendidos;
    vendidos.reserve(grupos.size());
    for (const auto& [chave, g] : grupos) {
        vendidos.push_back(chave.produto);
    }
    std::sort(vendidos.begin(), vendidos.end());
    vendidos.erase(std::unique(vendidos.begin(), vendidos.end()), vendidos.end());
    db::Query* lado = aoLado.Espera();
    if (lado == nullptr) {
        lado = &temp;
        for (const auto& sql : ComandosPrecos()) {
            ExecutaTabela(temp, sql);
        }
    }
    db::Query& precos = *lado;
    gravaVendidos(precos, vendidos);
    const auto comandos = ComandosPrecosVendidos();
    for (std::size_t i = 0; i + 1 < comandos.size(); ++i) {
        ExecutaTabela(precos, comandos[i]);
    }
    abre(precos, comandos.back());
    // The rows of each product, in bar code order.
    std::unordered_map<std::int64_t, std::vector<std::uint32_t>> linhasDoProduto;
    for (; !precos.eof(); precos.next()) {
        linhasDoProduto[std::stoll(precos.fieldText("produto_id"))].push_back(
            static_cast<std::uint32_t>(r.produtos_.size()));
        r.produtos_.push_back({precos.fieldText("barras"), precos.fieldText("cgc"),
                               precos.fieldText("preco_entrada")});
    }
    precos.close();

    // The month texts in their order.
    std::map<std::string, std::int64_t> textos;
    for (const auto& [chave, g] : grupos) {
        textos.emplace(mesAno(chave.mes), chave.mes);
    }
    std::unordered_map<std::int64_t, std::uint32_t> posicao;
    for (const auto& [t, mes] : textos) {
        posicao[mes] = static_cast<std::uint32_t>(r.meses_.size());
        r.meses_.push_back(t);
    }
    for (const auto& [chave, g] : grupos) {
        const auto p = linhasDoProduto.find(chave.produto);
        if (p == linhasDoProduto.end()) {
            continue;  // not in the product table
        }
        for (const std::uint32_t linha : p->second) {
            r.vendas_.push_back({linha, posicao[chave.mes], g});
        }
    }
    grupos = {};
    // Month text, then bar code and product: the product rows' order.
    std::sort(r.vendas_.begin(), r.vendas_.end(), [](const auto& a, const auto& b) {
        return a.mes != b.mes ? a.mes < b.mes : a.produto < b.produto;
    });
    if (r.vendas_.empty() || compras.empty()) {
        return r;
    }

    // One line per registered supplier: the supplier table is read for
    // those with entries only.
    std::vector<std::int64_t> fornecedores;
    fornecedores.reserve(compras.size());
    for (const auto& [f, c] : compras) {
        fornecedores.push_back(f);
    }
    abre(temp, LeituraFornecedores(fornecedores));
    std::map<std::int64_t, std::string> cgc;
    bool repetido = false;
    for (; !temp.eof(); temp.next()) {
        repetido |=
            !cgc.emplace(std::stoll(temp.fieldText("fornece_id")), temp.fieldText("cgc")).second;
    }
    if (repetido) {
        // A supplier number found twice: grouped by the server, by number
        // and registration number under the column's collation.
        temp.setSql(ComandoCompras(inicio, fim));
        temp.open();
        for (; !temp.eof(); temp.next()) {
            r.compras_.push_back(
                {temp.fieldText("data"), temp.fieldText("Total"), temp.fieldText("cgc")});
        }
        return r;
    }
    struct Linha {
        std::string data;
        std::int64_t fornecedor;
        std::string total, cgc;
    };
    std::vector<Linha> linhas;
    for (const auto& [f, c] : compras) {
        const auto registro = cgc.find(f);
        if (registro == cgc.end()) {
            continue;
        }
        linhas.push_back(
            {mesAno(c.mes), f, c.temTotal ? texto(c.total, escalaTotal) : "", registro->second});
    }
    std::stable_sort(linhas.begin(), linhas.end(),
                     [](const Linha& a, const Linha& b) { return a.data < b.data; });
    for (auto& l : linhas) {
        r.compras_.push_back({std::move(l.data), std::move(l.total), std::move(l.cgc)});
    }
    return r;
}

}  // namespace exportacao
