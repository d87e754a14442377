// The record of every export run: one CSV line per run, appended when the run
// ends, read back for the history and for --historico. A spreadsheet opens it
// as it is: UTF-8 with a byte-order mark, ";" between fields, one header line.
// Never the password, nor anything of the password file.
#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>
#include <vector>

#include "export/Execucao.h"

namespace exportacao::registro {

enum class Desfecho { Gravado, SemDados, Parado, Erro };

struct Registro {
    QDateTime quando;  // local time, with its offset
    QString conta;     // the machine's account
    QString operador;  // the window's login; empty for the unattended export
    QString origem;    // "janela" or "linha de comando"
    std::int64_t filial = 0;
    QDate inicio;
    QDate fim;
    QString codigo;
    QString pasta;
    Desfecho desfecho = Desfecho::Erro;
    QString mensagem;  // the error's, or why a run was stopped
    // A written pair only.
    std::int64_t linhasRS = 0;
    QString sha256RS;
    std::int64_t linhasRC = 0;
    QString sha256RC;
    QString versao;
};

inline const QString kJanela = QStringLiteral("janela");
inline const QString kLinhaDeComando = QStringLiteral("linha de comando");

// "gravado", "sem dados", "parado", "erro".
QString Texto(Desfecho d);

// The record of a run, from what was asked and how it ended: the time of its
// end, the machine's account and the program's version; the lines and hashes
// of a written pair from execucao. The one way both front ends make it.
Registro DaExecucao(const Pedido& pedido, const QString& origem, const QString& operador,
                    Desfecho desfecho, const QString& mensagem = {}, const Execucao& execucao = {});

// The record file: QUADREL_REGISTRO when set, else exportacoes.csv in the
// account's folder (sistema/Acrescenta.h).
QString Arquivo();

// The column names, in order.
QStringList Colunas();
// The fields of a record as text, in the order of Colunas().
QStringList Campos(const Registro& r);

// A field's text as the record writes it: one line, in visible form, and
// read back exactly: a backslash doubled, \n \r \t, other control
// characters \xHH (U+2028 and U+2029 \uHHHH). --historico shows it so too.
QString Escapado(const QString& valor);

// The record as its CSV line, ended by CR LF: one line whatever its texts
// hold (each field Escapado), fields quoted where needed.
QByteArray Linha(const Registro& r);
// The records of a record file's bytes, in order; what is not a whole record
// (the header, a torn or edited line) is left out. Lines of the format
// before escapes (a time without seconds) are read as they stand.
std::vector<Registro> LeTexto(const QByteArray& dados);

// Appends the record (the file and its folder made when missing). Empty when
// written, else the message saying why not; the run's own outcome stands.
QString Anota(const Registro& r, const QString& arquivo = Arquivo());

// The most of a record file that is read: its newest part.
constexpr std::int64_t kMaiorLido = 16LL * 1024 * 1024;

// The records in the order they were written; a line that is not a whole
// record (torn by a power cut, edited by hand) is left out. Empty without a
// file; erro says why a file that exists could not be read (a link, a
// folder, a FIFO or a device is not read). Of a file over kMaiorLido, the
// newest records within that size.
std::vector<Registro> Le(const QString& arquivo = Arquivo(), QString* erro = nullptr);

// The SHA-256 (hex) of a file made of these lines, each ended by CR LF, and
// of a file on the disk (empty when it cannot be read).
QString Sha256(const std::vector<std::string>& linhas);
QString Sha256DoArquivo(const QString& caminho);

// Whether a written pair's file is still the one recorded.
enum class Situacao { Iguais, Alterados, Ausentes };
Situacao SituacaoDoArquivo(const QString& caminho, const QString& sha256);
QString Texto(Situacao e);

}  // namespace exportacao::registro
