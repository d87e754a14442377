// The password file's checks, TLS required when the file asks for it, and no
// login method that sends the password as typed over a plain connection.
#include "db/ArquivoSenha.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <arpa/inet.h>
#include <mysql.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "sistema/Erros.h"
#include "db/Database.h"
#include "support/TestDb.h"

namespace {

bool contem(const std::string& texto, const std::string& parte) {
    return texto.find(parte) != std::string::npos;
}

void escreve(const std::string& caminho, const std::string& conteudo, mode_t modo) {
    std::ofstream(caminho, std::ios::binary | std::ios::trunc) << conteudo;
    ASSERT_EQ(::chmod(caminho.c_str(), modo), 0);
}

// What opening the file says: "<aceito>", "<ausente>" or the error's text.
std::string abre(const std::string& caminho) {
    try {
        return db::ArquivoSenha::Abre(caminho) ? "<aceito>" : "<ausente>";
    } catch (const db::Error& e) {
        return e.what();
    }
}

class Pasta {
  public:
    std::string operator+(const char* nome) const { return dir_.path().toStdString() + "/" + nome; }
    std::string caminho() const { return dir_.path().toStdString(); }

  private:
    QTemporaryDir dir_;
};

TEST(ArquivoSenha, Checks) {
    const std::string kBom = "[client]\npassword=x\n";
    const struct {
        const char* what;
        std::function<std::string(const Pasta&)> prepara;  // the path to open
        const char* esperado;  // "<aceito>", "<ausente>" or part of the message
    } cases[] = {
        {"owner only, 0600",
         [&](const Pasta& p) {
             escreve(p + "a.cnf", kBom, 0600);
             return p + "a.cnf";
         },
         "<aceito>"},
        {"owner read only, 0400",
         [&](const Pasta& p) {
             escreve(p + "a.cnf", kBom, 0400);
             return p + "a.cnf";
         },
         "<aceito>"},
        {"no file", [](const Pasta& p) { return p + "nenhum.cnf"; }, "<ausente>"},
        {"group may read, 0640",
         [&](const Pasta& p) {
             escreve(p + "a.cnf", kBom, 0640);
             return p + "a.cnf";
         },
         "dá acesso a outros usuários (modo 0640). Restrinja-o ao dono (chmod 600)"},
        {"others may read, 0604",
         [&](const Pasta& p) {
             escreve(p + "a.cnf", kBom, 0604);
             return p + "a.cnf";
         },
         "(modo 0604)"},
        {"group may write, 0620",
         [&](const Pasta& p) {
             escreve(p + "a.cnf", kBom, 0620);
             return p + "a.cnf";
         },
         "(modo 0620)"},
        {"others may write, 0602",
         [&](const Pasta& p) {
             escreve(p + "a.cnf", kBom, 0602);
             return p + "a.cnf";
         },
         "(modo 0602)"},
        {"group may run it, 0610",
         [&](const Pasta& p) {
             escreve(p + "a.cnf", kBom, 0610);
             return p + "a.cnf";
         },
         "(modo 0610)"},
        {"a folder",
         [](const Pasta& p) {
             ::mkdir((p + "a.cnf").c_str(), 0700);
             return p + "a.cnf";
         },
         "não é um arquivo comum"},
        {"a FIFO, never waited on",
         [](const Pasta& p) {
             ::mkfifo((p + "a.cnf").c_str(), 0600);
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
             escreve(p + "alvo.cnf", kBom, 0644);
             ::symlink((p + "alvo.cnf").c_str(), (p + "a.cnf").c_str());
             return p + "a.cnf";
         },
         "(modo 0644)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Pasta pasta;
        const std::string caminho = c.prepara(pasta);
        ::alarm(10);  // a FIFO that blocks ends the test instead of hanging it
        const std::string dito = abre(caminho);
        ::alarm(0);
        EXPECT_TRUE(contem(dito, c.esperado)) << dito;
        if (dito.front() != '<') {
            EXPECT_EQ(dito.rfind("O arquivo de senha " + caminho + " ", 0), 0u) << dito;
        }
    }
}

TEST(ArquivoSenha, DanglingLinkGivesTheSystemsReason) {
    Pasta pasta;
    ::symlink((pasta + "sumiu.cnf").c_str(), (pasta + "a.cnf").c_str());
    EXPECT_EQ(abre(pasta + "a.cnf"), "O arquivo de senha " + (pasta + "a.cnf") +
                                         " não pode ser lido: " + erros::Descricao(ENOENT));
}

TEST(ArquivoSenha, OwnedByAnotherAccount) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "skipped: giving a file to another account needs root";
    }
    Pasta pasta;
    escreve(pasta + "a.cnf", "[client]\npassword=x\n", 0600);
    if (::chown((pasta + "a.cnf").c_str(), 65534, 65534) != 0) {
        GTEST_SKIP() << "skipped: account 65534 cannot own files here";
    }
    const std::string dito = abre(pasta + "a.cnf");
    EXPECT_TRUE(contem(dito, "pertence a outro usuário (")) << dito;
    EXPECT_TRUE(contem(dito, "deve ser do usuário que executa o programa ou do root")) << dito;
}

// Run as an ordinary account when the tests run as root: root reads anything.
TEST(ArquivoSenha, Unreadable) {
    Pasta pasta;
    const std::string caminho = pasta + "a.cnf";
    escreve(caminho, "[client]\npassword=x\n", 0200);
    if (::geteuid() != 0) {
        EXPECT_EQ(abre(caminho), "O arquivo de senha " + caminho +
                                     " não pode ser lido: " + erros::Descricao(EACCES));
        return;
    }
    ASSERT_EQ(::chmod(pasta.caminho().c_str(), 0755), 0);
    if (::chown(caminho.c_str(), 65534, 65534) != 0) {
        GTEST_SKIP() << "skipped: account 65534 cannot own files here";
    }
    int tubo[2];
    ASSERT_EQ(::pipe(tubo), 0);
    const pid_t filho = ::fork();
    ASSERT_GE(filho, 0);
    if (filho == 0) {
        ::close(tubo[0]);
        const bool trocou = ::setgid(65534) == 0 && ::setuid(65534) == 0;
        const std::string dito = trocou ? abre(caminho) : "<setuid falhou>";
        (void)!::write(tubo[1], dito.data(), dito.size());
        ::_exit(0);
    }
    ::close(tubo[1]);
    std::string dito;
    char buf[512];
    for (ssize_t n; (n = ::read(tubo[0], buf, sizeof buf)) > 0;) {
        dito.append(buf, static_cast<std::size_t>(n));
    }
    ::close(tubo[0]);
    ::waitpid(filho, nullptr, 0);
    if (dito == "<setuid falhou>") {
        GTEST_SKIP() << "skipped: cannot run as account 65534 here";
    }
    EXPECT_EQ(dito,
              "O arquivo de senha " + caminho + " não pode ser lido: " + erros::Descricao(EACCES));
}

TEST(ArquivoSenha, TlsOptions) {
    const struct {
        const char* conteudo;
        bool pedido;
        bool semVerificacao;
    } cases[] = {
        {"[client]\npassword=x\n", false, false},
        {"[client]\nssl-ca=/etc/quadrel/ca.pem\n", true, false},
        {"[client]\n  ssl_verify_server_cert  \n", true, false},
        {"[client-mariadb]\ntls-version=TLSv1.3\n", true, false},
        {"[client-server]\nssl\n", true, false},
        {"[CLIENT]\nSSL-CERT = /x.pem\n", true, false},
        {"[client]\nloose-ssl-key=/x.pem\n", true, false},
        {"[client]\nssl=0\n", false, false},
        {"[client]\nssl-ca=/x.pem\nssl-verify-server-cert=0\n", true, true},
        {"[client]\nssl-verify-server-cert=OFF\n", false, true},
        {"[mysqld]\nssl-ca=/x.pem\n", false, false},
        {"ssl-ca=/x.pem\n[client]\npassword=x\n", false, false},
        {"[client]\n# ssl-ca=/x.pem\n; ssl-cert=/y.pem\n", false, false},
        {"[client]\r\nssl-ca=/x.pem\r\n", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.conteudo);
        const db::OpcoesTls tls = db::LeTls(c.conteudo);
        EXPECT_EQ(tls.pedido, c.pedido);
        EXPECT_EQ(tls.semVerificacao, c.semVerificacao);
    }
}

// ---------------------------------------------------------------- peers
// A listener on 127.0.0.1 that takes one client in a thread and records every
// byte the client sends.

int socketEscuta(unsigned& porta) {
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

class Ouvinte {
  public:
    using Conversa = std::function<void(int cliente, std::string& recebido)>;
    explicit Ouvinte(Conversa conversa) {
        escuta_ = socketEscuta(porta_);
        thread_ = std::thread([this, conversa] {
            pollfd p{escuta_, POLLIN, 0};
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
        if (thread_.joinable()) {
            thread_.join();
        }
        ::close(escuta_);
    }
    Ouvinte(const Ouvinte&) = delete;
    Ouvinte& operator=(const Ouvinte&) = delete;

    unsigned porta() const { return porta_; }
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
        if (::poll(p, 2, 200) < 0 || std::chrono::steady_clock::now() > ate) {
            break;
        }
        char buf[4096];
        if (p[0].revents != 0) {
            const ssize_t n = ::recv(cliente, buf, sizeof buf, 0);
            if (n <= 0) break;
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
    std::string p;
    p += '\x0a';
    p += std::string("5.7.44-falso") + '\0';
    p += std::string("\x07\x00\x00\x00", 4);
    p += std::string("abcdefgh") + '\0';
    p += static_cast<char>(caps & 0xff);
    p += static_cast<char>((caps >> 8) & 0xff);
    p += '\x08';
    p += std::string("\x02\x00", 2);
    p += static_cast<char>((caps >> 16) & 0xff);
    p += static_cast<char>((caps >> 24) & 0xff);
    p += static_cast<char>(21);
    p += std::string(10, '\0');
    p += std::string("ijklmnopqrst") + '\0';
    p += metodo + '\0';
    return pacote(0, p);
}

// A peer posing as a server that wants the password as typed: at once in its
// greeting, or by switching methods after the client's first answer.
Ouvinte::Conversa pedeTextoClaro(bool naTroca, const std::string& senha) {
    return [naTroca, senha](int cliente, std::string& recebido) {
        const std::string ola =
            saudacao(naTroca ? "mysql_native_password" : "mysql_clear_password");
        (void)!::send(cliente, ola.data(), ola.size(), MSG_NOSIGNAL);
        const auto ate = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        bool trocou = false;
        while (!contem(recebido, senha) && recebe(cliente, recebido, ate)) {
            if (naTroca && !trocou && recebido.size() >= 4) {
                const std::string troca =
                    pacote(2, std::string("\xfe") + "mysql_clear_password" + '\0');
                (void)!::send(cliente, troca.data(), troca.size(), MSG_NOSIGNAL);
                trocou = true;
            }
        }
    };
}

TEST(Tls, AskedForAgainstAServerWithoutTlsIsRefusedBeforeAnythingIsSent) {
    for (const char* opcao : {"ssl-verify-server-cert", "ssl-ca=/etc/quadrel/ca.pem"}) {
        SCOPED_TRACE(opcao);
        Pasta pasta;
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
        EXPECT_FALSE(contem(enviado, "root")) << "the login was sent";
    }
}

TEST(Tls, WithoutTlsOptionsTheTestServerStillAnswers) {
    Pasta pasta;
    escreve(pasta + "sistema_zul.cnf", "[client]\npassword=" + testdb::password() + "\n", 0600);
    db::Connection c;
    c.setHost(testdb::host());
    c.setPort(testdb::port());
    c.setOptionFile(pasta + "sistema_zul.cnf");
    c.connect();
    EXPECT_TRUE(c.connected());
}

TEST(Tls, ClearTextLoginRefusedOnAPlainConnection) {
    const std::string senha = "segredo-em-claro-123";
    for (const bool naTroca : {false, true}) {
        SCOPED_TRACE(naTroca ? "asked for by a method switch" : "asked for in the greeting");
        Ouvinte falso(pedeTextoClaro(naTroca, senha));
        db::Connection c;
        c.setHost("127.0.0.1");
        c.setPort(falso.porta());
        c.setPassword(senha);
        EXPECT_THROW(c.connect(), db::Error);
        EXPECT_FALSE(contem(falso.recebido(), senha));
    }

    // The same peer does get the password from a client left as it comes.
    Ouvinte falso(pedeTextoClaro(false, senha));
    MYSQL* m = mysql_init(nullptr);
    mysql_real_connect(m, "127.0.0.1", "root", senha.c_str(), nullptr, falso.porta(), nullptr, 0);
    EXPECT_TRUE(contem(falso.recebido(), senha)) << "the fake server does not work";
    mysql_close(m);
}

}  // namespace
