/*
 * Writes small settings files to temporary folders and checks what app::ArquivoIni gives back: the
 * value of a key in a section through Le, and the reason a file was not read through Problema. The
 * reading rules are one table, with a new file and a new reader for each row. The refusals go
 * through the helpers of ArquivoIniCasos.h, which expect the key local to hold x whenever there is
 * no problem.
 */
#include "ArquivoIniCasos.h"
#include "app/ArquivoIni.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

TEST(ArquivoIni, ReadsLikeTheProfileFunctions) {
    const std::string longo(300, 'h');
    const struct {
        const char* what;
        std::string conteudo;
        std::string local;
        std::string database;
    } cases[] = {
        {"plain", "[ip]\nlocal=10.0.0.5\ndatabase=farmacia\n", "10.0.0.5", "farmacia"},
        {"CR LF, blanks and letter case", "[IP]\r\n  LOCAL =  servidor  \r\nDataBase=zul\r\n",
         "servidor", "zul"},
        {"no section", "local=10.0.0.5\ndatabase=farmacia\n", "", ""},
        {"other section only", "[outra]\nlocal=x\n", "", ""},
        {"missing key", "[ip]\nlocal=x\n", "x", ""},
        {"quotes removed once", "[ip]\nlocal=\"a b\"\ndatabase='\"z\"'\n", "a b", "\"z\""},
        {"unmatched quote kept", "[ip]\nlocal=\"abc\n", "\"abc", ""},
        {"300 characters cut to 255", "[ip]\nlocal=" + longo + "\n", std::string(255, 'h'), ""},
        {"comma and backslash as they stand", "[ip]\nlocal=a,b\\n\n", "a,b\\n", ""},
        {"first occurrence wins", "[ip]\nlocal=um\n[ip]\nlocal=dois\n", "um", ""},
        {"comment lines skipped", "[ip]\n;local=x\nlocal=y\n", "y", ""},
        {"UTF-8 byte-order mark skipped", "\xEF\xBB\xBF[ip]\r\nlocal=x\r\n", "x", ""},
        {"a mark later on is text", "[ip]\n\xEF\xBB\xBFlocal=x\n", "", ""},
        {"bytes above 127 kept",
         "[ip]\ndatabase=farm\xE1"
         "cia\n",
         "",
         "farm\xE1"
         "cia"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString path = dir.path() + "/sistema_zul.ini";
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.conteudo.data(), static_cast<qint64>(c.conteudo.size()));
        // Closed before the reader is built, so that the bytes are on disk and not in the buffer.
        f.close();
        const app::ArquivoIni ini(path);
        EXPECT_EQ(ini.Le("ip", "local"), c.local);
        EXPECT_EQ(ini.Le("ip", "database"), c.database);
    }
}

// A missing file is no exception or crash: the reader can be built and asked as usual.
TEST(ArquivoIni, MissingFileGivesEmptyValues) {
    const app::ArquivoIni ini("/nao/existe/sistema_zul.ini");
    EXPECT_EQ(ini.Le("ip", "local"), "");
}

TEST(ArquivoIni, SaysWhatKeptItFromBeingRead) {
    QTemporaryDir dir;
    arquivoini::Escreve(dir.path() + "/sistema_zul.ini", "[ip]\nlocal=x\n");
    ASSERT_TRUE(QDir(dir.path()).mkdir("pasta.ini"));
    // At the cap it is read; one byte more and it is not.
    const std::string cheio = "[ip]\nlocal=x\n" + std::string((1 << 20) - 13, ';');
    // The section and key take 5 + 8 = 13 bytes, so the filler brings the file to exactly
    // 1,048,576. The filler is one line of semicolons, a comment, and local is still x.
    arquivoini::Escreve(dir.path() + "/limite.ini", cheio);
    arquivoini::Escreve(dir.path() + "/grande.ini", cheio + ";");
    const struct {
        QString caminho;
        std::string problema;
    } cases[] = {
        {dir.path() + "/sistema_zul.ini", ""},
        {dir.path() + "/limite.ini", ""},
        {dir.path() + "/nenhum.ini", "não foi encontrado"},
        {dir.path() + "/pasta.ini", "não é um arquivo comum"},
        {dir.path() + "/grande.ini", "passa de 1 MiB e não foi lido"},
    };
    for (const auto& c : cases) arquivoini::Confere(c.caminho, c.problema);
}

}  // namespace
