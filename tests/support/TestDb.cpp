#include "support/TestDb.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include <unistd.h>

namespace testdb {

namespace {
std::string env(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    if (value != nullptr) {
        return value;
    }
    if (fallback == nullptr) {
        throw std::runtime_error(std::string(name) +
                                 " is not set: run the tests through scripts/test");
    }
    return fallback;
}
// An option file per mode whose init-command sets the session's sql_mode
// (and, asked for, compress=1), removed when the test program ends.
class ArquivosDeModo {
  public:
    ~ArquivosDeModo() {
        for (const auto& [modo, caminho] : arquivos_) {
            std::error_code ec;
            std::filesystem::remove(caminho, ec);
        }
    }
    const std::string& para(const std::string& modo, bool comprime) {
        if (modo.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ_,") != std::string::npos) {
            throw std::runtime_error("QUADREL_TEST_SQL_MODE: mode names only: " + modo);
        }
        auto& caminho = arquivos_[modo + (comprime ? "+compress" : "")];
        if (caminho.empty()) {
            caminho = (std::filesystem::temp_directory_path() /
                       ("quadrel-sql-mode-" + std::to_string(::getpid()) + "-" +
                        std::to_string(arquivos_.size()) + ".cnf"))
                          .string();
            std::ofstream out(caminho, std::ios::trunc);
            out << "[client]\n";
            if (!modo.empty() || !comprime) {
                out << "init-command=SET SESSION sql_mode='" << modo << "'\n";
            }
            if (comprime) {
                out << "compress=1\n";
            }
            out.close();
            std::filesystem::permissions(
                caminho, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        }
        return caminho;
    }

  private:
    std::map<std::string, std::string> arquivos_;
};

}  // namespace

std::string host() { return env("QUADREL_DB_HOST", "127.0.0.1"); }
unsigned port() { return static_cast<unsigned>(std::stoul(env("QUADREL_DB_PORT", "3306"))); }
std::string password() { return env("QUADREL_DB_PASSWORD", nullptr); }
bool compressed() {
    const char* c = std::getenv("QUADREL_TEST_COMPRESS");
    return c != nullptr && std::string(c) == "1";
}
std::string portLine() { return "port=" + std::to_string(port()) + "\n"; }

void configure(db::Connection& connection, const std::string& database) {
    connection.setHost(host());
    connection.setPort(port());
    connection.setUser("root");
    connection.setPassword(password());
    connection.setDatabase(database);
    const char* modo = std::getenv("QUADREL_TEST_SQL_MODE");
    if (modo != nullptr || compressed()) {
        static ArquivosDeModo arquivos;
        connection.setOptionFile(arquivos.para(modo != nullptr ? modo : "", compressed()));
    }
}

void run(const std::string& database, const std::string& script) {
    db::Connection c;
    configure(c, database);
    db::Query q(c);
    std::size_t start = 0;
    while (start < script.size()) {
        auto end = script.find(";\n", start);
        if (end == std::string::npos) {
            end = script.size();
        }
        const std::string statement = script.substr(start, end - start);
        if (statement.find_first_not_of(" \n\t") != std::string::npos) {
            q.setSql(statement);
            q.execute();
        }
        start = end + 2;
    }
}

void recreate(const std::string& database, const std::string& script) {
    run({}, "DROP DATABASE IF EXISTS `" + database + "`;\nCREATE DATABASE `" + database +
                "` CHARACTER SET latin1");
    if (!script.empty()) {
        run(database, script);
    }
}

void recreateFarmacia(const std::string& database) {
    std::ifstream in(QUADREL_TEST_SUPPORT_DIR "/farmacia.sql", std::ios::binary);
    if (!in) {
        throw std::runtime_error("farmacia.sql not found");
    }
    std::ostringstream text;
    text << in.rdbuf();
    recreate(database, text.str());
}

}  // namespace testdb
