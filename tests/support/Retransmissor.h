// A TCP relay of the test's own in front of the test server: forwards every
// connection until told to go silent, and then holds all traffic (new
// connections too) as a dead network or a stopped server would, until told
// to forward again.
#pragma once

#include <atomic>
#include <string>
#include <thread>

class Retransmissor {
  public:
    // Listens on endereco:escuta (0: a free port) and forwards to destino:porta.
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

  private:
    void roda();

    std::string marca_;
    std::string destino_;
    unsigned portaDestino_;
    int escuta_ = -1;
    unsigned porta_ = 0;
    std::atomic<bool> silencioso_ = false;
    std::atomic<bool> fim_ = false;
    std::thread thread_;
};
