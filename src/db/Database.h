// Thin layer over the MySQL C API (MariaDB Connector/C): one connection, a
// query object that stores whole results on the client or reads a stream,
// typed fields read as text. Text is single-byte (latin1) both ways.
#pragma once

#include "db/Conexao.h"
#include "db/Consulta.h"
#include "db/Erro.h"
#include "db/Formas.h"
