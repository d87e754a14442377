// The window's run state as a table: every event in every state, cell by
// cell, without a window (the window's own test, estado_test, checks that
// each action reaches this table and what it then does).
#include <gtest/gtest.h>

#include <QMetaEnum>

#include <array>
#include <optional>
#include <string>

#include "ui/UQuadrel.h"

namespace {

using Estado = ui::TQuadrel::Estado;
using Evento = ui::TQuadrel::Evento;

// T must be an enum registered with Qt's meta-object system, or fromType does not compile. The
// value must be a declared enumerator, since valueToKey returns null for any other and a
// std::string cannot be built from null.
template <typename T>
std::string nome(T valor) {
    return QMetaEnum::fromType<T>().valueToKey(static_cast<int>(valor));
}

// An empty optional becomes the text "refused", so a refused event and a next state can be
// compared and printed alike. A plain Estado still picks the template above, an exact match that
// needs no conversion.
std::string nome(std::optional<Estado> e) { return e ? nome(*e) : "refused"; }

// The order fixes the meaning of the table's columns: moving an entry here without moving its
// column pairs results with the wrong event.
constexpr std::array<Evento, 9> kEventos = {Evento::Cancelar,    Evento::Fechar,  Evento::Consulta,
                                            Evento::Exportar,    Evento::Escreve, Evento::Grava,
                                            Evento::SemServidor, Evento::Termina, Evento::Falha};

// One line a state; the columns in the order of kEventos. nullopt: refused.
struct Linha {
    Estado agora;
    // A row with too few entries still compiles, and its missing tail is nullopt, which reads as
    // refused.
    std::array<std::optional<Estado>, 9> depois;
};

TEST(Transicoes, EveryEventInEveryState) {
    using E = Estado;
    // Refused differs from staying put: Escreve in Parando is accepted and leaves Parando, while
    // Grava there is refused. Falha leads to ErroAoEscrever only from Escrevendo and Gravando.
    constexpr std::nullopt_t no = std::nullopt;
    // clang-format off
    const Linha tabela[] = {
        //                     Cancelar               Fechar                 Consulta          Exportar          Escreve                Grava                  SemServidor            Termina    Falha
        {E::Ocioso,            {E::Ocioso,            E::Ocioso,             E::Consultando,   E::Preparando,    no,                    no,                    E::Ocioso,             no,        no}},
        {E::Consultando,       {E::Consultando,       E::Consultando,        no,               no,               no,                    no,                    E::Consultando,        no,        no}},
        {E::Preparando,        {E::Parando,           E::Fechando,           no,               no,               E::Escrevendo,         no,                    E::Preparando,         E::Ocioso, E::Ocioso}},
        {E::Escrevendo,        {E::Parando,           E::Fechando,           no,               no,               no,                    E::Gravando,           E::Escrevendo,         E::Ocioso, E::ErroAoEscrever}},
        {E::Parando,           {E::Parando,           E::ParandoParaFechar,  no,               no,               E::Parando,            no,                    E::Parando,            E::Ocioso, E::Ocioso}},
        {E::Gravando,          {E::GravandoParaFechar, E::GravandoParaFechar, no,              no,               no,                    no,                    E::Gravando,           E::Ocioso, E::ErroAoEscrever}},
        {E::ErroAoEscrever,    {E::Ocioso,            E::ErroAoEscrever,     E::Consultando,   E::Preparando,    no,                    no,                    E::ErroAoEscrever,     no,        no}},
        {E::Fechando,          {E::ParandoParaFechar, E::Fechando,           no,               no,               E::Fechando,           E::GravandoParaFechar, E::ParandoParaFechar,  E::Ocioso, E::Ocioso}},
        {E::ParandoParaFechar, {E::ParandoParaFechar, E::ParandoParaFechar,  no,               no,               E::ParandoParaFechar,  no,                    E::ParandoParaFechar,  E::Ocioso, E::Ocioso}},
        {E::GravandoParaFechar, {E::GravandoParaFechar, E::GravandoParaFechar, no,             no,               no,                    no,                    E::GravandoParaFechar, E::Ocioso, E::Ocioso}},
    };
    // clang-format on
    // Every state has its line.
    ASSERT_EQ(std::size(tabela),
              static_cast<std::size_t>(QMetaEnum::fromType<Estado>().keyCount()));
    // A new event in the enum stops the test here until it gets a column.
    ASSERT_EQ(kEventos.size(), static_cast<std::size_t>(QMetaEnum::fromType<Evento>().keyCount()));
    for (const Linha& l : tabela) {
        for (std::size_t i = 0; i < kEventos.size(); ++i) {
            // Each cell passes its own starting state, so no result depends on an earlier one, and
            // EXPECT lets the loop go on to report other wrong cells. For Preparando with i = 1,
            // the event is Fechar and both sides must read "Fechando".
            EXPECT_EQ(nome(ui::TQuadrel::Proximo(l.agora, kEventos[i])), nome(l.depois[i]))
                << nome(l.agora) << ", " << nome(kEventos[i]);
        }
    }
}

}  // namespace
