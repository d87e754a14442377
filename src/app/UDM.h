// TDM (the unit keeps its old name, UDM), the data module: the program's one
// connection (auto-commit: the program never sends begin, commit or rollback).
// Each operation opens its own query object on it (named Temp), so nothing of
// one operation is left for the next; the temporary tables of a run live in the
// connection's session.
#pragma once

#include "db/Conexao.h"

// Created before the main window, alive until the program ends, and passed to
// whatever needs the connection.
class TDM {
  public:
    TDM();

    db::Connection Conexao;
};
