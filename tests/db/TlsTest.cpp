// TLS against a real server of the test's own, with certificates made here by
// openssl: what the client library read in the password file decides whether
// the server's certificate is verified, and TLS is used whenever offered.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <mysql.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "db/Conexao.h"
#include "db/Erro.h"
#include "support/ServidorProprio.h"
#include "support/TestDb.h"

namespace {

bool contem(const std::string& texto, const std::string& parte) {
    return texto.find(parte) != std::string::npos;
}

// A CA, another CA, and certificates of the server: for its address (the
// second argument), for another host name, and for its address from the other CA.
const char* const kCertificados = R"(set -e
cd "$1"
ec() { openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$1.key" -out "$1.csr" -subj "/CN=$2" 2>/dev/null; }
for ca in ca ca2; do
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout $ca.key \
    -out $ca.pem -days 2 -subj "/CN=Quadrel teste $ca" 2>/dev/null
done
assina() { ec "$1" "$3"; openssl x509 -req -in "$1.csr" -CA "$2.pem" -CAkey "$2.key" \
  -CAcreateserial -out "$1.pem" -days 2 -extfile <(printf 'subjectAltName=%s' "$4") 2>/dev/null; }
assina proprio ca "$2" "IP:$2"
assina outro-nome ca outro.exemplo DNS:outro.exemplo
assina outra-ca ca2 "$2" "IP:$2"
cp proprio.pem atual.pem; cp proprio.key atual.key
)";

class Tls : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        pasta_ = new QTemporaryDir;
        const std::string d = pasta_->path().toStdString();
        std::ofstream(d + "/faz.sh") << kCertificados;
        if (std::system(
                ("bash " + d + "/faz.sh " + d + " " + ServidorProprio::enderecoPadrao()).c_str()) !=
            0) {
            return;
        }
        const QString q = pasta_->path();
        servidor_ = new ServidorProprio({QStringLiteral("--ssl-cert=") + q + "/atual.pem",
                                         QStringLiteral("--ssl-key=") + q + "/atual.key"});
    }
    static void TearDownTestSuite() {
        delete servidor_;
        delete pasta_;
        servidor_ = nullptr;
        pasta_ = nullptr;
    }
    void SetUp() override {
        if (servidor_ == nullptr || !servidor_->erro().isEmpty()) {
            GTEST_SKIP() << "skipped: no TLS test server ("
                         << (servidor_ ? servidor_->erro().toStdString() : "openssl failed") << ")";
        }
    }

    static std::string caminho(const std::string& nome) {
        return pasta_->path().toStdString() + "/" + nome;
    }

    // The server presents this certificate from its next connection on.
    static bool apresenta(const std::string& certificado) {
        std::ifstream pem(caminho(certificado + ".pem"), std::ios::binary);
        std::ifstream chave(caminho(certificado + ".key"), std::ios::binary);
        std::ofstream(caminho("atual.pem"), std::ios::binary | std::ios::trunc) << pem.rdbuf();
        std::ofstream(caminho("atual.key"), std::ios::binary | std::ios::trunc) << chave.rdbuf();
        return servidor_->sql({}, "FLUSH SSL;\n");
    }

    // "cifrada" when connected with a cipher in use, "clara" without, else the error.
    static std::string conecta(const std::string& opcoes) {
        const std::string arquivo = caminho("sistema_zul.cnf");
        std::ofstream(arquivo, std::ios::trunc)
            << "[client]\npassword=" << testdb::password() << "\n"
            << opcoes;
        ::chmod(arquivo.c_str(), 0600);
        db::Connection c;
        c.setHost(ServidorProprio::enderecoPadrao());
        c.setPort(testdb::port());
        c.setOptionFile(arquivo);
        try {
            c.connect();
        } catch (const db::Error& e) {
            return e.what();
        }
        return mysql_get_ssl_cipher(c.handle()) != nullptr ? "cifrada" : "clara";
    }

    static QTemporaryDir* pasta_;
    static ServidorProprio* servidor_;
};

QTemporaryDir* Tls::pasta_ = nullptr;
ServidorProprio* Tls::servidor_ = nullptr;

TEST_F(Tls, VerificationAsTheLibraryReadsIt) {
    const std::string ca = "ssl-ca=" + caminho("ca.pem") + "\n";
    // The value of ssl-verify-server-cert beside ssl-ca: 1 verifies, 0 does
    // not; anything else the library would take otherwise than it reads is
    // refused before connecting.
    enum Efeito { kVerifica, kNaoVerifica, kRecusado };
    const struct {
        std::string opcoes;
        Efeito efeito;
    } valores[] = {
        {ca, kVerifica},
        {ca + "ssl-verify-server-cert\n", kRecusado},
        {ca + "ssl-verify-server-cert=1\n", kVerifica},
        {ca + "ssl_verify_server_cert=1\n", kVerifica},
        {ca + "ssl-verify-server-cert=0\n", kNaoVerifica},
        {ca + "ssl-verify-server-cert=on\n", kRecusado},
        {ca + "ssl-verify-server-cert=off\n", kRecusado},
        {ca + "ssl-verify-server-cert=true\n", kRecusado},
        {ca + "ssl-verify-server-cert=false\n", kRecusado},
        {ca + "ssl-verify-server-cert=yes\n", kRecusado},
        {ca + "ssl-verify-server-cert=no\n", kRecusado},
        {ca + "SSL-VERIFY-SERVER-CERT=1\n", kRecusado},
        {ca + "tls-verify-peer=0\n", kNaoVerifica},
        {"# " + std::string(1100 * 1024, '-') + "\n" + ca, kVerifica},
    };
    // Without verification the library skips the host name, but still checks
    // the chain against the CA the file names.
    for (const char* certificado : {"proprio", "outro-nome", "outra-ca"}) {
        ASSERT_TRUE(apresenta(certificado));
        const std::string cert = certificado;
        for (const auto& v : valores) {
            const bool bom =
                cert == "proprio" || (cert == "outro-nome" && v.efeito == kNaoVerifica);
            SCOPED_TRACE(std::string(certificado) + ": " +
                         v.opcoes.substr(v.opcoes.size() > 200 ? v.opcoes.size() - 120 : 0));
            const std::string dito = conecta(v.opcoes);
            if (v.efeito == kRecusado) {
                EXPECT_TRUE(contem(dito,
                                   "escreva ssl-verify-server-cert=1 para ligar ou "
                                   "ssl-verify-server-cert=0 para desligar"))
                    << dito;
            } else if (bom) {
                EXPECT_EQ(dito, "cifrada");
            } else {
                EXPECT_NE(dito, "cifrada");
                EXPECT_NE(dito, "clara");
            }
        }
    }
}

TEST_F(Tls, PreferredWithoutOptionsAndIncludeRefused) {
    for (const char* certificado : {"proprio", "outra-ca"}) {
        SCOPED_TRACE(certificado);
        ASSERT_TRUE(apresenta(certificado));
        EXPECT_EQ(conecta(""), "cifrada");
    }
    const std::string incluido = caminho("incluido.cnf");
    std::ofstream(incluido) << "[client]\nssl-ca=" << caminho("ca.pem") << "\n";
    EXPECT_TRUE(contem(conecta("!include " + incluido + "\n"), "inclui outros arquivos"));
}

}  // namespace
