// One export run, from the statements to the saved pair, for every front end.
// What differs between the window and the unattended export comes through the
// observer: where the database work runs, the phase and the gauge, and the
// stop request.
#pragma once

#include <QDate>
#include <QString>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "db/Conexao.h"
#include "db/Consulta.h"

namespace exportacao {

// What the operator chose, after the checks.
struct Pedido {
    QDate inicio;
    QDate fim;
    std::int64_t filial = 0;
    QString pasta;   // ends with a separator
    QString codigo;  // its digits name the files
    // Only the lines, for a check against files sent: the folder is not touched.
    bool emMemoria = false;
};

enum class Fase {
    Processando,  // the statements that build the sales summary
    GerandoRS,    // RS lines
    GerandoRC,    // the purchases summary and the RC lines
};

// The status line of a phase.
QString Status(Fase fase, const QString& codigo);

class Observador {
  public:
    virtual ~Observador() = default;

    // Runs a piece of database work (or the saving); by default right here.
    // The window runs it off its own thread.
    virtual void Trabalha(const std::function<void()>& trabalho) { trabalho(); }
    // A phase begins; for the line phases the gauge's maximum follows in Total.
    virtual void Inicio(Fase /*fase*/) {}
    // The rows of the phase's result: the gauge starts again at 0.
    virtual void Total(std::size_t /*linhas*/) {}
    // Lines built so far in the phase: at most once per intervalo, and at the
    // end of the phase.
    virtual void Progresso(std::size_t /*feitas*/) {}
    // Asked before every line, after every piece of work and before saving.
    virtual bool Parar() { return false; }
    // The saving of the pair begins: from here on the run is not stopped.
    virtual void Gravando() {}

    // How often the gauge (and the window's message loop) is given a turn.
    std::chrono::milliseconds intervalo{15};
};

enum class Resultado {
    Gravado,   // both files saved (in memory: the lines built)
    SemDados,  // the sales summary has no row: nothing written
    Parado,    // a stop was requested: nothing written
};

struct Execucao {
    Resultado resultado = Resultado::Parado;
    QString nomeRS;
    QString nomeRC;
    std::size_t linhasRS = 0;
    std::size_t linhasRC = 0;
    // SHA-256 (hex) of each file's bytes, for the record.
    QString sha256RS;
    QString sha256RC;
    // The lines themselves, of a run in memory only.
    std::vector<std::string> rs;
    std::vector<std::string> rc;
};

// The run on the connection's query object. The connection is checked first
// (made again when it has gone). Errors: db::Error from the database,
// ErroArquivo from the saving; the earlier pair stays as it was in both.
Execucao Executa(db::Connection& conexao, db::Query& temp, const Pedido& pedido,
                 Observador& observador);

}  // namespace exportacao
