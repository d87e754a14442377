// A property of a fuzz target: when it fails, the input is a finding.
#pragma once

#include <cstdio>
#include <cstdlib>

#define CONFERE(cond)                                                                        \
    do {                                                                                     \
        if (!(cond)) {                                                                       \
            std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #cond); \
            std::abort();                                                                    \
        }                                                                                    \
    } while (false)
