// The data module: the program's one connection and the one query object
// through which every statement passes (auto-commit: the program never sends
// begin, commit or rollback).
#pragma once

#include "db/Database.h"

class TDM {
  public:
    TDM();

    db::Connection Conexao;
    db::Query Temp{Conexao, "Temp"};
};

// Created before the main window, alive until the program ends.
extern TDM* DM;
