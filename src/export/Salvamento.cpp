// Saving the RS and RC files: the pair itself is the system room's work; here
// the files get their names and the failure its message.
#include <QFileInfo>

#include <stdexcept>

#include "export/Salvamento.h"
#include "sistema/Par.h"

namespace exportacao {

namespace {
// Names the file at fault: one of the pair, or our own hidden file beside it.
ErroArquivo erro(const sistema::ErroPar& e, const QString& nomeRS, const QString& nomeRC) {
    const QString nome = !e.Oculto().empty()
                             ? nomeRS.left(nomeRS.size() - QFileInfo(nomeRS).fileName().size()) +
                                   QString::fromUtf8(e.Oculto().c_str())
                             : (e.Arquivo() == 1 ? nomeRC : nomeRS);
    return ErroArquivo(QStringLiteral("Não foi possível gravar o arquivo %1: %2")
                           .arg(nome, QString::fromUtf8(e.what()))
                           .toStdString());
}
}  // namespace

void SalvaArquivos(const QString& nomeRS, const std::vector<std::string>& linhasRS,
                   const QString& nomeRC, const std::vector<std::string>& linhasRC) {
    const QFileInfo rs(nomeRS);
    const QFileInfo rc(nomeRC);
    if (rs.path() != rc.path()) {
        throw std::logic_error("RS and RC are saved into one folder");
    }
    try {
        sistema::GravaPar(rs.path().toUtf8().toStdString(), rs.fileName().toUtf8().toStdString(),
                          linhasRS, rc.fileName().toUtf8().toStdString(), linhasRC);
    } catch (const sistema::ErroPar& e) {
        throw erro(e, nomeRS, nomeRC);
    }
}

void ArrumaPasta(const QString& nomeRS, const QString& nomeRC) {
    try {
        sistema::RecuperaPasta(QFileInfo(nomeRS).path().toUtf8().toStdString());
    } catch (const sistema::ErroPar& e) {
        throw erro(e, nomeRS, nomeRC);
    }
}

}  // namespace exportacao
