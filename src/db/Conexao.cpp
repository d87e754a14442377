#include "db/Conexao.h"

#include <errmsg.h>
#include <mysql.h>
#include <mysqld_error.h>

#include <chrono>
#include <condition_variable>
#include <optional>
#include <thread>

#include "comum/Nomes.h"
#include "comum/Texto.h"
#include "db/ArquivoSenha.h"
#include "db/Politica.h"
#include "db/interno/ErroDoServidor.h"
#include "sistema/Rede.h"

namespace db {

namespace {
// Every login method of the client library that never sends the password itself.
const char* const kLoginsSemTextoClaro =
    "mysql_native_password,mysql_old_password,client_ed25519,caching_sha2_password,"
    "sha256_password,auth_gssapi_client,parsec";
}  // namespace

ErrorKind kindOf(const Error& e) {
    switch (e.numero()) {
        case ER_ACCESS_DENIED_ERROR:
        case ER_ACCESS_DENIED_NO_PASSWORD_ERROR:
            return ErrorKind::AccessDenied;
        case ER_BAD_DB_ERROR:
            return ErrorKind::UnknownDatabase;
        case ER_DBACCESS_DENIED_ERROR:
            return ErrorKind::DatabaseAccessDenied;
        case CR_CONNECTION_ERROR:
        case CR_CONN_HOST_ERROR:
        case CR_UNKNOWN_HOST:
        case CR_SERVER_LOST:
        case CR_SERVER_GONE_ERROR:
            return ErrorKind::Unreachable;
        case CR_SSL_CONNECTION_ERROR:
            return ErrorKind::Tls;
        default:
            return ErrorKind::Other;
    }
}

void Connection::Closer::operator()(st_mysql* m) const {
    // mysql_close() leaves a server-public-key read from the option file
    // allocated; setting it empty frees it.
    mysql_optionsv(m, MYSQL_SERVER_PUBLIC_KEY, nullptr);
    mysql_close(m);
}

Connection::Connection() = default;

Connection::~Connection() {
    if (owner_ != nullptr) {
        std::lock_guard<std::mutex> lock(owner_->companionsMutex_);
        std::erase(owner_->companions_, this);
    }
}

std::unique_ptr<Connection> Connection::sameSettings() const {
    auto c = std::make_unique<Connection>();
    c->host_ = host_;
    c->database_ = database_;
    c->password_ = password_;
    c->user_ = user_;
    c->optionFile_ = optionFile_;
    c->port_ = port_;
    c->compress_ = compress_;
    return c;
}

std::unique_ptr<Connection> Connection::companion() {
    constexpr unsigned kEsperaDoCompanheiro = 2;
    auto c = sameSettings();
    c->owner_ = this;
    c->connectWait_ = kEsperaDoCompanheiro;
    std::lock_guard<std::mutex> lock(companionsMutex_);
    c->stop_ = stop_.load();
    companions_.push_back(c.get());
    return c;
}

namespace {
// A connect waits this long for the server unless the option file says otherwise.
constexpr unsigned kEsperaDoConnect = 10;
constexpr unsigned kPortaPadrao = 3306;
// The library's kind of a TCP connection (PVIO_TYPE_SOCKET of its ma_pvio.h).
constexpr int kPvioTcp = 1;
}  // namespace

namespace {
// Whether the library took an option; a refused one would silently leave a
// protection off.
void exige(int resultado, const char* opcao) {
    if (resultado != 0) {
        throw Error(std::string("A biblioteca do MySQL recusou a opção ") + opcao);
    }
}

// The library reads any compress line as on, compress=0 too, and has no
// option to turn compression off again. So the file is read here, by the
// library, before the connect (a protocol it does not know here stops it
// before any socket, as in LeOpcoes), and what it read is kept for the
// connect without a second reading; then compression is turned off.
void leArquivoSemCompressao(MYSQL* m) {
    unsigned protocolo = MYSQL_PROTOCOL_MEMORY;
    exige(mysql_optionsv(m, MYSQL_OPT_PROTOCOL, &protocolo), "protocol");
    (void)mysql_real_connect(m, "127.0.0.1", "", "", nullptr, 1, nullptr, CLIENT_REMEMBER_OPTIONS);
    unsigned lido = MYSQL_PROTOCOL_MEMORY;
    mysql_get_optionv(m, MYSQL_OPT_PROTOCOL, &lido);
    if (lido == MYSQL_PROTOCOL_MEMORY) {
        unsigned padrao = MYSQL_PROTOCOL_DEFAULT;
        exige(mysql_optionsv(m, MYSQL_OPT_PROTOCOL, &padrao), "protocol");
    }
    exige(mysql_optionsv(m, MYSQL_READ_DEFAULT_FILE, nullptr), "read-default-file");
    exige(mysql_optionsv(m, MYSQL_READ_DEFAULT_GROUP, nullptr), "read-default-group");
    m->options.compress = 0;
    m->options.client_flag &= ~static_cast<unsigned long>(CLIENT_COMPRESS);
}
}  // namespace

// One connect, shared with the thread that makes it. The library's own waits
// follow the option file (connect-timeout=0 waits for ever); the caller waits
// here instead, and stops waiting when a stop or an abandon asks it to: the
// thread then closes what it made on its own.
struct Connection::Tentativa {
    std::mutex mutex;
    std::condition_variable fim;
    bool terminou = false;
    bool desiste = false;
    bool largada = false;
    bool ok = false;
    std::unique_ptr<st_mysql, Closer> mysql;
    std::unique_ptr<ArquivoSenha> senha;
    std::string host, user, password, database;
    unsigned port = 0;

    void Desiste() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            desiste = true;
        }
        fim.notify_all();
    }
};

void Connection::connect() {
    disconnect();
    if (stop_) {
        throw Stopped("Query execution was interrupted");
    }
    // The library reads a host holding ';', '=', "://" or ',' as its own
    // options, a plugin to load or a list of servers: refused before anything
    // is read or sent.
    std::string host;
    if (!host_.empty()) {
        const std::optional<std::string> servidor = comum::nomes::Servidor(host_);
        if (!servidor) {
            throw Error("O servidor " + comum::nomes::Visivel(host_) +
                        " não é um nome de máquina nem um endereço IP: nada foi enviado a ele");
        }
        host = *servidor;
    }
    if (!database_.empty() && !comum::nomes::Banco(database_)) {
        throw Error("O banco de dados " + comum::nomes::Visivel(database_) +
                    " não é um nome de banco (letras, algarismos, _ e $): nada foi enviado ao "
                    "servidor");
    }
    // The file holds the database password: checked before anything is sent,
    // and kept open until the library has read it.
    std::unique_ptr<ArquivoSenha> senha;
    if (!optionFile_.empty()) {
        senha = ArquivoSenha::Abre(optionFile_);
    }
    // What the library read in the file decides, never a reading of our own.
    const OpcoesLidas lidas = senha ? LeOpcoes(senha->Caminho()) : OpcoesLidas{};
    const PoliticaTls tls = DecideTls(lidas);
    // A compress line the library took: its value, which only the checked
    // text tells, decides over the caller's choice.
    fileCompression_ = lidas.comprime ? (senha->Compressao() == 0 ? 0 : 1) : -1;
    const bool comprime = fileCompression_ >= 0 ? fileCompression_ == 1 : compress_;

    std::unique_ptr<st_mysql, Closer> m(mysql_init(nullptr));
    if (!m) {
        throw Error("Out of memory");
    }
    // Set before the file is read: the file's own values replace the
    // defaults (connect-timeout, user, port, read-timeout) and the short
    // waits, which the wait below bounds whatever the file says.
    unsigned espera = kEsperaDoConnect;
    unsigned porta = kPortaPadrao;
    unsigned leitura = senha ? senha->TempoDeLeitura() : 0;
    const unsigned curta = shortWait_;
    const unsigned limite = connectWait_;
    // TLS whenever the server offers it; required, and refused before the
    // login when the server's certificate does not verify, as the file asks.
    my_bool sim = 1;
    my_bool verifica = tls.verificada ? 1 : 0;
    // One row an option, in the order they are set. A required one refused
    // by the library would silently leave a protection off.
    struct Opcao {
        mysql_option chave;
        const void* valor;
        bool exigida;
        const char* nome;
    };
    std::vector<Opcao> opcoes{
        // latin1 in the handshake; nothing is sent after connecting.
        {MYSQL_SET_CHARSET_NAME, "latin1", true, "charset"},
        {MYSQL_OPT_CONNECT_TIMEOUT, &espera, false, "connect-timeout"},
        {MARIADB_OPT_USER, "root", false, "user"},
        {MARIADB_OPT_PORT, &porta, false, "port"},
    };
    if (leitura > 0) {
        opcoes.push_back({MYSQL_OPT_READ_TIMEOUT, &leitura, false, "read-timeout"});
    }
    if (limite != 0) {
        opcoes.push_back({MYSQL_OPT_CONNECT_TIMEOUT, &limite, false, "connect-timeout"});
    }
    if (curta != 0) {
        opcoes.push_back({MYSQL_OPT_CONNECT_TIMEOUT, &curta, false, "connect-timeout"});
        opcoes.push_back({MYSQL_OPT_READ_TIMEOUT, &curta, false, "read-timeout"});
        opcoes.push_back({MYSQL_OPT_WRITE_TIMEOUT, &curta, false, "write-timeout"});
    }
    opcoes.push_back({MYSQL_OPT_SSL_ENFORCE, &sim, true, "ssl-enforce"});
    opcoes.push_back({MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &verifica, true, "ssl-verify-server-cert"});
    if (!tls.verificada) {
        // Not surely talking to our server: no login method that sends the
        // password as typed (mysql_clear_password, dialog).
        opcoes.push_back(
            {MARIADB_OPT_RESTRICTED_AUTH, kLoginsSemTextoClaro, true, "restricted-auth"});
    }
    if (comprime) {
        opcoes.push_back({MYSQL_OPT_COMPRESS, nullptr, true, "compress"});
    }
    if (senha) {
        opcoes.push_back(
            {MYSQL_READ_DEFAULT_FILE, senha->Caminho().c_str(), true, "read-default-file"});
        opcoes.push_back({MYSQL_READ_DEFAULT_GROUP, "client", true, "read-default-group"});
    }
    for (const Opcao& o : opcoes) {
        const int resultado = mysql_optionsv(m.get(), o.chave, o.valor);
        if (o.exigida) {
            exige(resultado, o.nome);
        }
    }
    // The file's compress line turns compression on whatever its value: the
    // file read now, and the flag cleared when the choice is off.
    if (senha && lidas.comprime && !comprime) {
        leArquivoSemCompressao(m.get());
    }

    auto t = std::make_shared<Tentativa>();
    t->mysql = std::move(m);
    t->senha = std::move(senha);
    t->host = host;
    t->user = user_;
    t->password = password_;
    t->database = database_;
    t->port = port_;
    {
        std::lock_guard<std::mutex> lock(handleMutex_);
        // stop() sets the flag before it looks for an attempt to give up.
        if (stop_) {
            throw Stopped("Query execution was interrupted");
        }
        tentativa_ = t;
    }
    std::thread([t] {
        auto orNull = [](const std::string& s) { return s.empty() ? nullptr : s.c_str(); };
        // An empty password leaves the option file's password, if any, in
        // force; so do an empty user, host and port for the file's own.
        const bool ok = mysql_real_connect(t->mysql.get(), orNull(t->host), orNull(t->user),
                                           orNull(t->password), orNull(t->database), t->port,
                                           nullptr, 0) != nullptr;
        std::unique_ptr<st_mysql, Closer> sobra;
        std::unique_ptr<ArquivoSenha> senhaLida;
        {
            std::lock_guard<std::mutex> lock(t->mutex);
            t->ok = ok;
            t->terminou = true;
            if (t->largada) {
                sobra = std::move(t->mysql);
            }
            senhaLida = std::move(t->senha);
        }
        t->fim.notify_all();
    }).detach();

    bool terminou = false;
    {
        std::unique_lock<std::mutex> lock(t->mutex);
        const auto pronto = [&t] { return t->terminou || t->desiste; };
        if (const unsigned bound = shortWait_ != 0 ? shortWait_ : connectWait_; bound != 0) {
            // A short connection's bound, whatever the file says.
            t->fim.wait_for(lock, std::chrono::seconds(bound) + std::chrono::milliseconds(500),
                            pronto);
        } else {
            t->fim.wait(lock, pronto);
        }
        terminou = t->terminou;
        t->largada = !terminou;
        if (terminou) {
            m = std::move(t->mysql);
        }
    }
    {
        std::lock_guard<std::mutex> lock(handleMutex_);
        tentativa_.reset();
    }
    if (!terminou) {
        if (stop_) {
            throw Stopped("Query execution was interrupted");
        }
        throw Error("Can't connect to MySQL server: no answer (the attempt was abandoned)",
                    CR_CONN_HOST_ERROR);
    }
    if (!t->ok) {
        throw erroDoConnect(m.get());
    }
    if (tls.exigida && mysql_get_ssl_cipher(m.get()) == nullptr) {
        throw Error("A conexão com o servidor não é cifrada, e o arquivo de senha " + optionFile_ +
                    " pede TLS");
    }
    int tipo = -1;
    if (mariadb_get_infov(m.get(), MARIADB_CONNECTION_PVIO_TYPE, &tipo) == 0 && tipo == kPvioTcp) {
        my_socket socket{};
        if (mariadb_get_infov(m.get(), MARIADB_CONNECTION_SOCKET, &socket) == 0) {
            sistema::MantemViva(static_cast<std::intptr_t>(socket));
        }
    }
    threadId_ = mysql_thread_id(m.get());
    const MYSQL* feita = m.get();
    compressed_ = feita->net.compress != 0;
    {
        std::lock_guard<std::mutex> lock(handleMutex_);
        mysql_ = std::move(m);
    }
    abandoned_ = false;
    connected_ = true;
}

void Connection::disconnect() {
    threadId_ = 0;
    compressed_ = false;
    std::unique_ptr<st_mysql, Closer> antigo;
    {
        std::lock_guard<std::mutex> lock(handleMutex_);
        antigo = std::move(mysql_);
    }
    antigo.reset();
    connected_ = false;
}

void Connection::abandon() {
    abandonThis();
    std::lock_guard<std::mutex> lock(companionsMutex_);
    for (Connection* c : companions_) {
        c->abandonThis();
    }
}

void Connection::giveUp() {
    refuseAll();
    abandon();
}

void Connection::abandonThis() {
    std::lock_guard<std::mutex> lock(handleMutex_);
    if (tentativa_) {
        tentativa_->Desiste();
    }
    if (mysql_) {
        abandoned_ = true;
        mariadb_cancel(mysql_.get());
    }
}

void Connection::ensureAlive() {
    if (connected_ && !abandoned_) {
        if (mysql_ping(mysql_.get()) == 0) {
            return;
        }
    }
    connect();
}

std::unique_ptr<Connection> Connection::second() const {
    constexpr unsigned kEsperaCurta = 2;
    auto c = sameSettings();
    c->shortWait_ = kEsperaCurta;
    c->compress_ = false;
    return c;
}

bool Connection::serverAnswers() const {
    try {
        auto c = second();
        c->connect();
        return mysql_ping(c->mysql_.get()) == 0;
    } catch (const Error&) {
        return false;
    }
}

std::vector<unsigned long> Connection::refuseAll() {
    std::vector<unsigned long> ids;
    const auto recusa = [&ids](Connection& c) {
        c.stop_ = true;
        {
            // A connect under way is given up at once.
            std::lock_guard<std::mutex> lock(c.handleMutex_);
            if (c.tentativa_) {
                c.tentativa_->Desiste();
            }
        }
        const unsigned long id = c.threadId_;
        if (id != 0 && !c.abandoned_) {
            ids.push_back(id);
        }
    };
    std::lock_guard<std::mutex> lock(companionsMutex_);
    recusa(*this);
    for (Connection* c : companions_) {
        recusa(*c);
    }
    return ids;
}

void Connection::stop() {
    // Every session refuses further work before any is killed, and all are
    // killed over one short connection.
    const std::vector<unsigned long> ids = refuseAll();
    if (ids.empty()) {
        return;
    }
    auto killer = second();
    killer->connect();
    for (const unsigned long id : ids) {
        const std::string kill = "KILL QUERY " + std::to_string(id);
        // An id whose session has ended already: nothing left to stop.
        if (mysql_real_query(killer->mysql_.get(), kill.data(), kill.size()) != 0 &&
            mysql_errno(killer->mysql_.get()) != ER_NO_SUCH_THREAD) {
            throw erroDe(killer->mysql_.get());
        }
    }
}

std::string Connection::cipher() const {
    std::lock_guard<std::mutex> lock(handleMutex_);
    const char* nome = mysql_ ? mysql_get_ssl_cipher(mysql_.get()) : nullptr;
    return nome != nullptr ? nome : "";
}

st_mysql* Connection::handle() {
    if (stop_) {
        throw Stopped("Query execution was interrupted");
    }
    // An abandoned connection is never used again.
    if (!connected_ || abandoned_) {
        connect();
    }
    return mysql_.get();
}

}  // namespace db
