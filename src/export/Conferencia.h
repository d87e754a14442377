// A pair sent earlier against the lines the database gives today: by key (RS:
// month and bar code; RC: the supplier's registration number), the lines only
// in the files, only in the database, and those changed with their fields.
#pragma once

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace exportacao::conferencia {

inline const QString kConferem = QStringLiteral("Os arquivos conferem com o banco");
inline const QString kDiferem = QStringLiteral("Os arquivos diferem do banco");

// The largest file of the pair that is read: the largest real RS (about
// 208,000 lines of 113 bytes, 23.5 MB) about three times over. A file above
// it is refused before it is read.
constexpr std::int64_t kMaiorArquivo = 64LL * 1024 * 1024;

// At most this many lines of each kind are shown; all are counted.
constexpr std::size_t kMostradas = 20;

// A file missing, unreadable or not in the layout: the message names it.
class ErroConferencia : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

enum class Tipo { RS, RC };

// The lines of a file of the pair, each without its CR LF; ErroConferencia
// when it is missing, is no regular file (a link, a folder, a FIFO, a
// device), is larger than kMaiorArquivo, any line is not in the layout of
// its type, or parar (asked as it reads) says so.
std::vector<std::string> LeArquivo(const QString& nome, Tipo tipo,
                                   const std::function<bool()>& parar = {});

struct Comparacao {
    QString nome;
    bool mesmosBytes = false;
    std::size_t soNoArquivo = 0;
    std::size_t soNoBanco = 0;
    std::size_t alteradas = 0;
    QStringList mostradas;  // at most kMostradas of each kind
    bool Confere() const { return mesmosBytes; }
};

Comparacao Compara(const QString& nome, Tipo tipo, const std::vector<std::string>& doArquivo,
                   const std::vector<std::string>& doBanco);

// The summary of one file, several lines, for the operator.
QString Resumo(const Comparacao& c);

// The pair in a folder as Conferir reads it, before the database is asked (a
// missing file needs no database): ErroConferencia as LeArquivo.
struct Par {
    QString nomeRS;
    QString nomeRC;
    std::vector<std::string> rs;
    std::vector<std::string> rc;
};
Par LePar(const QString& pasta, const QString& codigo, const std::function<bool()>& parar = {});

// Both files against the lines the database gives now.
struct ParComparado {
    Comparacao rs;
    Comparacao rc;
    bool Confere() const { return rs.Confere() && rc.Confere(); }
    // kDiferem and both summaries, one per line.
    QString Resumo() const;
};
ParComparado ComparaPar(const Par& arquivos, const std::vector<std::string>& rs,
                        const std::vector<std::string>& rc);

}  // namespace exportacao::conferencia
