// The names a connection takes: a host, an IP address, a database's name; and
// nothing the client library would read as its own options.
#include <gtest/gtest.h>

#include "comum/Nomes.h"

namespace {

TEST(Nomes, Servidor) {
    // Where dado differs from valor the name is rewritten: [::1] loses its brackets. The other
    // accepted names come back as given. Seven groups without :: are refused, and so are nine,
    // since an IPv6 address has eight.
    const struct {
        const char* valor;
        const char* dado;  // nullptr: refused
    } casos[] = {
        {"servidor-loja.farmacia.local", "servidor-loja.farmacia.local"},
        {"LOJA1", "LOJA1"},
        {"10.1.2.3", "10.1.2.3"},
        {"::1", "::1"},
        {"[::1]", "::1"},
        {"fe80::1:2", "fe80::1:2"},
        {"[2001:db8::8:800:200c:417a]", "2001:db8::8:800:200c:417a"},
        {"1:2:3:4:5:6:7:8", "1:2:3:4:5:6:7:8"},
        {"::ffff:10.1.2.3", "::ffff:10.1.2.3"},
        {"", nullptr},
        {"a;b", nullptr},
        {"host=x;init_command=create database x", nullptr},
        {"x;plugin_dir=/tmp;default_auth=marca", nullptr},
        {"10.1.2.3 ; servidor da loja", nullptr},
        {"10.1.2.3 ", nullptr},
        {"servidor loja", nullptr},
        {"a\nb", nullptr},
        {"a\x1b[2J", nullptr},
        {"marca://10.1.2.3", nullptr},
        {"a,b", nullptr},
        {"10.1.2.3:3306", nullptr},
        {".", nullptr},
        {"a..b", nullptr},
        {"-a", nullptr},
        {"a.", nullptr},
        {"[::1", nullptr},
        {"::1]", nullptr},
        {"[loja]", nullptr},
        {"1:2:3:4:5:6:7", nullptr},
        {"1:2:3:4:5:6:7:8:9", nullptr},
        {"1::2::3", nullptr},
        {"12345::1", nullptr},
        {"fe80::1%eth0", nullptr},
        {"farmácia", nullptr},
        {"10.1.2.300:", nullptr},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.valor);
        const auto dado = comum::nomes::Servidor(c.valor);
        if (c.dado == nullptr) {
            // gtest evaluates the streamed text only when the check fails, so *dado is read only
            // when there is a value.
            EXPECT_FALSE(dado) << *dado;
        } else {
            // ASSERT, not EXPECT: without a value the next line would read an empty result.
            ASSERT_TRUE(dado);
            EXPECT_EQ(*dado, c.dado);
        }
    }
    EXPECT_TRUE(comum::nomes::Servidor(std::string(255, 'h')));
    EXPECT_FALSE(comum::nomes::Servidor(std::string(256, 'h')));
}

TEST(Nomes, Banco) {
    // The literal is cut after \xE1 because a hex escape swallows the hex digits behind it, and
    // the c of cia is one.
    for (const char* bom : {"farmacia", "Loja_2", "zul$",
                            "Farm\xE1"
                            "cia",
                            "2013"}) {
        EXPECT_TRUE(comum::nomes::Banco(bom)) << bom;
    }
    // The hyphen and the dot, good in a host's name, are refused in a database's.
    for (const char* ruim : {"", "a;b", "a=b", "a b", "a\nb", "a-b", "a.b", "a`b", "a'b", "a/b"}) {
        EXPECT_FALSE(comum::nomes::Banco(ruim)) << ruim;
    }
}

TEST(Nomes, Visivel) {
    EXPECT_EQ(comum::nomes::Visivel("a;b"), "'a;b'");
    // Goes byte by byte: newline and tab get their short escapes, 0x1b, 0x7f and 0xe1 become \x
    // and two digits, and quote and backslash take a backslash.
    EXPECT_EQ(comum::nomes::Visivel("a\nb\t\x1b\x7f\xe1'\\"), "'a\\nb\\t\\x1b\\x7f\\xe1\\'\\\\'");
}

}  // namespace
