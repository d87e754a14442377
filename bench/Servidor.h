// The server of scripts/testdb as the bench scripts set it: QUADREL_DB_HOST
// and QUADREL_DB_PORT.
#pragma once

#include <cstdlib>
#include <string>

inline std::string servidor() {
    const char* h = std::getenv("QUADREL_DB_HOST");
    return h != nullptr && *h != '\0' ? h : "127.0.0.1";
}

inline unsigned porta() {
    const char* p = std::getenv("QUADREL_DB_PORT");
    return p != nullptr && *p != '\0' ? static_cast<unsigned>(std::strtoul(p, nullptr, 10)) : 3306;
}
