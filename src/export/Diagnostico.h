// The connection test's look at the server: the account, its privileges, the
// binary log and the tables, each read by statements of its own here, beside
// the export's. Plain answers; the test (app/TesteDeConexao) words them.
#pragma once

#include <QString>
#include <QStringList>

#include <set>
#include <string>
#include <string_view>

#include "db/Consulta.h"
#include "export/Comandos.h"

namespace exportacao::diagnostico {

// Every table the export and the window read: the statements of Comandos.cpp
// (movment, produto, fornece) and of Cadastro.cpp (usuario, filial). The
// connection test looks for these; tests/export checks the statements read
// no other.
inline constexpr std::string_view kTabelasLidas[] = {"filial", "fornece", "movment", "produto",
                                                     "usuario"};

// version() as the server gives it, for the report.
QString Versao(db::Query& q);

// 'nome'@'máquina' of the account the server logged us in as.
struct Conta {
    std::string usuario;  // as the server sends them (Windows-1252)
    std::string maquina;
    // As SQL writes it, for the report.
    QString sql() const;
};

Conta ContaAtual(db::Query& q);

// Privileges beyond reading (and the temporary tables the export builds).
std::set<std::string> PrivilegiosAlem(db::Query& q, const Conta& c);

// Statements that make an account only for reading, for a database of this
// name (the password left for the operator to change).
QStringList ContaSoDeLeitura(const QString& banco);

// The grant that lets this account leave the statement-format log, by server.
QString ConcessaoDoLog(const QString& versao, const Conta& c);

// The binary log before the session was prepared, and what PreparaSessao
// left it as.
struct RegistroBinario {
    bool ligado = false;
    QString formato;
    EstadoLog sessao;
};

// Reads the log's state and prepares the session as an export would.
RegistroBinario PreparaRegistro(db::Query& q);

// Those of kTabelasLidas the current database lacks, in that order.
QStringList TabelasQueFaltam(db::Query& q);

}  // namespace exportacao::diagnostico
