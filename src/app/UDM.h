// The data module: the program's one connection, its transaction and the one
// query object through which every statement passes.
#pragma once

#include "db/Database.h"

class TDM {
  public:
    TDM();

    db::Connection Conexao;
    db::Transaction Transacao{Conexao};
    db::Query Temp{Conexao, "Temp"};
};

// Created before the main window, alive until the program ends.
extern TDM* DM;
