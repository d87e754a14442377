// What an export or a check asks for, read from the options.
#pragma once

#include <QCommandLineParser>
#include <QDate>
#include <QString>

namespace cli::linhadecomando {

constexpr double kTempoLimitePadrao = 60;

struct Pedido {
    qint64 filial = 0;
    QString codigo;
    QString pasta;  // absolute, ending with "/"
    bool criarPasta = false;
    QDate inicio;
    QDate fim;
    double minutos = kTempoLimitePadrao;
};

// The request of --exportar or --conferir; Invalido names the bad argument.
// The folder of --criar-pasta is made once every argument has passed.
Pedido LePedido(const QCommandLineParser& parser, QDate hoje);

}  // namespace cli::linhadecomando
