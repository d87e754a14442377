// Both summaries of a run read at once. Only what the lines need travels:
// the supplier prices are grouped on the server (one small result, one row
// per product sold), while the period's sales and entries reach the program
// as the server reads them and are grouped here as they arrive, in exact
// fixed point at the columns' own scale. Where the program could not give
// the server's numbers (a column that is not a DECIMAL or an integer, for
// one), the statements of Comandos.cpp do it all on the server.
#pragma once

#include <QDate>

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "db/Consulta.h"
#include "export/Linhas.h"

namespace exportacao {

class Resumos {
  public:
    // RS rows not taken yet.
    std::size_t TotalRS() const { return vendas_.size(); }
    // The next RS row in file order; its memory goes back as the lines are
    // made, so that the groups and the lines are never held whole together.
    ColunasRS TiraRS();
    std::size_t TotalRC() const { return compras_.size(); }
    const ColunasRC& RC(std::size_t i) const { return compras_[i]; }

    // A product as the server joined it: a product number found twice in the
    // product table gives two.
    struct Produto {
        std::string barras, cgc, precoEntrada;
    };
    // The sums and extremes of one product and month, at the columns' scales.
    struct Grupo {
        std::int64_t qtde = 0, menor = 0, maior = 0;
        bool temQtde = false, temPreco = false;
    };
    struct Venda {
        std::uint32_t produto;  // into produtos_
        std::uint32_t mes;      // into meses_
        Grupo grupo;
    };

  private:
    friend std::optional<Resumos> LeResumos(db::Query&, QDate, QDate, std::int64_t);
    unsigned escalaQtde_ = 0, escalaPreco_ = 0;
    std::vector<std::string> meses_;  // MMYYYY
    std::vector<Produto> produtos_;
    std::deque<Venda> vendas_;
    std::vector<ColunasRC> compras_;
};

// Reads both summaries of the period (after PreparaSessao). Without a value:
// the program could not group as the server does, and the sales summary of
// AbreVendas is open on the query object instead, the purchases to be read
// with AbreCompras.
std::optional<Resumos> LeResumos(db::Query& temp, QDate inicio, QDate fim, std::int64_t filial);

}  // namespace exportacao
