// The check of a pair against the database, without one: the comparison on
// small sets of lines, and the reading of the files it compares.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <string>
#include <vector>

#include "export/Conferencia.h"

namespace {

using namespace exportacao::conferencia;  // NOLINT(google-build-using-namespace)
using Linhas = std::vector<std::string>;

// An RS line of 111 characters: month, bar code (13, or longer when it
// overflows) and quantity; the prices and supplier fixed.
std::string rs(const std::string& mes, const std::string& barras,
               const std::string& quantidade = "0000000001") {
    // The widths add up to 6 + 13 + 10 + 4 × 12 + 14 + 20 = 111. Nothing is padded or cut here, so
    // a 14-digit bar code gives a line of 112 and moves every later field one place right.
    return mes + barras + quantidade + "000000001000" + "000000001000" + "000000001000" +
           "000000001000" + "11222333000144" + std::string(20, ' ');
}

// An RC line of 52 characters: month, total, supplier.
std::string rc(const std::string& mes, const std::string& total, const std::string& cnpj) {
    // 6 + 12 + 14 + 20 = 52, so a caller must pass the total already padded with zeros to 12
    // digits and the supplier as 14.
    return mes + total + cnpj + std::string(20, ' ');
}

// The two codes differ only in the last digit, so lines of the same month are told apart by the
// whole bar code and not by a prefix of it.
const std::string kA = "7891000000001";
const std::string kB = "7891000000002";

// Each case hands Compara two small sets of lines and fixes its verdict, its three counts and the
// text it reports. An RS line is matched by month and bar code, an RC line by supplier alone. That
// is why a changed month gives two unmatched lines in RS but one altered line in RC.
TEST(Conferencia, ComparesByKey) {
    const struct {
        const char* caso;
        Tipo tipo;
        Linhas arquivo;
        Linhas banco;
        // Not derivable from the counts: the same lines in another order leave all three at zero
        // and still do not agree.
        bool confere;
        // A repeated key is paired by occurrence. With quantities 1 and 5 in the file against 1
        // and 6 in the database, the first pair is equal and the second counts as one alteration,
        // with nothing left unmatched.
        std::size_t soNoArquivo, soNoBanco, alteradas;
        // The exact report lines in order, the file's before the database's. An altered line names
        // the field that differs and gives both values.
        QStringList mostradas;
    } casos[] = {
        {"the same lines",
         Tipo::RS,
         {rs("012013", kA), rs("012013", kB)},
         {rs("012013", kA), rs("012013", kB)},
         true,
         0,
         0,
         0,
         {}},
        {"the same lines in another order",
         Tipo::RS,
         {rs("012013", kA), rs("012013", kB)},
         {rs("012013", kB), rs("012013", kA)},
         false,
         0,
         0,
         0,
         {}},
        {"a line only in the file",
         Tipo::RS,
         {rs("012013", kA), rs("012013", kB)},
         {rs("012013", kA)},
         false,
         1,
         0,
         0,
         {"  só no arquivo 012013 " + QString::fromStdString(kB)}},
        {"a line only in the database",
         Tipo::RS,
         {rs("012013", kA)},
         {rs("012013", kA), rs("022013", kA)},
         false,
         0,
         1,
         0,
         {"  só no banco 022013 " + QString::fromStdString(kA)}},
        {"the same product in another month is another key",
         Tipo::RS,
         {rs("012013", kA)},
         {rs("022013", kA)},
         false,
         1,
         1,
         0,
         {"  só no arquivo 012013 " + QString::fromStdString(kA),
          "  só no banco 022013 " + QString::fromStdString(kA)}},
        {"a quantity changed",
         Tipo::RS,
         {rs("012013", kA, "0000000001")},
         {rs("012013", kA, "0000000002")},
         false,
         0,
         0,
         1,
         {"  alterada 012013 " + QString::fromStdString(kA) +
          ": quantidade 0000000001 no arquivo, 0000000002 no banco"}},
        {"a bar code twice: the second against the second",
         Tipo::RS,
         {rs("012013", kA, "0000000001"), rs("012013", kA, "0000000005")},
         {rs("012013", kA, "0000000001"), rs("012013", kA, "0000000006")},
         false,
         0,
         0,
         1,
         {"  alterada 012013 " + QString::fromStdString(kA) +
          ": quantidade 0000000005 no arquivo, 0000000006 no banco"}},
        {"a bar code that overflows its field is its own key",
         Tipo::RS,
         {rs("012013", kA + "9")},
         {rs("012013", kA)},
         false,
         1,
         1,
         0,
         {"  só no arquivo 012013 " + QString::fromStdString(kA) + "9",
          "  só no banco 012013 " + QString::fromStdString(kA)}},
        {"RC by supplier: a total changed",
         Tipo::RC,
         {rc("012013", "000000010000", "11222333000144")},
         {rc("012013", "000000010050", "11222333000144")},
         false,
         0,
         0,
         1,
         {"  alterada 11222333000144: total 000000010000 no arquivo, 000000010050 no banco"}},
        {"RC: a month changed, same supplier",
         Tipo::RC,
         {rc("012013", "000000010000", "11222333000144")},
         {rc("022013", "000000010000", "11222333000144")},
         false,
         0,
         0,
         1,
         {"  alterada 11222333000144: mês 012013 no arquivo, 022013 no banco"}},
        {"nothing in the database",
         Tipo::RC,
         {rc("012013", "000000010000", "11222333000144")},
         {},
         false,
         1,
         0,
         0,
         {"  só no arquivo 11222333000144"}},
        {"both empty", Tipo::RC, {}, {}, true, 0, 0, 0, {}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        const Comparacao r = Compara("RS123.txt", c.tipo, c.arquivo, c.banco);
        EXPECT_EQ(r.Confere(), c.confere);
        EXPECT_EQ(r.soNoArquivo, c.soNoArquivo);
        EXPECT_EQ(r.soNoBanco, c.soNoBanco);
        EXPECT_EQ(r.alteradas, c.alteradas);
        // Joined into one string, so the order and the number of lines are checked too and a
        // failure prints readable text.
        EXPECT_EQ(r.mostradas.join('\n').toStdString(), c.mostradas.join('\n').toStdString());
    }
}

// Covers the three forms of the summary: differences with a cut list, full agreement, and the same
// lines reordered.
TEST(Conferencia, SummaryShowsAtMostItsShareAndCountsTheRest) {
    Linhas arquivo;
    for (int i = 0; i < 25; ++i) {
        // Codes 7891000000100 to 7891000000124 keep the 13 digits and are all distinct, so none of
        // the 25 lines is taken for a repeat.
        arquivo.push_back(rs("012013", std::to_string(7891000000100 + i)));
    }
    const Comparacao r = Compara("RS123.txt", Tipo::RS, arquivo, {});
    EXPECT_EQ(r.soNoArquivo, 25U);
    EXPECT_EQ(static_cast<std::size_t>(r.mostradas.size()), kMostradas);
    const QString resumo = Resumo(r);
    // The heading counts all 25 differences, not just the ones listed below it.
    EXPECT_TRUE(
        resumo.startsWith("RS123.txt: 25 linha(s) só no arquivo, 0 só no banco, 0 alterada(s)\n"))
        << resumo.toStdString();
    // 25 differences less the 5 left over means 20 are listed, so changing kMostradas means
    // changing this number as well.
    EXPECT_TRUE(resumo.endsWith("\n  ... e mais 5")) << resumo.toStdString();

    EXPECT_EQ(Resumo(Compara("RS123.txt", Tipo::RS, {rs("012013", kA)}, {rs("012013", kA)})),
              "RS123.txt: confere");
    // All counts are zero here, so the summary needs a message of its own to avoid reading as
    // agreement.
    EXPECT_EQ(Resumo(Compara("RS123.txt", Tipo::RS, {rs("012013", kA), rs("012013", kB)},
                             {rs("012013", kB), rs("012013", kA)})),
              "RS123.txt: as mesmas linhas, em outra ordem");
}

// Each broken file differs from a good one in a single respect, so the error names one rule. The
// short line loses its first digit and still starts with six digits (120137), leaving only its
// length wrong; the one starting with x keeps 111 characters, leaving only its month wrong.
TEST(Conferencia, ReadsOnlyFilesInTheLayout) {
    const std::string bom = rs("012013", kA);
    const struct {
        const char* caso;
        std::string conteudo;
        const char* erro;  // nullptr: read
        // Compared only when the file is read; the cases that expect an error leave it at 0.
        std::size_t linhas;
    } casos[] = {
        {"two lines", bom + "\r\n" + bom + "\r\n", nullptr, 2},
        {"empty", "", nullptr, 0},
        {"no CR LF at the end", bom + "\r\n" + bom, "linha 2 sem CR LF no fim", 0},
        {"a stray carriage return inside a line",
         bom.substr(0, 50) + "\r" + bom.substr(50) + "\r\n",
         "linha 1 com uma quebra de linha no meio", 0},
        {"a stray line feed inside a line",
         bom + "\r\n" + bom.substr(0, 50) + "\n" + bom.substr(50) + "\r\n",
         "linha 2 com uma quebra de linha no meio", 0},
        {"a line feed alone", bom + "\n", "linha 1 sem CR LF no fim", 0},
        {"short", bom.substr(1) + "\r\n", "linha 1 com menos de 111 caracteres", 0},
        {"no month", "x" + bom.substr(1) + "\r\n", "linha 1 sem o mês (MMAAAA) no início", 0},
    };
    QTemporaryDir dir;
    const QString nome = dir.path() + "/RS123.txt";
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        {
            // The inner block closes the file, and so flushes it, before LeArquivo opens it.
            // Truncate matters because the cases share one name and a shorter content would
            // otherwise keep the tail of the previous one. Text mode is left out so that the line
            // ends reach the disk as written.
            QFile f(nome);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(c.conteudo.data(), static_cast<qint64>(c.conteudo.size()));
        }
        try {
            const auto linhas = LeArquivo(nome, Tipo::RS);
            // Reaching this line in a case that expects an error means the file was wrongly
            // accepted.
            EXPECT_EQ(c.erro, nullptr) << "read";
            EXPECT_EQ(linhas.size(), c.linhas);
        } catch (const ErroConferencia& e) {
            // Must stop the test here, since building a std::string from a null pointer below is
            // undefined.
            ASSERT_NE(c.erro, nullptr) << e.what();
            const std::string esperado = "não está no formato RS: " + std::string(c.erro) + ".";
            // Searched for inside the message, so the text around it may change freely.
            EXPECT_NE(std::string(e.what()).find(esperado), std::string::npos) << e.what();
        }
    }
    // No case creates RC123.txt, so a file that is not there must raise the same error type as a
    // malformed one.
    EXPECT_THROW(LeArquivo(dir.path() + "/RC123.txt", Tipo::RC), ErroConferencia);
}

}  // namespace
