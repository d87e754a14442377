#include "app/Configuracao.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "app/ArquivoIni.h"

namespace configuracao {

namespace {
QString comBarra(QString pasta) {
    if (!pasta.endsWith(QLatin1Char('/'))) {
        pasta += QLatin1Char('/');
    }
    return pasta;
}
}  // namespace

QStringList Pastas(const QString& pastaExecutavel) {
    // The XDG rule: a relative XDG_CONFIG_HOME is ignored.
    QString usuario = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (usuario.isEmpty() || QDir::isRelativePath(usuario)) {
        usuario = QDir::homePath() + QStringLiteral("/.config");
    }
    return {comBarra(pastaExecutavel), comBarra(usuario) + QStringLiteral("quadrel/"),
            QStringLiteral("/etc/quadrel/")};
}

bool TemIni(const QString& pasta) { return QFileInfo::exists(pasta + QLatin1String(kArquivoIni)); }

QString Escolhe(const QStringList& pastas) {
    for (const QString& pasta : pastas) {
        if (TemIni(pasta)) {
            return pasta;
        }
    }
    return pastas.value(0);
}

QString Pasta() { return Escolhe(Pastas(QCoreApplication::applicationDirPath())); }

std::string Configura(db::Connection& conexao, const QString& pasta) {
    const ArquivoIni ini(pasta + QLatin1String(kArquivoIni));
    conexao.setHost(ini.Le("ip", "local"));
    conexao.setOptionFile(QFile::encodeName(pasta + QLatin1String(kArquivoSenha)).toStdString());
    conexao.setDatabase(ini.Le("ip", "database"));
    return ini.Problema();
}

}  // namespace configuracao
