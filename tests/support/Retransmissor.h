// A TCP relay of the test's own in front of the test server: forwards every
// connection until told to go silent, and then holds all traffic (new
// connections too) as a dead network or a stopped server would, until told
// to forward again.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class Retransmissor {
  public:
    // Listens on endereco:escuta (0: a free port; an IPv6 address too) and
    // forwards to destino:porta (IPv4).
    Retransmissor(const std::string& endereco, unsigned escuta, const std::string& destino,
                  unsigned porta);
    ~Retransmissor();
    Retransmissor(const Retransmissor&) = delete;
    Retransmissor& operator=(const Retransmissor&) = delete;

    unsigned porta() const { return porta_; }
    void silencia() { silencioso_ = true; }
    void retoma() { silencioso_ = false; }
    bool silencioso() const { return silencioso_; }
    // Goes silent once, when a client sends these bytes (a statement's text),
    // before they reach the server. Set before the clients connect.
    void silenciaAoVer(std::string marca) { marca_ = std::move(marca); }
    // Once, when a client sends these bytes: forwards the first `bytes`
    // bytes of the server's answer, then resets both connections, as a
    // dropped network or a restarted server would. Set before the clients
    // connect.
    void cortaAoVer(std::string marca, std::size_t bytes) {
        marcaDoCorte_ = std::move(marca);
        corte_ = bytes;
    }
    // Once, when a client sends these bytes: the whole answer goes through,
    // and both connections are reset when the client sends anything more.
    void cortaDepoisDaResposta(std::string marca) { marcaDoCorteSeguinte_ = std::move(marca); }
    // Keeps what the server answers after a client sends these bytes, up to
    // the client's next packet (a whole result, for a control run).
    void gravaAoVer(std::string marca) { marcaDaGravacao_ = std::move(marca); }
    std::string gravado() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return gravado_;
    }
    // Every time a client sends these bytes, the server gets `por` instead (the
    // same length, so the packet stays whole): a statement the server refuses
    // while everything else goes through. Set before the clients connect.
    void trocaAoVer(std::string de, std::string por) {
        troca_ = std::move(de);
        trocaPor_ = std::move(por);
    }
    // Whether a cut set by cortaAoVer happened.
    bool cortou() const { return cortou_; }
    // The connections accepted so far.
    int aceitas() const { return aceitas_; }
    // From the n-th connection on (1 the first), each is accepted and held:
    // nothing forwarded, no greeting, as a server that never answers. Set
    // before the clients connect.
    void seguraDesde(int n) { seguraDe_ = n; }

  private:
    void roda();

    std::string marca_;
    std::string marcaDoCorte_;
    std::size_t corte_ = 0;
    std::string marcaDoCorteSeguinte_;
    std::string marcaDaGravacao_;
    std::string troca_;
    std::string trocaPor_;
    mutable std::mutex mutex_;
    std::string gravado_;
    std::atomic<bool> cortou_ = false;
    std::atomic<int> aceitas_ = 0;
    std::atomic<int> seguraDe_ = 0;
    std::vector<int> segurados_;
    std::string destino_;
    unsigned portaDestino_;
    int escuta_ = -1;
    unsigned porta_ = 0;
    std::atomic<bool> silencioso_ = false;
    std::atomic<bool> fim_ = false;
    std::thread thread_;
};

// The test server on the client library's default port, as a program without
// a password file reaches it: the server's own address when it listens on 3306,
// else a relay on the program's fifth own address, port 3306, kept in `rede`. Empty when 3306 is
// taken on every address (another server on the machine).
std::string NaPortaPadrao(std::unique_ptr<Retransmissor>& rede);
