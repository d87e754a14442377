#include "export/Resumos.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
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

// Every column exact, at scales the program holds.
bool exatas(const std::vector<db::Field>& f) {
    if (f.size() != kColunasMovimento) {
        return false;
    }
    const auto inteira = [&f](ColunaMovimento c) { return f[Indice(c)].decimals == 0; };
    return std::all_of(f.begin(), f.end(),
                       [](const db::Field& c) { return c.exact && c.decimals <= kMaiorEscala; }) &&
           inteira(ColunaMovimento::Produto) && inteira(ColunaMovimento::Fornecedor) &&
           inteira(ColunaMovimento::Mes);
}

using Grupos = std::unordered_map<Chave, Resumos::Grupo, Espalha>;
using Compras = std::map<std::int64_t, Compra>;

// The period's movements as they stream in, grouped: the sales per product
// and month, the entries per supplier. The groups, not the rows, are kept.
// Diferente where a value is one the program cannot group as the server.
class Agrupamento {
  public:
    Agrupamento(const std::vector<db::Field>& tipos, std::int64_t base)
        : escalaQtde(tipos[Indice(ColunaMovimento::Qtde)].decimals),
          escalaPreco(tipos[Indice(ColunaMovimento::Preco)].decimals),
          escalaTotal(tipos[Indice(ColunaMovimento::Total)].decimals),
          base_(base) {}

    // The streamed row added to its group.
    void Junta(const db::Query& q) {
        const bool venda = !nulo(q, ColunaMovimento::Produto);
        // A row without a key joins nothing on the server.
        if (!venda && nulo(q, ColunaMovimento::Fornecedor)) {
            return;
        }
        if (nulo(q, ColunaMovimento::Mes)) {
            throw Diferente{};
        }
        const std::int64_t chave =
            inteiro(q, venda ? ColunaMovimento::Produto : ColunaMovimento::Fornecedor);
        const std::int64_t mes = soma(base_, inteiro(q, ColunaMovimento::Mes));
        if (venda) {
            juntaVenda(q, Chave{chave, mes});
        } else {
            juntaCompra(q, chave, mes);
        }
    }

    // The mid price of every group fits too.
    void ConfereMedios() const {
        for (const auto& [chave, g] : grupos) {
            if (g.temPreco) {
                medio(g.menor, g.maior, escalaPreco);
            }
        }
    }

    const unsigned escalaQtde, escalaPreco, escalaTotal;
    Grupos grupos;
    Compras compras;

  private:
    static bool nulo(const db::Query& q, ColunaMovimento c) { return q.isNull(Indice(c)); }
    static std::string_view celula(const db::Query& q, ColunaMovimento c) {
        return q.cell(Indice(c));
    }
    static std::int64_t inteiro(const db::Query& q, ColunaMovimento c) {
        return fixo(celula(q, c), 0);
    }

    void juntaCompra(const db::Query& q, std::int64_t fornecedor, std::int64_t mes) {
        Compra& c = compras[fornecedor];
        c.mes = std::min(c.mes, mes);
        if (!nulo(q, ColunaMovimento::Total)) {
            c.total = soma(c.total, fixo(celula(q, ColunaMovimento::Total), escalaTotal));
            c.temTotal = true;
        }
    }

    void juntaVenda(const db::Query& q, Chave chave) {
        Resumos::Grupo& g = grupos[chave];
        if (!nulo(q, ColunaMovimento::Qtde)) {
            g.qtde = soma(g.qtde, fixo(celula(q, ColunaMovimento::Qtde), escalaQtde));
            g.temQtde = true;
        }
        if (!nulo(q, ColunaMovimento::Preco)) {
            const std::int64_t preco = fixo(celula(q, ColunaMovimento::Preco), escalaPreco);
            g.menor = g.temPreco ? std::min(g.menor, preco) : preco;
            g.maior = g.temPreco ? std::max(g.maior, preco) : preco;
            g.temPreco = true;
        }
    }

    const std::int64_t base_;
};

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

// The products sold into pv, and their supplier prices opened on the query
// object (after ComandosPrecos).
void lePrecos(db::Query& temp, const std::vector<std::int64_t>& vendidos) {
    gravaVendidos(temp, vendidos);
    abre(temp, LeituraPrecosVendidos());
}

// The whole history's supplier prices (ef, em, e) grouped on a session of its
// own while the period streams in on the run's: the server's two scans
// overlap. Then, handed the products sold, it reads their prices while the
// run's session reads the suppliers. A server that refuses a second session
// (a limit of connections), or does not greet it within its few seconds,
// gets it all after the period, on the run's session.
class PrecosAoLado {
  public:
    explicit PrecosAoLado(db::Connection& conexao)
        : conexao_(conexao.companion()), temp_(*conexao_) {
        trabalho_ = std::thread([this] {
            try {
                trabalha();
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
        acorda();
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

    // The products sold, whose prices the session reads once its tables are
    // built.
    void Entrega(std::vector<std::int64_t> vendidos) {
        {
            std::lock_guard<std::mutex> trava(mutex_);
            vendidos_ = std::move(vendidos);
            entregue_ = true;
        }
        chegou_.notify_all();
    }

    // The session with the prices of the products sold open; nullptr when
    // there was no second session. Its failure is the run's.
    db::Query* Espera() {
        trabalho_.join();
        if (erro_) {
            std::rethrow_exception(erro_);
        }
        return pronto_ ? &temp_ : nullptr;
    }

  private:
    void trabalha() {
        try {
            conexao_->connect();
        } catch (const db::Stopped&) {
            throw;
        } catch (const db::Error&) {
            return;
        }
        PreparaSessao(temp_);
        for (const auto& sql : ComandosPrecos(true)) {
            ExecutaTabela(temp_, sql);
        }
        std::vector<std::int64_t> vendidos;
        {
            std::unique_lock<std::mutex> trava(mutex_);
            chegou_.wait(trava, [this] { return entregue_ || desistiu_; });
            if (desistiu_) {
                return;
            }
            vendidos = std::move(vendidos_);
        }
        lePrecos(temp_, vendidos);
        pronto_ = true;
    }

    void acorda() {
        {
            std::lock_guard<std::mutex> trava(mutex_);
            desistiu_ = true;
        }
        chegou_.notify_all();
    }

    std::unique_ptr<db::Connection> conexao_;
    db::Query temp_;
    std::thread trabalho_;
    std::atomic<bool> terminou_ = false;
    std::exception_ptr erro_;
    bool pronto_ = false;
    std::mutex mutex_;
    std::condition_variable chegou_;
    std::vector<std::int64_t> vendidos_;
    bool entregue_ = false;
    bool desistiu_ = false;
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

namespace {

// The products of the groups, each once, in order.
std::vector<std::int64_t> vendidos(const Grupos& grupos) {
    std::vector<std::int64_t> out;
    out.reserve(grupos.size());
    for (const auto& [chave, g] : grupos) {
        out.push_back(chave.produto);
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

using LinhasDoProduto = std::unordered_map<std::int64_t, std::vector<std::uint32_t>>;

// The supplier prices of the products sold, grouped on the server: read on
// the second session when it had them, else on the run's. The product rows
// into produtos, in bar code order; gives the rows of each product.
LinhasDoProduto leProdutos(db::Query& temp, PrecosAoLado& aoLado,
                           const std::vector<std::int64_t>& vendidos,
                           std::vector<Resumos::Produto>& produtos) {
    db::Query* lado = aoLado.Espera();
    if (lado == nullptr) {
        lado = &temp;
        PreparaSessao(temp);
        for (const auto& sql : ComandosPrecos(false)) {
            ExecutaTabela(temp, sql);
        }
        lePrecos(temp, vendidos);
    }
    db::Query& precos = *lado;
    LinhasDoProduto linhas;
    for (; !precos.eof(); precos.next()) {
        linhas[std::stoll(precos.fieldText("produto_id"))].push_back(
            static_cast<std::uint32_t>(produtos.size()));
        produtos.push_back({precos.fieldText("barras"), precos.fieldText("cgc"),
                            precos.fieldText("preco_entrada")});
    }
    precos.close();
    return linhas;
}

// The month texts of the groups in their order, into meses; gives each
// month's place there.
std::unordered_map<std::int64_t, std::uint32_t> poeMeses(const Grupos& grupos,
                                                         std::vector<std::string>& meses) {
    std::map<std::string, std::int64_t> textos;
    for (const auto& [chave, g] : grupos) {
        textos.emplace(mesAno(chave.mes), chave.mes);
    }
    std::unordered_map<std::int64_t, std::uint32_t> posicao;
    for (const auto& [t, mes] : textos) {
        posicao[mes] = static_cast<std::uint32_t>(meses.size());
        meses.push_back(t);
    }
    return posicao;
}

// One RS row per group and product row, in no order yet; a product not in the
// product table gives none.
std::deque<Resumos::Venda> vendas(const Grupos& grupos, const LinhasDoProduto& linhasDoProduto,
                                  const std::unordered_map<std::int64_t, std::uint32_t>& posicao) {
    std::deque<Resumos::Venda> out;
    for (const auto& [chave, g] : grupos) {
        const auto p = linhasDoProduto.find(chave.produto);
        if (p == linhasDoProduto.end()) {
            continue;
        }
        for (const std::uint32_t linha : p->second) {
            out.push_back({linha, posicao.at(chave.mes), g});
        }
    }
    return out;
}

// One line per registered supplier, from the groups.
std::vector<ColunasRC> comprasAgrupadas(const Compras& compras,
                                        const std::map<std::int64_t, std::string>& cgc,
                                        unsigned escalaTotal) {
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
    std::vector<ColunasRC> out;
    out.reserve(linhas.size());
    for (auto& l : linhas) {
        out.push_back({std::move(l.data), std::move(l.total), std::move(l.cgc)});
    }
    return out;
}

// The registration numbers of the suppliers with entries; whether a supplier
// number was found twice.
struct Fornecedores {
    std::map<std::int64_t, std::string> cgc;
    bool repetido = false;
};

// The supplier table, read for the suppliers with entries only.
Fornecedores leFornecedores(db::Query& temp, const Compras& compras) {
    std::vector<std::int64_t> numeros;
    numeros.reserve(compras.size());
    for (const auto& [f, c] : compras) {
        numeros.push_back(f);
    }
    abre(temp, LeituraFornecedores(numeros));
    Fornecedores out;
    for (; !temp.eof(); temp.next()) {
        out.repetido |=
            !out.cgc.emplace(std::stoll(temp.fieldText("fornece_id")), temp.fieldText("cgc"))
                 .second;
    }
    temp.close();
    return out;
}

// A supplier number found twice: grouped by the server, by number and
// registration number under the column's collation.
std::vector<ColunasRC> comprasDoServidor(db::Query& temp, QDate inicio, QDate fim) {
    temp.setSql(ComandoCompras(inicio, fim));
    temp.open();
    std::vector<ColunasRC> out;
    for (; !temp.eof(); temp.next()) {
        out.push_back({temp.fieldText("data"), temp.fieldText("Total"), temp.fieldText("cgc")});
    }
    return out;
}

// The period's movements streamed in and grouped; none where the program
// cannot group them as the server does.
std::optional<Agrupamento> agrupa(db::Query& temp, QDate inicio, QDate fim, std::int64_t filial) {
    try {
        // The columns' types come with the stream, before its first row.
        abre(temp, LeituraMovimentos(inicio, fim, filial), true);
        const std::vector<db::Field> tipos = temp.fields();
        if (!exatas(tipos)) {
            throw Diferente{};
        }
        Agrupamento lidos(tipos, MesBase(inicio));
        while (temp.fetch()) {
            lidos.Junta(temp);
        }
        lidos.ConfereMedios();
        return lidos;
    } catch (const Diferente&) {
        temp.close();
        return std::nullopt;
    }
}

}  // namespace

std::optional<Resumos> LeResumos(db::Query& temp, QDate inicio, QDate fim, std::int64_t filial) {
    PrecosAoLado aoLado(temp.connection());
    const auto servidor = [&] {
        aoLado.Desiste();
        AbreVendas(temp, inicio, fim, filial);
        return std::nullopt;
    };
    std::optional<Agrupamento> lidos = agrupa(temp, inicio, fim, filial);
    if (!lidos) {
        return servidor();
    }
    Resumos r;
    r.escalaQtde_ = lidos->escalaQtde;
    r.escalaPreco_ = lidos->escalaPreco;
    if (lidos->grupos.empty()) {
        aoLado.Desiste();
        return r;
    }

    // The supplier prices of the products sold, grouped on the server.
    const std::vector<std::int64_t> produtos = vendidos(lidos->grupos);
    aoLado.Entrega(produtos);

    // The run's session is prepared only now, while the prices are read: the
    // stream is a plain read, which takes no locks at any isolation level.
    // The half of a sum must be exact on the server too.
    long casasDaDivisao = 0;
    PreparaSessao(temp, &casasDaDivisao);
    if (casasDaDivisao < 1) {
        return servidor();
    }

    // Meanwhile, on the run's session: one line per registered supplier.
    const Fornecedores fornecedores =
        lidos->compras.empty() ? Fornecedores{} : leFornecedores(temp, lidos->compras);

    const LinhasDoProduto linhas = leProdutos(temp, aoLado, produtos, r.produtos_);
    const auto posicao = poeMeses(lidos->grupos, r.meses_);
    r.vendas_ = vendas(lidos->grupos, linhas, posicao);
    lidos->grupos = {};
    // Month text, then bar code and product: the product rows' order.
    std::sort(r.vendas_.begin(), r.vendas_.end(), [](const auto& a, const auto& b) {
        return a.mes != b.mes ? a.mes < b.mes : a.produto < b.produto;
    });
    if (r.vendas_.empty() || lidos->compras.empty()) {
        return r;
    }
    r.compras_ = fornecedores.repetido
                     ? comprasDoServidor(temp, inicio, fim)
                     : comprasAgrupadas(lidos->compras, fornecedores.cgc, lidos->escalaTotal);
    return r;
}

}  // namespace exportacao
