// Saving the RS and RC files: the pair itself is the system room's work; here
// the files get their names and the failure its message.
#include <QFileInfo>

#include <stdexcept>

#include "export/Exportacao.h"
#include "sistema/Par.h"

namespace exportacao {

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
        throw ErroArquivo(QStringLiteral("Não foi possível gravar o arquivo %1: %2")
                              .arg(e.Arquivo() == 0 ? nomeRS : nomeRC, QString::fromUtf8(e.what()))
                              .toStdString());
    }
}

}  // namespace exportacao
