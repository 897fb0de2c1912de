// The network face of a virtual scanner: NetaRequests on a UDP socket
// (broadcast or unicast, answered unicast to the sender's address and port)
// and the command protocol on TCP, one session per connection, all in one
// poll loop so that nothing in the core is ever called from two threads.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/virtual-scanner/core/session.h"
#include "transport/common/unique_fd.h"

namespace velmo::vscan {

class NetServer {
  public:
    explicit NetServer(VirtualScanner& scanner) : scanner_(scanner) {}

    // Binds UDP and TCP to (address, port); the error text says what failed.
    std::optional<std::string> listen(const std::string& address, uint16_t port);

    // Serves until stop becomes non-zero (set by a signal handler; the
    // signals blocked outside wait_mask are unblocked only while the loop waits) or
    // the deadline passes.
    void run(const volatile std::sig_atomic_t& stop, const sigset_t& wait_mask,
             std::optional<std::chrono::steady_clock::time_point> deadline);

  private:
    struct Connection {
        UniqueFd fd;
        std::unique_ptr<Session> session;
        std::vector<uint8_t>
            out;  // bytes taken from the session: out_sent..out_length not sent yet
        std::size_t out_length = 0;
        std::size_t out_sent = 0;
        bool closed = false;
    };

    void answer_datagram();
    void accept_connection();
    void receive(Connection& c);
    void transmit(Connection& c);
    bool wants_output(Connection& c, Clock::time_point now);

    VirtualScanner& scanner_;
    UniqueFd udp_, listener_;
    std::list<Connection> connections_;
};

}  // namespace velmo::vscan
