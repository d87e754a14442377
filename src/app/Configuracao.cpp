/*
 * Finds the settings folder and hands its contents to the database connection. Pasta builds the
 * candidates with Pastas and lets Escolhe take the first that has the ini; Configura then reads
 * that folder. File names are appended directly to a folder, so each folder must end with its
 * separator, which comBarra ensures.
 */
#include "app/Configuracao.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "app/ArquivoIni.h"
#include "sistema/Pastas.h"

namespace configuracao {

namespace {
// In the system's own form (backslashes on Windows), for the messages.
QString comBarra(const QString& caminho) {
    QString pasta = QDir::toNativeSeparators(caminho);
    if (!pasta.endsWith(QDir::separator())) {
        pasta += QDir::separator();
    }
    return pasta;
}
}  // namespace

QStringList Pastas(const QString& pastaExecutavel) {
    QStringList pastas{comBarra(pastaExecutavel)};
    for (const std::string& pasta : sistema::PastasDeConfiguracao()) {
        pastas << comBarra(QString::fromStdString(pasta));
    }
    return pastas;
}

bool TemIni(const QString& pasta) { return QFileInfo::exists(pasta + QLatin1String(kArquivoIni)); }

QString Escolhe(const QStringList& pastas) {
    for (const QString& pasta : pastas) {
        if (TemIni(pasta)) {
            return pasta;
        }
    }
    // value(0) gives empty text for an empty list, where indexing would be out of range.
    return pastas.value(0);
}

QString Pasta() { return Escolhe(Pastas(QCoreApplication::applicationDirPath())); }

// An unread settings file does not stop the setup: host and database are set to empty text, and
// the caller must look at the returned reason.
std::string Configura(db::Connection& conexao, const QString& pasta) {
    const ArquivoIni ini(pasta + QLatin1String(kArquivoIni));
    conexao.setHost(ini.Le("ip", "local"));
    conexao.setOptionFile((pasta + QLatin1String(kArquivoSenha)).toUtf8().toStdString());
    conexao.setDatabase(ini.Le("ip", "database"));
    return ini.Problema();
}

}  // namespace configuracao
