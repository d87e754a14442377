// The password file's checks, TLS required when the file asks for it, and no
// login method that sends the password as typed over a plain connection.
#include "db/ArquivoSenha.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <arpa/inet.h>
#include <errmsg.h>
#include <grp.h>
#include <linux/capability.h>
#include <mysql.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "db/Conexao.h"
#include "db/Consulta.h"
#include "db/Erro.h"
#include "db/Politica.h"
#include "sistema/Erros.h"
#include "support/TestDb.h"

namespace {

bool contem(const std::string& texto, const std::string& parte) {
    return texto.find(parte) != std::string::npos;
}

// The stream is a temporary, so the text is written out and the file closed before chmod sets the
// mode. chmod is not cut by the umask, as a mode given at creation would be. A failed ASSERT here
// leaves this helper only, not the test that called it.
void escreve(const std::string& caminho, const std::string& conteudo, mode_t modo) {
    std::ofstream(caminho, std::ios::binary | std::ios::trunc) << conteudo;
    ASSERT_EQ(::chmod(caminho.c_str(), modo), 0);
}

// What opening the file says: "<aceito>", "<ausente>" or the error's text.
std::string abre(const std::string& caminho) {
    // Turns both outcomes and the error into one string, so that a table can hold them in one
    // column and abreComo can send them through a pipe.
    try {
        return db::ArquivoSenha::Abre(caminho) ? "<aceito>" : "<ausente>";
    } catch (const db::Error& e) {
        return e.what();
    }
}

// A folder of its own for a test or a table row: QTemporaryDir makes it with a unique name, open
// to its owner only, and removes it with its contents when the object goes. Tests that switch
// accounts must widen its mode first.
class Pasta {
  public:
    std::string operator+(const char* nome) const { return dir_.path().toStdString() + "/" + nome; }
    std::string caminho() const { return dir_.path().toStdString(); }

  private:
    QTemporaryDir dir_;
};

TEST(ArquivoSenha, Checks) {
    const std::string kBom = "[client]\npassword=x\n";
    // A good file with these permission bits.
    const auto comModo = [&](mode_t modo) {
        // modo is copied because the returned function runs after comModo has returned; kBom can
        // be held by reference since it outlives the table.
        return [&kBom, modo](const Pasta& p) {
            escreve(p + "a.cnf", kBom, modo);
            return p + "a.cnf";
        };
    };
    // esperado is looked for inside the answer, so a refusal needs just its telling part, such as
    // the mode in octal. The 0640 row depends on who runs the tests: a file of root's may be read
    // by its group, an ordinary account's may not.
    const struct {
        const char* what;
        std::function<std::string(const Pasta&)> prepara;  // the path to open
        const char* esperado;  // "<aceito>", "<ausente>" or part of the message
    } cases[] = {
        {"owner only, 0600", comModo(0600), "<aceito>"},
        {"owner read only, 0400", comModo(0400), "<aceito>"},
        {"no file", [](const Pasta& p) { return p + "nenhum.cnf"; }, "<ausente>"},
        // Group read is for a file of root (the group table below); root's own is root's.
        {"group may read, 0640", comModo(0640),
         ::geteuid() == 0
             ? "<aceito>"
             : "dá acesso a outros usuários (modo 0640). Restrinja-o ao dono (chmod 600)"},
        {"others may read, 0604", comModo(0604), "(modo 0604)"},
        {"group may write, 0620", comModo(0620), "(modo 0620)"},
        {"others may write, 0602", comModo(0602), "(modo 0602)"},
        {"group may run it, 0610", comModo(0610), "(modo 0610)"},
        {"others may run it, 0601", comModo(0601), "(modo 0601)"},
        {"set-gid, 2600", comModo(02600), "tem os bits set-uid, set-gid ou sticky (modo 2600)"},
        {"set-uid, 4600", comModo(04600), "tem os bits set-uid, set-gid ou sticky (modo 4600)"},
        {"sticky, 1600", comModo(01600), "tem os bits set-uid, set-gid ou sticky (modo 1600)"},
        {"a folder",
         [](const Pasta& p) {
             ::mkdir((p + "a.cnf").c_str(), 0700);
             return p + "a.cnf";
         },
         "não é um arquivo comum"},
        {"a FIFO, never waited on",
         [](const Pasta& p) {
             ::mkfifo((p + "a.cnf").c_str(), 0600);
             // Opening a FIFO to read normally blocks until someone opens it to write, and nobody
             // does here; it must be refused without such a wait.
             return p + "a.cnf";
         },
         "não é um arquivo comum"},
        {"a device", [](const Pasta&) { return std::string("/dev/null"); },
         "não é um arquivo comum"},
        {"dangling link",
         [](const Pasta& p) {
             ::symlink((p + "sumiu.cnf").c_str(), (p + "a.cnf").c_str());
             return p + "a.cnf";
         },
         "não pode ser lido: "},
        {"link to a good file",
         [&](const Pasta& p) {
             escreve(p + "alvo.cnf", kBom, 0600);
             ::symlink((p + "alvo.cnf").c_str(), (p + "a.cnf").c_str());
             return p + "a.cnf";
         },
         "<aceito>"},
        {"link (0777 itself) to a file others may read",
         [&](const Pasta& p) {
             // The target carries 0644 and that is the mode reported: the checks look at the file
             // the link leads to, since a link's own 0777 says nothing about who may read.
             escreve(p + "alvo.cnf", kBom, 0644);
             ::symlink((p + "alvo.cnf").c_str(), (p + "a.cnf").c_str());
             return p + "a.cnf";
         },
         "(modo 0644)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh folder per row, since the rows reuse the name a.cnf for files, folders, FIFOs
        // and links.
        Pasta pasta;
        const std::string caminho = c.prepara(pasta);
        ::alarm(10);  // a FIFO that blocks ends the test instead of hanging it
        const std::string dito = abre(caminho);
        ::alarm(0);
        EXPECT_TRUE(contem(dito, c.esperado)) << dito;
        // A refusal must also begin with the file's path; rfind with position 0 tests for a prefix
        // without searching the rest of the text.
        if (dito.front() != '<') {
            EXPECT_EQ(dito.rfind("O arquivo de senha " + caminho + " ", 0), 0u) << dito;
        }
    }
}

TEST(ArquivoSenha, DanglingLinkGivesTheSystemsReason) {
    // Opening a missing name or this link fails with ENOENT alike. The first counts as no file
    // (see Checks), the second is an error, so a broken link does not quietly pass for having no
    // password file.
    Pasta pasta;
    ::symlink((pasta + "sumiu.cnf").c_str(), (pasta + "a.cnf").c_str());
    EXPECT_EQ(abre(pasta + "a.cnf"),
              "O arquivo de senha " + (pasta + "a.cnf") +
                  " não pode ser lido: " + sistema::erros::Descricao(ENOENT));
}

TEST(ArquivoSenha, OwnedByAnotherAccount) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "skipped: giving a file to another account needs root";
    }
    Pasta pasta;
    // Mode 0600 keeps the permission check out of the way, and root can read the file whoever owns
    // it, so the refusal has to come from the owner.
    escreve(pasta + "a.cnf", "[client]\npassword=x\n", 0600);
    if (::chown((pasta + "a.cnf").c_str(), 65534, 65534) != 0) {
        GTEST_SKIP() << "skipped: account 65534 cannot own files here";
    }
    const std::string dito = abre(pasta + "a.cnf");
    EXPECT_TRUE(contem(dito, "pertence a outro usuário (")) << dito;
    EXPECT_TRUE(contem(dito, "deve ser do usuário que executa o programa ou do root")) << dito;
}

// What opening the file says in a child running as account 65534 with the
// given groups, and CAP_DAC_READ_SEARCH when asked (a service that may read
// any file); "<pulado>" when this machine cannot do that.
std::string abreComo(const std::string& caminho, gid_t grupo, bool noGrupo, bool leTudo) {
    int tubo[2];
    if (::pipe(tubo) != 0) {
        return "<pulado>";
    }
    // The account is changed in a child because a setuid away from root cannot be undone in the
    // same process, and the tests that follow still need root.
    const pid_t filho = ::fork();
    if (filho == 0) {
        ::close(tubo[0]);
        const gid_t grupos[] = {grupo};
        // Order matters: the groups need root, so they are set before setuid gives it up, and
        // PR_SET_KEEPCAPS comes first or setuid would drop the permitted capabilities that capset
        // draws on. With noGrupo false the child has no extra groups and gid 65533, so a file of
        // group 65534 is not open to it through the group.
        bool trocou = ::prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0) == 0 &&
                      ::setgroups(noGrupo ? 1 : 0, grupos) == 0 &&
                      ::setgid(noGrupo ? grupo : 65533) == 0 && ::setuid(65534) == 0;
        // Leaving uid 0 empties the effective set even with PR_SET_KEEPCAPS, so without leTudo the
        // child reads as an ordinary account. With leTudo, capset raises the one capability again.
        if (trocou && leTudo) {
            __user_cap_header_struct cabeca{_LINUX_CAPABILITY_VERSION_3, 0};
            __user_cap_data_struct dados[2]{};
            dados[0].effective = dados[0].permitted = 1u << CAP_DAC_READ_SEARCH;
            trocou = ::syscall(SYS_capset, &cabeca, dados) == 0;
        }
        // The child ends with _exit, which runs neither exit handlers nor destructors, so it
        // cannot repeat the parent's cleanup, such as removing the temporary folder.
        const std::string dito = trocou ? abre(caminho) : "<pulado>";
        (void)!::write(tubo[1], dito.data(), dito.size());
        ::_exit(0);
    }
    ::close(tubo[1]);
    std::string dito;
    char buf[512];
    // The parent's copy of the write end is closed above, so read returns 0 once the child has
    // gone; with it open this loop would never end.
    for (ssize_t n; (n = ::read(tubo[0], buf, sizeof buf)) > 0;) {
        dito.append(buf, static_cast<std::size_t>(n));
    }
    ::close(tubo[0]);
    ::waitpid(filho, nullptr, 0);
    // An empty answer, as from a child that died before writing, counts as not testable here.
    return dito.empty() ? "<pulado>" : dito;
}

// Run as an ordinary account when the tests run as root: root reads anything.
TEST(ArquivoSenha, Unreadable) {
    Pasta pasta;
    const std::string caminho = pasta + "a.cnf";
    // 0200 lets the owner write but not read, so opening it to read fails with EACCES even for the
    // owner.
    escreve(caminho, "[client]\npassword=x\n", 0200);
    if (::geteuid() != 0) {
        EXPECT_EQ(abre(caminho), "O arquivo de senha " + caminho +
                                     " não pode ser lido: " + sistema::erros::Descricao(EACCES));
        return;
    }
    // The temporary folder is closed to others; without 0755 account 65534 would be stopped at the
    // folder, and the test would prove nothing about the file.
    ASSERT_EQ(::chmod(pasta.caminho().c_str(), 0755), 0);
    if (::chown(caminho.c_str(), 65534, 65534) != 0) {
        GTEST_SKIP() << "skipped: account 65534 cannot own files here";
    }
    const std::string dito = abreComo(caminho, 65534, true, false);
    if (dito == "<pulado>") {
        GTEST_SKIP() << "skipped: cannot run as account 65534 here";
    }
    EXPECT_EQ(dito, "O arquivo de senha " + caminho +
                        " não pode ser lido: " + sistema::erros::Descricao(EACCES));
}

TEST(ArquivoSenha, LinesTheLibraryWouldActOnBehindTheChecksAreRefused) {
    const std::string meioMega(1100 * 1024, '#');
    // The directive lies 5002 bytes into the comment, past the library's first piece of about 4
    // KiB. A short comment naming !include is accepted in the table; this one is refused.
    const std::string longa = "# " + std::string(5000, 'x') + "!include /tmp/outro.cnf";
    // tempoDeLeitura is the read-timeout, 0 when no group the library reads sets one. The NUL row
    // gives its length, 39 (9 for the group line, 20 for the option, 1 for the NUL, 9 behind it),
    // as a plain literal would end at the NUL.
    const struct {
        const char* what;
        std::string conteudo;
        const char* problema;  // part of the refusal; empty: accepted
        unsigned tempoDeLeitura;
    } cases[] = {
        {"plain", "[client]\npassword=x\n", "", 0},
        {"!include", "[client]\n!include /etc/outro.cnf\npassword=x\n",
         "inclui outros arquivos (linha 2)", 0},
        {"!includedir, indented", "[client]\npassword=x\n   !includedir /etc/quadrel.d\n",
         "inclui outros arquivos (linha 3)", 0},
        {"a comment naming it", "[client]\n# !include /etc/outro.cnf\n", "", 0},
        {"inside a line the library reads in pieces", "[client]\n" + longa + "\n",
         "inclui outros arquivos (linha 2)", 0},
        {"past 1 MiB", "[client]\n" + meioMega + "\n!include /x.cnf\n",
         "inclui outros arquivos (linha 3)", 0},
        {"restricted-auth", "[client]\nrestricted-auth=mysql_clear_password\n",
         "escolhe os métodos de login (restricted-auth) (linha 2)", 0},
        {"restricted_auth", "[client]\nrestricted_auth=dialog\n", "(restricted-auth)", 0},
        {"RESTRICTED-AUTH", "[client]\nRESTRICTED-AUTH=dialog\n", "(restricted-auth) (linha 2)", 0},
        // Values and group names are never keys or directives for the library.
        {"a password naming both", "[client]\npassword=restricted!include\n", "", 0},
        {"a password naming both after blanks",
         "[client]\npassword = x !include /etc/outro.cnf restricted-auth=dialog\n", "", 0},
        {"a group line cut short naming !include", "[mysqld!include /etc/outro.cnf\n", "", 0},
        // The library reads a line only up to a NUL byte (and has crashed on
        // what followed one).
        {"a NUL byte", std::string("[client]\ndisable-local-infile\0N0 use=x\n", 39),
         "tem um caractere nulo (linha 2)", 0},
        {"read-timeout", "[client]\nread-timeout=30\n", "", 30},
        {"read_timeout in client-mariadb", "[client-mariadb]\nread_timeout = 45\n", "", 45},
        {"read-timeout in client-server", "[client-server]\nread-timeout=20\n", "", 20},
        {"read-timeout of another group", "[mysqld]\nread-timeout=30\n", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const db::ConteudoSenha r = db::ConfereConteudo(c.conteudo);
        // An accepted row must give exactly an empty text; looking for an empty part would succeed
        // in any refusal.
        if (c.problema[0] == '\0') {
            EXPECT_EQ(r.problema, "");
        } else {
            EXPECT_TRUE(contem(r.problema, c.problema)) << r.problema;
        }
        EXPECT_EQ(r.tempoDeLeitura, c.tempoDeLeitura);
    }

    // The refusal names the file.
    Pasta pasta;
    escreve(pasta + "a.cnf", "[client]\n!include /etc/outro.cnf\n", 0600);
    EXPECT_EQ(abre(pasta + "a.cnf"),
              "O arquivo de senha " + (pasta + "a.cnf") +
                  " inclui outros arquivos (linha 2), que escapariam às verificações. Escreva "
                  "as opções nele mesmo");
}

// The library reads a line in pieces of about 4 KiB, blanks at its start
// included: a directive may start a later piece of what looks like a value.
TEST(ArquivoSenha, ALongLineIsReadInPieces) {
    Pasta pasta;
    // The included file sets ssl-ca as a marker: LeOpcoes reports tls only if the library followed
    // the directive.
    escreve(pasta + "incluido.cnf", "[client]\nssl-ca=/incluido.pem\n", 0600);
    const std::string diretiva = "!include " + (pasta + "incluido.cnf");
    // Where the directive starts decides. 3990 blanks, 9 bytes of password= and 95 letters make
    // 4094, as do 9 and 4085 without the blanks; the library's next piece begins there, with
    // !include at its start. In the first row it sits 12 bytes in and stays part of the value.
    const struct {
        const char* what;
        std::string linha;
        bool incluido;  // as the library itself reads it
    } cases[] = {
        {"a value", "password=abc" + diretiva, false},
        {"a value pushed to a piece's start by blanks",
         std::string(3990, ' ') + "password=" + std::string(95, 'a') + diretiva, true},
        {"a value pushed there by its length", "password=" + std::string(4085, 'a') + diretiva,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string conteudo = "[client]\n" + c.linha + "\n";
        escreve(pasta + "a.cnf", conteudo, 0600);
        EXPECT_EQ(db::LeOpcoes(pasta + "a.cnf").tls, c.incluido) << "the library's reading";
        const std::string problema = db::ConfereConteudo(conteudo).problema;
        // An equality, not a one-way check: the directive is refused where the library would
        // follow it, and let pass where it is just part of a value.
        EXPECT_EQ(contem(problema, "inclui outros arquivos (linha 2)"), c.incluido) << problema;
    }
}

// Every TLS option named in the checks is one the library reads, with "_"
// too, and ignores in capitals.
TEST(ArquivoSenha, TheTlsNamesAreTheLibrarys) {
    Pasta pasta;
    // Writes the one option into a file and has the library read it; either field showing it
    // counts as the name being known.
    const auto le = [&](const std::string& linha) {
        escreve(pasta + "a.cnf", "[client]\n" + linha + "=1\n", 0600);
        const db::OpcoesLidas o = db::LeOpcoes(pasta + "a.cnf");
        return o.tls || o.verifica == 1;
    };
    for (const db::ChaveTls& k : db::ChavesTls()) {
        std::string nome(k.nome);
        SCOPED_TRACE(nome);
        std::string sublinhado = nome;
        std::replace(sublinhado.begin(), sublinhado.end(), '-', '_');
        std::string maiusculas = nome;
        std::transform(maiusculas.begin(), maiusculas.end(), maiusculas.begin(),
                       [](char c) { return static_cast<char>(std::toupper(c)); });
        // The library's reading and the checks are held side by side: it takes the hyphen and the
        // underscore and drops capitals, so the checks accept an underscore and refuse capitals,
        // giving the spelling to use.
        EXPECT_TRUE(le(nome));
        EXPECT_TRUE(le(sublinhado));
        EXPECT_FALSE(le(maiusculas));
        EXPECT_EQ(db::ConfereConteudo("[client]\n" + sublinhado + "=1\n").problema, "");
        EXPECT_TRUE(contem(db::ConfereConteudo("[client]\n" + maiusculas + "=1\n").problema,
                           "escreva " + nome + "="));
    }
}

// A TLS option the library would ignore, or take otherwise than the text
// says, is refused before connecting; beside each, what the library reads.
TEST(ArquivoSenha, TlsOptionsAreWrittenAsTheLibraryReadsThem) {
    const std::string verifica =
        "escreva ssl-verify-server-cert=1 para ligar ou "
        "ssl-verify-server-cert=0 para desligar";
    const std::string semValor = "escreve ssl-verify-server-cert sem valor (linha 3)";
    const std::string valor = "um valor que não é 0 nem 1 (linha 3)";
    const std::string nome = "de um jeito que a biblioteca do MySQL não reconhece (linha 3)";
    const struct {
        std::string opcoes;               // after "[client]\npassword=x\n"
        std::vector<std::string> recusa;  // parts of the refusal; none: accepted
        bool exigida;                     // what the library reads decides
        bool verificada;
    } cases[] = {
        {"ssl-verify-server-cert\n", {semValor, verifica}, false, false},
        {"ssl-verify-server-cert=on\n", {valor, verifica}, false, false},
        {"ssl-verify-server-cert=true\n", {valor, verifica}, false, false},
        {"ssl-verify-server-cert=yes\n", {valor, verifica}, false, false},
        {"ssl-verify-server-cert=ON\n", {valor, verifica}, false, false},
        {"ssl-verify-server-cert=off\n", {valor, verifica}, false, false},
        {"ssl-verify-server-cert=2\n", {valor, verifica}, true, true},
        {"SSL-VERIFY-SERVER-CERT=1\n", {nome, verifica}, false, false},
        {"ssl-verify-server-cert 1\n", {nome, verifica}, false, false},
        {"ssl_verify_server_cert=1\n", {}, true, true},
        {"ssl-verify-server-cert=0\n", {}, false, false},
        {"ssl-verify-server-cert=1\n", {}, true, true},
        {"ssl-verify-server-cert = 1\n", {}, true, true},
        {"ssl-ca=/ca.pem\nssl-verify-server-cert=0\n", {}, true, false},
        {"ssl-ca=/ca.pem\nssl-verify-server-cert=on\n", {"(linha 4)", verifica}, true, false},
        {"ssl-enforce=on\n",
         {"ssl-enforce um valor",
          "escreva ssl-enforce=1 para ligar ou ssl-enforce=0 para desligar"},
         false,
         false},
        {"ssl-enforce=1\n", {}, true, true},
        {"tls-enforce\n",
         {"escreve tls-enforce sem valor", "escreva tls-enforce=1 para"},
         false,
         false},
        {"ssl-ca=/ca.pem\ntls-verify-peer=0\n", {}, true, false},
        {"ssl-ca=/ca.pem\ntls_verify_peer=yes\n",
         {"tls-verify-peer um valor", "(linha 4)", "escreva tls-verify-peer=1 para ligar"},
         true,
         false},
        {"SSL-CA=/ca.pem\n", {nome, "escreva ssl-ca=…, em minúsculas"}, false, false},
        {"Tls-Version=TLSv1.3\n", {"o nome tls-version"}, false, false},
        {"ssl_ca=/ca.pem\n", {}, true, true},
        // Only in the groups the library reads.
        {"[mysqld]\nssl-verify-server-cert=on\n", {}, false, false},
        {"[client-mariadb]\nssl-verify-server-cert=on\n", {"(linha 4)", verifica}, false, false},
        // A piece of a long line taken as a line of its own.
        {"ssl-ca=/ca.pem\npassword=" + std::string(4085, 'a') + "ssl-verify-server-cert=on\n",
         {"tem ssl-verify-server-cert numa linha longa demais (linha 4)", verifica},
         true,
         false},
        {"[mysqld]\n" + std::string(4094, '#') + "[client]\nssl-ca=/ca.pem\n" +
             "ssl-verify-server-cert=on\n",
         {"(linha 6)", verifica},
         true,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.opcoes.substr(c.opcoes.size() > 200 ? c.opcoes.size() - 120 : 0));
        const std::string conteudo = "[client]\npassword=x\n" + c.opcoes;
        const std::string problema = db::ConfereConteudo(conteudo).problema;
        // Refused exactly where the table lists parts; without this line the loop below would let
        // an unexpected refusal of an accepted row go unnoticed.
        EXPECT_EQ(problema.empty(), c.recusa.empty()) << problema;
        for (const std::string& parte : c.recusa) {
            EXPECT_TRUE(contem(problema, parte)) << problema;
        }
        Pasta pasta;
        escreve(pasta + "a.cnf", conteudo, 0600);
        // LeOpcoes reads the file without the content check, so the refused texts can be compared
        // too.
        const db::PoliticaTls p = db::DecideTls(db::LeOpcoes(pasta + "a.cnf"));
        EXPECT_EQ(p.exigida, c.exigida);
        EXPECT_EQ(p.verificada, c.verificada);
    }

    // The refusal names the file.
    Pasta pasta;
    escreve(pasta + "a.cnf", "[client]\nssl-verify-server-cert=on\n", 0600);
    EXPECT_EQ(abre(pasta + "a.cnf"),
              "O arquivo de senha " + (pasta + "a.cnf") +
                  " dá a ssl-verify-server-cert um valor que não é 0 nem 1 (linha 2) e a "
                  "biblioteca do MySQL o leria como um número (\"on\", \"yes\" e \"true\" "
                  "valeriam 0, desligado): " +
                  verifica);
}

// The installed examples, every option in them taken out of its comment.
TEST(ArquivoSenha, TheExamplesAreAcceptedWithEveryOption) {
    for (const char* exemplo : {"/sistema_zul.cnf", "/windows/sistema_zul.cnf"}) {
        SCOPED_TRACE(exemplo);
        std::ifstream arquivo(std::string(QUADREL_EXEMPLOS) + exemplo);
        ASSERT_TRUE(arquivo);
        std::string conteudo;
        int opcoes = 0;
        for (std::string linha; std::getline(arquivo, linha);) {
            // "# ssl-ca=…" is an option; "# TLS até o servidor" is text.
            if (linha.rfind("# ", 0) == 0 && linha.find(' ', 2) == std::string::npos) {
                // An option has no blank behind its first two characters, so dropping them leaves
                // a live line; text with blanks keeps its # and is still a comment.
                linha.erase(0, 2);
                ++opcoes;
            }
            conteudo += linha + "\n";
        }
        // Guards against an example whose options stopped matching the pattern, which would leave
        // the check below with little but comments.
        EXPECT_GE(opcoes, 2);
        EXPECT_EQ(db::ConfereConteudo(conteudo).problema, "") << conteudo;
    }
}

// What the client library reads decides, whatever the value looks like.
TEST(Politica, TheLibrarysReadingDecides) {
    // A comment line over 1 MiB, to show that an ssl-ca behind it is still read.
    const std::string enchimento = "# " + std::string(1100 * 1024, '-') + "\n";
    // Requiring TLS also means verifying, unless the file turns verification off: ssl-ca alone
    // gives both. A bare ssl-verify-server-cert is ignored, so ssl-ca still decides; with =on the
    // library reads 0, and TLS stays required but unverified. On its own, =on asks for nothing.
    const struct {
        std::string conteudo;
        bool exigida;
        bool verificada;
    } cases[] = {
        {"[client]\npassword=x\n", false, false},
        {"[client]\nssl-ca=/etc/quadrel/ca.pem\n", true, true},
        {"[client]\nssl_ca=/etc/quadrel/ca.pem\n", true, true},
        {"[client]\nssl-ca=/ca.pem\nssl-verify-server-cert=1\n", true, true},
        {"[client]\nssl-ca=/ca.pem\nssl-verify-server-cert\n", true, true},
        {"[client]\nssl-ca=/ca.pem\nssl-verify-server-cert=0\n", true, false},
        {"[client]\nssl-ca=/ca.pem\nssl-verify-server-cert=on\n", true, false},
        {"[client]\nssl-ca=/ca.pem\nssl-verify-server-cert=ON\n", true, false},
        {"[client]\nssl-ca=/ca.pem\nssl-verify-server-cert=off\n", true, false},
        {"[client]\nssl-ca=/ca.pem\nssl-verify-server-cert=true\n", true, false},
        {"[client]\nssl-ca=/ca.pem\nssl-verify-server-cert=false\n", true, false},
        {"[client]\nssl-ca=/ca.pem\nssl-verify-server-cert=yes\n", true, false},
        {"[client]\nssl-ca=/ca.pem\nssl-verify-server-cert=no\n", true, false},
        {"[client]\nssl-ca=/ca.pem\ntls-verify-peer=0\n", true, false},
        {"[client]\nssl-verify-server-cert=1\n", true, true},
        {"[client]\nssl-verify-server-cert=on\n", false, false},
        {"[client-mariadb]\ntls-version=TLSv1.3\n", true, true},
        {"[client]\nssl-enforce=1\n", true, true},
        {"[client]\nssl\n", false, false},
        {"[mysqld]\nssl-ca=/x.pem\n", false, false},
        {"[client]\n# ssl-ca=/x.pem\n", false, false},
        {"[client]\n" + enchimento + "ssl-ca=/x.pem\n", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.conteudo.substr(0, 200));
        Pasta pasta;
        escreve(pasta + "a.cnf", c.conteudo, 0600);
        const db::PoliticaTls p = db::DecideTls(db::LeOpcoes(pasta + "a.cnf"));
        EXPECT_EQ(p.exigida, c.exigida);
        EXPECT_EQ(p.verificada, c.verificada);
    }
}

// A machine-wide file for a group of operators, run as an ordinary account.
TEST(ArquivoSenha, SharedWithAGroupOfOperators) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "skipped: taking on other accounts needs root";
    }
    constexpr gid_t kOperadores = 65534;
    // Group read passes for a file of root's alone. The 0640 of uid 65532 is readable to the
    // runner through the group but refused for its owner, and the runner's own 0640 is refused for
    // its mode.
    const struct {
        const char* what;
        uid_t dono;
        mode_t modo;
        bool noGrupo;
        bool leTudo;
        std::string esperado;
    } cases[] = {
        {"root 0640, runner in the group", 0, 0640, true, false, "<aceito>"},
        {"root 0440, runner in the group", 0, 0440, true, false, "<aceito>"},
        {"root 0640, runner not in the group", 0, 0640, false, false,
         "não pode ser lido: " + sistema::erros::Descricao(EACCES)},
        {"root 0660, group may write", 0, 0660, true, false,
         "dá acesso a outros usuários (modo 0660)"},
        {"root 0644, others may read", 0, 0644, true, false, "(modo 0644)"},
        {"root 0650, group may run it", 0, 0650, true, false, "(modo 0650)"},
        {"another ordinary account's 0640", 65532, 0640, true, false,
         "pertence a outro usuário (uid 65532)"},
        // Group read is for root's file only, also when the suite runs as root.
        {"the runner's own 0640", 65534, 0640, true, false,
         "dá acesso a outros usuários (modo 0640)"},
        {"root 0600 read by a service allowed to read any file", 0, 0600, false, true, "<aceito>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Pasta pasta;
        // As in Unreadable, the runner has to get through the folder before the file's own mode is
        // put to the test.
        ASSERT_EQ(::chmod(pasta.caminho().c_str(), 0755), 0);
        const std::string caminho = pasta + "sistema_zul.cnf";
        escreve(caminho, "[client]\npassword=x\n", c.modo);
        ASSERT_EQ(::chown(caminho.c_str(), c.dono, kOperadores), 0);
        const std::string dito = abreComo(caminho, kOperadores, c.noGrupo, c.leTudo);
        if (dito == "<pulado>") {
            // Skipping leaves the whole test, not just this row.
            GTEST_SKIP() << "skipped: cannot run as account 65534 here";
        }
        EXPECT_TRUE(contem(dito, c.esperado)) << dito;
    }
}

// ---------------------------------------------------------------- peers
// A listener on 127.0.0.1 that takes one client in a thread and records every
// byte the client sends.

int socketEscuta(unsigned& porta) {
    // sin_port stays 0, so the system picks a free port and getsockname reads it back into porta.
    // Once listen has returned a client can connect, even before the thread accepts.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), n) != 0 || ::listen(fd, 1) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
        ::close(fd);
        return -1;
    }
    porta = ntohs(a.sin_port);
    return fd;
}

// Bytes from fd within the time left; false on end of stream or timeout.
bool recebe(int fd, std::string& para, std::chrono::steady_clock::time_point ate) {
    // What is left is cut to whole milliseconds, so less than one counts as none. poll bounds the
    // wait and recv then takes what is there, at most 4096 bytes a call, so callers loop until
    // they have enough.
    const auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(
        ate - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (resta.count() <= 0 || ::poll(&p, 1, static_cast<int>(resta.count())) <= 0) {
        return false;
    }
    char buf[4096];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) {
        return false;
    }
    para.append(buf, static_cast<std::size_t>(n));
    return true;
}

// The thread writes recebido_ without a lock, so it may be read only after the thread has ended;
// recebido() joins first for that reason. A conversation gets the client's socket, which is closed
// for it afterwards, and must end by itself, or the join waits for it.
class Ouvinte {
  public:
    using Conversa = std::function<void(int cliente, std::string& recebido)>;
    // The socket is listening before the thread starts and before the constructor returns, so
    // porta() is valid at once and a client need not wait for the thread.
    explicit Ouvinte(Conversa conversa) {
        escuta_ = socketEscuta(porta_);
        thread_ = std::thread([this, conversa] {
            pollfd p{escuta_, POLLIN, 0};
            // Ten seconds for a client to come; without a bound, a test whose client never
            // connects would hang in the join.
            if (::poll(&p, 1, 10000) <= 0) {
                return;
            }
            const int cliente = ::accept4(escuta_, nullptr, nullptr, SOCK_CLOEXEC);
            if (cliente >= 0) {
                conversa(cliente, recebido_);
                ::close(cliente);
            }
        });
    }
    ~Ouvinte() {
        // Not joinable when recebido() has joined already; otherwise the join keeps the thread
        // from outliving the members it uses.
        if (thread_.joinable()) {
            thread_.join();
        }
        ::close(escuta_);
    }
    // The running thread holds this, so the object must not be copied or moved away from under it.
    Ouvinte(const Ouvinte&) = delete;
    Ouvinte& operator=(const Ouvinte&) = delete;

    unsigned porta() const { return porta_; }
    // Waits for the conversation to end, and may be called once per object: a second join would
    // throw std::system_error.
    const std::string& recebido() {
        thread_.join();
        return recebido_;
    }

  private:
    int escuta_ = -1;
    unsigned porta_ = 0;
    std::string recebido_;
    std::thread thread_;
};

// Passes bytes both ways between the client and the test server.
void retransmite(int cliente, std::string& recebido) {
    // A relay rather than a fake: the client talks to the real test server, and what it sends is
    // kept on the way. If the server cannot be reached this returns, and the client sees the
    // connection close.
    const int servidor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(testdb::port()));
    ::inet_pton(AF_INET, testdb::host().c_str(), &a.sin_addr);
    if (::connect(servidor, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(servidor);
        return;
    }
    const auto ate = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        pollfd p[2] = {{cliente, POLLIN, 0}, {servidor, POLLIN, 0}};
        // poll wakes at least every 200 ms, so the ten-second limit is looked at even when neither
        // side sends.
        if (::poll(p, 2, 200) < 0 || std::chrono::steady_clock::now() > ate) {
            break;
        }
        char buf[4096];
        // revents also carries hang-ups and errors; recv then gives 0 or less and the break ends
        // the relay.
        if (p[0].revents != 0) {
            const ssize_t n = ::recv(cliente, buf, sizeof buf, 0);
            if (n <= 0) break;
            // Only the client's side is recorded, as the tests ask what the client gave away.
            recebido.append(buf, static_cast<std::size_t>(n));
            (void)!::send(servidor, buf, static_cast<std::size_t>(n), MSG_NOSIGNAL);
        }
        if (p[1].revents != 0) {
            const ssize_t n = ::recv(servidor, buf, sizeof buf, 0);
            if (n <= 0) break;
            (void)!::send(cliente, buf, static_cast<std::size_t>(n), MSG_NOSIGNAL);
        }
    }
    ::close(servidor);
}

// A MySQL packet: three bytes of length, low byte first, one of sequence number, then the body. A
// body of 300 bytes (0x12c) with seq 0 starts 2c 01 00 00. seq has to continue the count over both
// sides' packets, or the client takes them as out of order.
std::string pacote(std::uint8_t seq, const std::string& corpo) {
    std::string p;
    p += static_cast<char>(corpo.size() & 0xff);
    p += static_cast<char>((corpo.size() >> 8) & 0xff);
    p += static_cast<char>((corpo.size() >> 16) & 0xff);
    p += static_cast<char>(seq);
    return p + corpo;
}

// A server's greeting (protocol 10, no TLS) that names its login method.
std::string saudacao(const std::string& metodo) {
    // long password, protocol 4.1, secure connection, plugin auth
    const std::uint32_t caps = 0x1 | 0x200 | 0x8000 | 0x80000;
    // The fields go in the protocol's fixed order, and saudacaoTls finds the flags by their
    // offset, so a change of length before them has to be matched there. Each NUL is added as a
    // character or with an explicit length, since a literal alone would be cut at it.
    std::string p;
    p += '\x0a';
    p += std::string("5.7.44-falso") + '\0';
    p += std::string("\x07\x00\x00\x00", 4);
    p += std::string("abcdefgh") + '\0';
    // caps is 0x88201: its bytes 01 82 go here, and 08 00 after three more bytes.
    p += static_cast<char>(caps & 0xff);
    p += static_cast<char>((caps >> 8) & 0xff);
    p += '\x08';
    p += std::string("\x02\x00", 2);
    p += static_cast<char>((caps >> 16) & 0xff);
    p += static_cast<char>((caps >> 24) & 0xff);
    // 21 is the scramble's length with its final NUL: 8 bytes sent above, 12 below and the NUL.
    p += static_cast<char>(21);
    p += std::string(10, '\0');
    p += std::string("ijklmnopqrst") + '\0';
    p += metodo + '\0';
    return pacote(0, p);
}

// A peer posing as a server that wants the password as typed: at once in its
// greeting, or by switching methods after the client's first answer.
Ouvinte::Conversa pedeTextoClaro(bool naTroca, const std::string& senha,
                                 const std::string& metodo = "mysql_clear_password") {
    // Captured by value, since the conversation runs in Ouvinte's thread after this function has
    // returned.
    return [naTroca, senha, metodo](int cliente, std::string& recebido) {
        // For a switch the greeting names another method first, so that the client gets as far as
        // answering.
        const std::string ola = saudacao(naTroca ? "mysql_native_password" : metodo);
        (void)!::send(cliente, ola.data(), ola.size(), MSG_NOSIGNAL);
        const auto ate = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        bool trocou = false;
        while (!contem(recebido, senha) && recebe(cliente, recebido, ate)) {
            // Four bytes are a packet's header, so the client has begun its answer. The switch
            // goes out once; its number is 2 because the greeting was 0 and the answer 1.
            if (naTroca && !trocou && recebido.size() >= 4) {
                const std::string troca = pacote(2, std::string("\xfe") + metodo + '\0');
                (void)!::send(cliente, troca.data(), troca.size(), MSG_NOSIGNAL);
                trocou = true;
            }
        }
    };
}

TEST(Tls, AskedForAgainstAServerWithoutTlsIsRefusedBeforeAnythingIsSent) {
    for (const char* opcao : {"ssl-verify-server-cert=1", "ssl-ca=/etc/quadrel/ca.pem"}) {
        SCOPED_TRACE(opcao);
        Pasta pasta;
        // The real password, as the relay leads to the real server: were TLS not insisted on, the
        // login could succeed and the test would show it.
        escreve(pasta + "sistema_zul.cnf",
                "[client]\npassword=" + testdb::password() + "\n" + opcao + "\n", 0600);
        Ouvinte rele(retransmite);
        db::Connection c;
        c.setHost("127.0.0.1");
        c.setPort(rele.porta());
        c.setOptionFile(pasta + "sistema_zul.cnf");
        try {
            c.connect();
            ADD_FAILURE() << "connected without TLS";
        } catch (const db::Error& e) {
            EXPECT_TRUE(contem(e.what(), "SSL is required")) << e.what();
        }
        EXPECT_FALSE(c.connected());
        const std::string enviado = rele.recebido();
        EXPECT_FALSE(contem(enviado, testdb::password()));
        // The usual login sends the password hashed, so its absence alone proves little; the user
        // name goes as plain text and would give a sent login away.
        EXPECT_FALSE(contem(enviado, "root")) << "the login was sent";
    }
}

TEST(Tls, WithoutTlsOptionsTheTestServerStillAnswers) {
    Pasta pasta;
    // The counterpart of the test above: the same file without a TLS option connects, so the
    // refusal there is due to the option.
    escreve(pasta + "sistema_zul.cnf", "[client]\npassword=" + testdb::password() + "\n", 0600);
    db::Connection c;
    c.setHost(testdb::host());
    c.setPort(testdb::port());
    c.setOptionFile(pasta + "sistema_zul.cnf");
    c.connect();
    EXPECT_TRUE(c.connected());
}

// The refusal says why; it names the method only where the library's own
// text does (the greeting), never the other bytes it shows after a switch.
constexpr const char* kPorQue =
    ". Sem um certificado do servidor verificado, o programa recusa os métodos que enviam a "
    "senha como digitada (mysql_clear_password, dialog) e os que não conhece";

TEST(Tls, ClearTextLoginRefusedOnAPlainConnection) {
    const std::string senha = "segredo-em-claro-123";
    // In the greeting the refusal names the two clear-text methods but not an unknown one; after a
    // switch it names none, whichever was asked for.
    const struct {
        bool naTroca;
        const char* metodo;
        std::string dito;  // the start of the refusal
    } cases[] = {
        {false, "mysql_clear_password", "O servidor pediu o método de login mysql_clear_password"},
        {false, "dialog", "O servidor pediu o método de login dialog"},
        {false, "outro_metodo", "O servidor pediu um método de login que o programa recusa"},
        {true, "mysql_clear_password", "O servidor pediu um método de login que o programa recusa"},
        {true, "dialog", "O servidor pediu um método de login que o programa recusa"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.naTroca ? "a method switch to " : "the greeting asks for ") +
                     c.metodo);
        Ouvinte falso(pedeTextoClaro(c.naTroca, senha, c.metodo));
        db::Connection conexao;
        conexao.setHost("127.0.0.1");
        conexao.setPort(falso.porta());
        conexao.setPassword(senha);
        try {
            conexao.connect();
            ADD_FAILURE() << "connected";
        } catch (const db::Error& e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.dito + kPorQue, 0), 0u) << e.what();
            EXPECT_EQ(e.numero(), unsigned{CR_PLUGIN_NOT_ALLOWED});
        }
        // Checked on the bytes the peer received, not on the error: a refusal that came after
        // sending the password would fail here.
        EXPECT_FALSE(contem(falso.recebido(), senha));
    }

    // The same peer does get the password from a client left as it comes.
    Ouvinte falso(pedeTextoClaro(false, senha));
    // A control: the raw client library, without the program's settings, hands the password to
    // this peer. A fake that did not work would let the checks above pass for nothing. Whether the
    // connection succeeds does not matter, only what was sent.
    MYSQL* m = mysql_init(nullptr);
    mysql_real_connect(m, "127.0.0.1", "root", senha.c_str(), nullptr, falso.porta(), nullptr, 0);
    EXPECT_TRUE(contem(falso.recebido(), senha)) << "the fake server does not work";
    mysql_close(m);
}

// ---------------------------------------------------------------- bounded waits

// A peer that takes the connection and never says a word, until the client
// goes away.
void calado(int cliente, std::string& recebido) {
    // Longer than the 12 seconds the slowest row allows, so a client that gave up in time did so
    // by itself and not because the peer hung up.
    const auto ate = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (recebe(cliente, recebido, ate)) {
    }
}

TEST(Espera, ConnectGivesUpAfterTenSecondsUnlessTheFileSaysOtherwise) {
    // Bounds in whole seconds. The elapsed time is cut, not rounded, so a wait just under 10 s
    // counts as 9; the upper bounds leave room for a slow machine.
    const struct {
        const char* opcoes;
        int minimo;
        int maximo;
    } cases[] = {
        {"", 9, 12},
        {"connect-timeout=2\n", 1, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.opcoes);
        Pasta pasta;
        escreve(pasta + "a.cnf", std::string("[client]\npassword=x\n") + c.opcoes, 0600);
        Ouvinte mudo(calado);
        db::Connection conexao;
        conexao.setHost("127.0.0.1");
        conexao.setPort(mudo.porta());
        conexao.setOptionFile(pasta + "a.cnf");
        const auto inicio = std::chrono::steady_clock::now();
        EXPECT_THROW(conexao.connect(), db::Error);
        const auto s = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::steady_clock::now() - inicio)
                           .count();
        EXPECT_GE(s, c.minimo);
        EXPECT_LE(s, c.maximo);
    }
}

TEST(Espera, ReadTimeoutOfTheFileAndKeepalive) {
    Pasta pasta;
    // Two seconds against the SLEEP(20) below: the query can fail in time only if the file's value
    // reached the connection.
    escreve(pasta + "a.cnf", "[client]\npassword=" + testdb::password() + "\nread-timeout=2\n",
            0600);
    db::Connection conexao;
    conexao.setHost(testdb::host());
    conexao.setPort(testdb::port());
    conexao.setOptionFile(pasta + "a.cnf");
    conexao.connect();

    // A dead peer is noticed by the system within minutes.
    my_socket socket{};
    // The connection's own socket, to ask the kernel which options are really set.
    ASSERT_EQ(mariadb_get_infov(conexao.handle(), MARIADB_CONNECTION_SOCKET, &socket), 0);
    int ligado = 0;
    int ocioso = 0;
    socklen_t n = sizeof ligado;
    ASSERT_EQ(::getsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, &ligado, &n), 0);
    EXPECT_EQ(ligado, 1);
    n = sizeof ocioso;
    ASSERT_EQ(::getsockopt(socket, IPPROTO_TCP, TCP_KEEPIDLE, &ocioso, &n), 0);
    // Seconds of silence before the first probe; Linux waits 7200 unless told otherwise.
    EXPECT_LE(ocioso, 120);

    db::Query q(conexao);
    q.setSql("SELECT SLEEP(20) AS s");
    const auto inicio = std::chrono::steady_clock::now();
    EXPECT_THROW(q.open(), db::Error);
    // 12 s lies well over the timeout and well under the 20 the query would take.
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(12));
}

// ---------------------------------------------------------------- TLS impostor

// A peer with a self-signed certificate that offers TLS, completes the
// handshake and then asks for the password as typed; it records what it reads
// inside TLS, where the password would be.
class Impostor {
  public:
    // Makes a new key and certificate with the openssl program each time and loads both; a missing
    // program or a failed step leaves ok_ false, and the test skips. The && chain stops at the
    // first failure, so the files are never loaded into a null ctx_.
    Impostor() {
        const std::string d = pasta_.caminho();
        ok_ = std::system(("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 "
                           "-nodes -keyout " +
                           d + "/k.pem -out " + d +
                           "/c.pem -days 2 "
                           "-subj /CN=127.0.0.1 >/dev/null 2>&1")
                              .c_str()) == 0;
        ctx_ = SSL_CTX_new(TLS_server_method());
        ok_ = ok_ && ctx_ != nullptr &&
              SSL_CTX_use_certificate_file(ctx_, (d + "/c.pem").c_str(), SSL_FILETYPE_PEM) == 1 &&
              SSL_CTX_use_PrivateKey_file(ctx_, (d + "/k.pem").c_str(), SSL_FILETYPE_PEM) == 1;
    }
    ~Impostor() { SSL_CTX_free(ctx_); }
    bool ok() const { return ok_; }

    // The returned function holds this and uses ctx_ in Ouvinte's thread, so the Impostor must
    // outlive the Ouvinte: declare it first.
    Ouvinte::Conversa conversa(const std::string& senha) {
        return [this, senha](int cliente, std::string& recebido) {
            const std::string ola = saudacaoTls();
            (void)!::send(cliente, ola.data(), ola.size(), MSG_NOSIGNAL);
            // The client's request for TLS: a header and 32 bytes.
            std::string pedido;
            const auto ate = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            // 36 is 4 for the header and 32 for the body. These bytes go to pedido, not recebido,
            // so the record holds only what came inside TLS.
            while (pedido.size() < 36 && recebe(cliente, pedido, ate)) {
            }
            if (pedido.size() < 36) {
                return;
            }
            // SSL_accept and SSL_read wait on the socket directly, without recebe's deadline, so
            // the socket gets a time limit of its own.
            timeval espera{5, 0};
            ::setsockopt(cliente, SOL_SOCKET, SO_RCVTIMEO, &espera, sizeof espera);
            SSL* ssl = SSL_new(ctx_);
            SSL_set_fd(ssl, cliente);
            // A client that rejects the certificate breaks the handshake off, and recebido stays
            // empty.
            if (SSL_accept(ssl) == 1) {
                char buf[4096];
                bool trocou = false;
                for (int n; !contem(recebido, senha) && (n = SSL_read(ssl, buf, sizeof buf)) > 0;) {
                    recebido.append(buf, static_cast<std::size_t>(n));
                    if (!trocou) {
                        // Number 3, not the 2 of the plain conversation: the greeting was 0, the
                        // request for TLS 1 and the login 2.
                        const std::string troca =
                            pacote(3, std::string("\xfe") + "mysql_clear_password" + '\0');
                        SSL_write(ssl, troca.data(), static_cast<int>(troca.size()));
                        trocou = true;
                    }
                }
            }
            // Frees the TLS state but leaves the socket open; Ouvinte closes it.
            SSL_free(ssl);
        };
    }

  private:
    static std::string saudacaoTls() {
        std::string ola = saudacao("mysql_native_password");
        // The capability flags' low byte pair follows protocol, version,
        // thread id and the first 9 bytes of scramble: add CLIENT_SSL there.
        const std::size_t caps = 4 + 1 + std::string("5.7.44-falso").size() + 1 + 4 + 9;
        // 4 + 1 + 12 + 1 + 4 + 9 puts the flags at byte 31. CLIENT_SSL is 0x800, so its bit is
        // 0x08 of byte 32, turning 0x82 into 0x8a. The length does not change, so the packet's
        // header still holds.
        ola[caps + 1] = static_cast<char>(ola[caps + 1] | 0x08);
        return ola;
    }

    Pasta pasta_;
    SSL_CTX* ctx_ = nullptr;
    bool ok_ = false;
};

TEST(Tls, UnverifiedServerAskingForTheClearTextLoginNeverGetsThePassword) {
    Impostor impostor;
    if (!impostor.ok()) {
        GTEST_SKIP() << "skipped: no openssl to make a certificate";
    }
    const std::string senha = "segredo-em-claro-456";
    // cifra true means the client goes on with an unverified server. TLS then hides the talk from
    // others, but the impostor itself could read the password, so the method still has to be
    // refused. In the last row the certificate is rejected and no login leaves the client.
    const struct {
        const char* opcoes;
        bool cifra;  // the handshake completes (nothing verified)
    } cases[] = {
        {"", true},
        {"ssl-verify-server-cert=0\n", true},
        {"tls-verify-peer=0\n", true},
        // TLS required by an option, verification turned off.
        {"tls-version=TLSv1.2,TLSv1.3\nssl-verify-server-cert=0\n", true},
        {"ssl-verify-server-cert=1\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.opcoes);
        Pasta pasta;
        escreve(pasta + "a.cnf", "[client]\npassword=" + senha + "\n" + c.opcoes, 0600);
        Ouvinte falso(impostor.conversa(senha));
        db::Connection conexao;
        conexao.setHost("127.0.0.1");
        conexao.setPort(falso.porta());
        conexao.setOptionFile(pasta + "a.cnf");
        try {
            conexao.connect();
            ADD_FAILURE() << "connected";
        } catch (const db::Error& e) {
            // The method switch came inside TLS.
            EXPECT_EQ(contem(e.what(), kPorQue), c.cifra) << e.what();
        }
        // Kept because two checks use it and recebido() can be called only once.
        const std::string lido = falso.recebido();
        EXPECT_FALSE(contem(lido, senha));
        // Inside TLS the impostor read the login itself, or nothing at all.
        EXPECT_EQ(contem(lido, "root"), c.cifra) << lido.size();
    }

    // The same impostor does get the password from a client left as it comes.
    Ouvinte falso(impostor.conversa(senha));
    // The control for this impostor: TLS is required here but the program's refusals are absent,
    // and the password arrives. Were the handshake or the switch broken, the checks above would
    // pass for nothing.
    MYSQL* m = mysql_init(nullptr);
    my_bool sim = 1;
    mysql_optionsv(m, MYSQL_OPT_SSL_ENFORCE, &sim);
    mysql_real_connect(m, "127.0.0.1", "root", senha.c_str(), nullptr, falso.porta(), nullptr, 0);
    EXPECT_TRUE(contem(falso.recebido(), senha)) << "the impostor does not work";
    mysql_close(m);
}

}  // namespace

// A compress line as the library reads it (it takes any value for on and
// ignores a bare one): refused where the text would mislead, and beside each
// what the session negotiated with the server, the caller's choice by the
// link being the other way.
TEST(Compressao, TheFilesLineDecidesAsWrittenAndTheServerSeesIt) {
    const std::string escreva = "escreva compress=1 para ligar ou compress=0 para desligar";
    // lida says whether the library took a compress line, not which value: compress=0 gives true.
    // negociada follows the file where a group the library reads has the line, and escolha
    // elsewhere. The long password fills 4094 bytes (9 + 4085), so the library takes the
    // compress=0 behind it as a line of its own.
    const struct {
        std::string opcoes;               // after the password and the port
        std::vector<std::string> recusa;  // parts of the refusal; none: accepted
        bool lida;                        // the library took the line
        bool escolha;                     // the caller's choice by the link
        const char* negociada;            // the server's view, when accepted
    } cases[] = {
        {"compress\n", {"escreve compress sem valor (linha 4)", escreva}, false, false, ""},
        {"compress=1\n", {}, true, false, "ON"},
        {"compress = 1\n", {}, true, false, "ON"},
        {"compress=0\n", {}, true, true, "OFF"},
        {"compress=on\n", {"dá a compress um valor que não é 0 nem 1", escreva}, true, false, ""},
        {"compress=true\n", {"um valor que não é 0 nem 1", escreva}, true, false, ""},
        {"Compress=1\n",
         {"de um jeito que a biblioteca do MySQL não reconhece", escreva},
         false,
         false,
         ""},
        {"", {}, false, true, "ON"},
        {"", {}, false, false, "OFF"},
        {"[mysqld]\ncompress\n", {}, false, true, "ON"},
        {"password=" + std::string(4085, 'a') + "compress=0\n",
         {"tem compress numa linha longa demais (linha 4)", escreva},
         true,
         false,
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.opcoes.substr(c.opcoes.size() > 200 ? c.opcoes.size() - 40 : 0));
        Pasta pasta;
        const std::string conteudo =
            "[client]\npassword=" + testdb::password() + "\n" + testdb::portLine() + c.opcoes;
        escreve(pasta + "a.cnf", conteudo, 0600);
        EXPECT_EQ(db::LeOpcoes(pasta + "a.cnf").comprime, c.lida) << "the library's reading";
        const std::string problema = db::ConfereConteudo(conteudo).problema;
        EXPECT_EQ(problema.empty(), c.recusa.empty()) << problema;
        for (const std::string& parte : c.recusa) {
            EXPECT_TRUE(contem(problema, parte)) << problema;
        }
        // The connection would refuse such a file, so there is no session to ask.
        if (!c.recusa.empty()) {
            continue;
        }
        db::Connection conexao;
        // The port is not set here as in the other tests; the file has a line for it.
        conexao.setHost(testdb::host());
        conexao.setOptionFile(pasta + "a.cnf");
        conexao.setCompression(c.escolha);
        conexao.connect();
        db::Query q(conexao);
        q.setSql("show session status like 'Compression'");
        q.open();
        // Asked of the server, so it shows what both sides agreed on and not what the client
        // wanted.
        EXPECT_EQ(q.fieldText("Value"), c.negociada);
        EXPECT_EQ(conexao.compressed(), std::string(c.negociada) == "ON");
        // The companion follows.
        auto outra = conexao.companion();
        // A second connection made from the first must end with the same choice, the file's line
        // still going before the caller's.
        db::Query q2(*outra);
        q2.setSql("show session status like 'Compression'");
        q2.open();
        EXPECT_EQ(q2.fieldText("Value"), c.negociada);
    }
}
