// The settings file through the POSIX file kinds: a symbolic link is followed,
// a FIFO or a device is refused without blocking.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

#include "app/ArquivoIniCasos.h"

namespace {

TEST(ArquivoIniPosix, LinksFollowedFifosAndDevicesRefused) {
    QTemporaryDir dir;
    const QString lido = dir.path() + "/sistema_zul.ini";
    QFile f(lido);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[ip]\nlocal=x\n");
    f.close();
    ASSERT_TRUE(QFile::link(lido, dir.path() + "/ligacao.ini"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.path() + "/fila.ini").constData(), 0600), 0);
    const struct {
        QString caminho;
        std::string problema;
    } cases[] = {
        {dir.path() + "/ligacao.ini", ""},
        {dir.path() + "/fila.ini", "não é um arquivo comum"},
        {"/dev/zero", "não é um arquivo comum"},
    };
    for (const auto& c : cases) arquivoini::Confere(c.caminho, c.problema);
}

}  // namespace
