/*
 * Gives the tests their connection settings and fresh databases on the shared server. Settings
 * come from environment variables; configure puts them on a connection, which run uses to send a
 * script statement by statement. recreate drops and creates a database through run, and its first
 * call in a program also clears what dead programs left. That clearing depends on own: its names
 * end in the pid, which donoDoNome reads back to see whether the owner still runs.
 */
#include "support/TestDb.h"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <vector>

#include <unistd.h>
#ifndef _WIN32
#include <cerrno>
#include <csignal>
#endif

#include "db/Consulta.h"

namespace testdb {

namespace {
// A null fallback makes the variable required. One set to empty counts as set and is returned
// empty.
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
        // The text goes between quotes in the init-command, so nothing that could end them is let
        // in: ANSI_QUOTES,NO_ZERO_DATE passes, a digit or a lower-case letter throws.
        if (modo.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ_,") != std::string::npos) {
            throw std::runtime_error("QUADREL_TEST_SQL_MODE: mode names only: " + modo);
        }
        // Each file is written at the first request and reused later. The lookup itself adds the
        // empty entry, so size() already counts it and the file names start at -1.
        auto& caminho = arquivos_[modo + (comprime ? "+compress" : "")];
        if (caminho.empty()) {
            caminho = (std::filesystem::temp_directory_path() /
                       ("quadrel-sql-mode-" + std::to_string(::getpid()) + "-" +
                        std::to_string(arquivos_.size()) + ".cnf"))
                          .string();
            std::ofstream out(caminho, std::ios::trunc);
            out << "[client]\n";
            // With compression and an empty mode, sql_mode is left as the server has it; without
            // compression the empty mode is written, which clears it.
            if (!modo.empty() || !comprime) {
                out << "init-command=SET SESSION sql_mode='" << modo << "'\n";
            }
            if (comprime) {
                out << "compress=1\n";
            }
            out.close();
            // The client library ignores an option file that everyone may write.
            std::filesystem::permissions(
                caminho, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        }
        return caminho;
    }

  private:
    std::map<std::string, std::string> arquivos_;
};

}  // namespace

std::string own(const std::string& name) { return name + "_" + std::to_string(::getpid()); }

const char* address(unsigned n) {
    static const std::array<std::string, 8> enderecos = [] {
        // Eight addresses a pid, past the first 256: pids below 2^21 never share one.
        const auto base = 256U + ((static_cast<unsigned>(::getpid()) % ((1U << 21) - 64U)) << 3U);
        std::array<std::string, 8> out;
        for (unsigned i = 0; i < out.size(); ++i) {
            const unsigned v = base + i;
            out[i] = "127." + std::to_string((v >> 16U) & 0xffU) + "." +
                     std::to_string((v >> 8U) & 0xffU) + "." + std::to_string(v & 0xffU);
        }
        return out;
    }();
    if (n >= enderecos.size()) {
        throw std::out_of_range("testdb::address: eight a program");
    }
    return enderecos[n].c_str();
}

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
        // Static, so that the files outlive this call for connections opened later, and go when
        // the program ends.
        static ArquivosDeModo arquivos;
        connection.setOptionFile(arquivos.para(modo != nullptr ? modo : "", compressed()));
    }
}

// Splits only at a semicolon followed by a line feed, so that pair inside a literal would cut the
// statement in two. The last statement needs no terminator. One connection serves the whole
// script, so session settings carry over between statements.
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

namespace {
#ifndef _WIN32
// The pid a name of testdb::own ends with, 0 for other names.
pid_t donoDoNome(const std::string& nome) {
    // At most nine digits, which fit a pid_t: the 10 counts the underscore too. quadrel_x_1234
    // gives 1234, quadrel_x gives 0.
    const auto sep = nome.rfind('_');
    if (sep == std::string::npos || sep + 1 == nome.size() ||
        nome.find_first_not_of("0123456789", sep + 1) != std::string::npos ||
        nome.size() - sep > 10) {
        return 0;
    }
    return static_cast<pid_t>(std::stol(nome.substr(sep + 1)));
}

// Signal 0 sends nothing and only checks; EPERM means the process exists under another account.
bool vivo(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

// The databases and accounts of programs that ended without removing theirs
// (a signal, a time-out), once a program.
void varre() {
    db::Connection c;
    configure(c);
    db::Query q(c);
    // Collected first and executed after both queries, since the same q is reading their rows.
    std::vector<std::string> remover;
    q.setSql(
        "select schema_name n from information_schema.schemata where schema_name like "
        "'quadrel\\_%'");
    for (q.open(); !q.eof(); q.next()) {
        const std::string n = q.fieldText("n");
        if (const pid_t dono = donoDoNome(n); dono > 0 && !vivo(dono)) {
            remover.push_back("DROP DATABASE IF EXISTS `" + n + "`");
        }
    }
    // Wider than the query for databases: any account name with an underscore, so the pid at its
    // end and a dead owner decide.
    q.setSql("select user u, host h from mysql.user where user like '%\\_%'");
    for (q.open(); !q.eof(); q.next()) {
        const std::string u = q.fieldText("u");
        if (const pid_t dono = donoDoNome(u); dono > 0 && !vivo(dono)) {
            remover.push_back("DROP USER IF EXISTS '" + u + "'@'" + q.fieldText("h") + "'");
        }
    }
    for (const auto& sql : remover) {
        q.setSql(sql);
        q.execute();
    }
}
#endif
}  // namespace

void recreate(const std::string& database, const std::string& script) {
#ifndef _WIN32
    static std::once_flag varrido;
    // If varre throws, the flag stays unset: the exception reaches the caller and the next
    // recreate tries again.
    std::call_once(varrido, varre);
#endif
    run({}, "DROP DATABASE IF EXISTS `" + database + "`;\nCREATE DATABASE `" + database +
                "` CHARACTER SET latin1");
    if (!script.empty()) {
        run(database, script);
    }
}

void recreateFarmacia(const std::string& database) {
    std::ifstream in(QUADREL_TEST_SUPPORT_DIR "/farmacia.sql", std::ios::binary);
    // Checked before recreate drops anything, so a missing file leaves the old database as it was.
    if (!in) {
        throw std::runtime_error("farmacia.sql not found");
    }
    std::ostringstream text;
    text << in.rdbuf();
    recreate(database, text.str());
}

}  // namespace testdb
