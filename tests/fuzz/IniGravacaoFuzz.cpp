// Writing local and database into any existing settings file: the reader
// gives both back as they were asked for, and writing them again changes
// nothing.
#include <fuzzer/FuzzedDataProvider.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstdint>
#include <string>

#include "Confere.h"
#include "app/ArquivoIni.h"
#include "app/GravaConfiguracao.h"
#include "export/Cp1252.h"

namespace {

struct Arquivo {
    QString caminho =
        (QDir("/dev/shm").exists() ? QStringLiteral("/dev/shm") : QDir::tempPath()) +
        QStringLiteral("/quadrel-fuzz-grava-%1.ini").arg(QCoreApplication::applicationPid());
    ~Arquivo() { QFile::remove(caminho); }
};

const QString& caminho() {
    static const Arquivo arquivo;
    return arquivo.caminho;
}

// The bytes the file should hold for a value, in its code page.
std::string bytes(const QString& v, bool utf8) {
    return utf8 ? v.toStdString() : exportacao::cp1252::Codifica(v).value_or("");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const QString local = QString::fromLatin1(in.ConsumeRandomLengthString(40));
    const QString banco = QString::fromLatin1(in.ConsumeRandomLengthString(40));
    const std::string antigo = in.ConsumeRemainingBytesAsString();

    QString problema;
    const auto novo = app::configurar::IniComValores(antigo, local, banco, problema);
    if (!novo) {
        CONFERE(!problema.isEmpty());
        return 0;
    }
    {
        QFile f(caminho());
        CONFERE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        CONFERE(f.write(novo->data(), static_cast<qint64>(novo->size())) ==
                static_cast<qint64>(novo->size()));
    }
    const bool utf8 = antigo.rfind("\xEF\xBB\xBF", 0) == 0;
    const app::ArquivoIni ini(caminho());
    CONFERE(ini.Le("ip", "local") == bytes(local, utf8));
    CONFERE(ini.Le("ip", "database") == bytes(banco, utf8));

    const auto deNovo = app::configurar::IniComValores(*novo, local, banco, problema);
    CONFERE(deNovo && *deNovo == *novo);
    return 0;
}
