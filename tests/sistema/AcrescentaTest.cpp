// Appending a record line: the file and its folder made, the header once, a
// torn last line ended first, and appends at once never mixed. On every side.
#include "sistema/Acrescenta.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// In C++20 a u8string does not convert to std::string, so its bytes are copied over one by one.
std::string utf8(const fs::path& p) {
    const std::u8string s = p.generic_u8string();
    return {s.begin(), s.end()};
}

// Binary mode keeps CR LF as stored on Windows too. A file that cannot be opened reads as empty.
std::string le(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream out;
    out << f.rdbuf();
    return out.str();
}

// Replaces any earlier content but does not make the parent folder, which must already exist.
void grava(const fs::path& p, const std::string& dados) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << dados;
}

class Acrescenta : public ::testing::Test {
  protected:
    // The random number in the folder's name keeps test runs at once out of each other's files.
    void SetUp() override {
        std::random_device r;
        pasta = fs::temp_directory_path() / ("quadrel-acrescenta-" + std::to_string(r()));
        fs::create_directories(pasta);
    }
    void TearDown() override {
        // With an error code, a folder that cannot be removed does not throw out of the teardown.
        std::error_code e;
        fs::remove_all(pasta, e);
    }
    fs::path pasta;
};

TEST_F(Acrescenta, HeaderOnceAndTornLineEndedFirst) {
    const struct {
        const char* caso;
        const char* antes;  // nullptr: no file
        const char* depois;
    } casos[] = {
        {"no file, no folder", nullptr, "CAB\r\nL1\r\n"},
        {"empty file", "", "CAB\r\nL1\r\n"},
        {"whole lines", "CAB\r\nL0\r\n", "CAB\r\nL0\r\nL1\r\n"},
        {"torn last line", "CAB\r\nL0\r\nmeia-li", "CAB\r\nL0\r\nmeia-li\r\nL1\r\n"},
        {"cut between CR and LF", "CAB\r\nL0\r", "CAB\r\nL0\r\nL1\r\n"},
    };
    int n = 0;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        // Each case gets a numbered folder of its own. With no earlier file, neither that folder
        // nor "sub" exists, so the append has to make both levels.
        const fs::path arquivo = pasta / std::to_string(++n) / "sub" / "exportacoes.csv";
        if (c.antes != nullptr) {
            fs::create_directories(arquivo.parent_path());
            grava(arquivo, c.antes);
        }
        ASSERT_EQ(sistema::Acrescenta(utf8(arquivo), "CAB\r\n", "L1\r\n"), 0);
        // A torn line gets a full CR LF before the new record, but one already ending in CR gets
        // only the missing LF. Torn text is kept, never removed.
        EXPECT_EQ(le(arquivo), c.depois);
    }
}

TEST_F(Acrescenta, AFolderInTheWayIsTheSystemsError) {
    fs::create_directories(pasta / "exportacoes.csv");
    EXPECT_NE(sistema::Acrescenta(utf8(pasta / "exportacoes.csv"), "CAB\r\n", "L1\r\n"), 0);
    // Here the parent is a regular file, so the folder cannot be made.
    grava(pasta / "arquivo", "x");
    EXPECT_NE(sistema::Acrescenta(utf8(pasta / "arquivo" / "exportacoes.csv"), "CAB\r\n", "L1\r\n"),
              0);
}

// Each its own opening of the file, as two programs would have.
TEST_F(Acrescenta, AppendsAtOnceAreNeverMixed) {
    // The file does not exist yet, so the threads also race to create it and write its header.
    const fs::path arquivo = pasta / "exportacoes.csv";
    constexpr int kVezes = 100;
    std::vector<std::thread> threads;
    threads.reserve(4);
    // Sized before the threads start; each thread writes only its own element, so no lock is
    // needed, and the counts are read after the joins.
    std::vector<int> falhas(4, 0);
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop goes on changing it.
        threads.emplace_back([&, t] {
            const std::string linha = std::string(4000, static_cast<char>('a' + t)) + "\r\n";
            for (int i = 0; i < kVezes; ++i) {
                falhas[static_cast<std::size_t>(t)] +=
                    sistema::Acrescenta(utf8(arquivo), "CAB\r\n", linha) == 0 ? 0 : 1;
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(falhas, std::vector<int>(4, 0));
    std::istringstream linhas(le(arquivo));
    std::string l;
    // getline drops the LF but keeps the CR, hence "CAB\r" here and 4001 characters for each
    // 4000-letter record below.
    std::getline(linhas, l);
    EXPECT_EQ(l, "CAB\r");
    int contadas = 0;
    while (std::getline(linhas, l)) {
        ++contadas;
        ASSERT_EQ(l.size(), 4001U);
        // Each record repeats one letter, so bytes from another thread would show. The length
        // check above also catches a second header.
        EXPECT_EQ(l, std::string(4000, l[0]) + "\r");
    }
    EXPECT_EQ(contadas, 4 * kVezes);
}

}  // namespace
