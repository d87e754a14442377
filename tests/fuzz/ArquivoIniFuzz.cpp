// The settings reader on arbitrary file contents: no value spans lines or
// passes 255 characters, and a key written first (after a byte-order mark or
// not) is read back.
#include <fuzzer/FuzzedDataProvider.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <string>

#include "Confere.h"
#include "app/ArquivoIni.h"
#include "comum/Texto.h"

namespace {

// The reader takes a path: one file per process, rewritten for each input and
// removed at exit.
struct Arquivo {
    QString caminho =
        (QDir("/dev/shm").exists() ? QStringLiteral("/dev/shm") : QDir::tempPath()) +
        QStringLiteral("/quadrel-fuzz-%1.ini").arg(QCoreApplication::applicationPid());
    ~Arquivo() { QFile::remove(caminho); }
};

const QString& caminho() {
    static const Arquivo arquivo;
    return arquivo.caminho;
}

void grava(const std::string& conteudo) {
    QFile f(caminho());
    CONFERE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    CONFERE(f.write(conteudo.data(), static_cast<qint64>(conteudo.size())) ==
            static_cast<qint64>(conteudo.size()));
}

// A section or key name as the reader can find it: trimmed, on one line.
std::string nome(FuzzedDataProvider& in, const char* proibidos) {
    std::string n = in.ConsumeRandomLengthString(12);
    n.erase(std::remove_if(n.begin(), n.end(),
                           [&](char c) {
                               return c == '\n' ||
                                      std::string(proibidos).find(c) != std::string::npos;
                           }),
            n.end());
    n = comum::texto::Trim(n);
    if (n.empty() || n[0] == ';' || n[0] == '[') {
        n.insert(0, "k");
    }
    return n;
}

std::string emMaiusculas(std::string s) {
    for (char& c : s) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 32);
        }
    }
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const bool bom = in.ConsumeBool();
    const std::string secao = nome(in, "]");
    const std::string chave = nome(in, "=");
    std::string valor = in.ConsumeRandomLengthString(400);
    valor.erase(std::remove(valor.begin(), valor.end(), '\n'), valor.end());
    const std::string outraSecao = in.ConsumeRandomLengthString(12);
    const std::string outraChave = in.ConsumeRandomLengthString(12);
    const std::string resto = in.ConsumeRemainingBytesAsString();

    grava(std::string(bom ? "\xEF\xBB\xBF" : "") + "[" + secao + "]\n" + chave + "=" + valor +
          "\n" + resto);
    const app::ArquivoIni ini(caminho());

    std::string esperado = comum::texto::Trim(valor);
    if (esperado.size() >= 2 && (esperado.front() == '"' || esperado.front() == '\'') &&
        esperado.back() == esperado.front()) {
        esperado = esperado.substr(1, esperado.size() - 2);
    }
    esperado.resize(std::min<std::size_t>(esperado.size(), 255));
    CONFERE(ini.Le(secao, chave) == esperado);
    CONFERE(ini.Le(emMaiusculas(secao), emMaiusculas(chave)) == esperado);

    const std::string outro = ini.Le(outraSecao, outraChave);
    CONFERE(outro.size() <= 255);
    CONFERE(outro.find('\n') == std::string::npos);
    return 0;
}
