// Discovery's listening: the request goes out on every interface at once,
// and all of them are heard in one wait loop, each by its own rules. So a
// host with many interfaces lists its scanners as fast as a host with one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "transport/common/model_table.h"
#include "transport/common/transport_api.h"
#include "transport/net/reply_judging.h"

namespace velmo::net {

// One accepted answer, as it arrived.
struct HeardScanner {
    uint32_t sender = 0;  // network byte order
    ModelMatch model;
    std::string text;  // the datagram as text, for the log
    long heard_at_s = 0;
};

// What one interface heard: its accepted answers in the order they came,
// each sender once, at most max of them.
using HeardList = std::vector<HeardScanner>;

// Broadcasts a request on each interface and hears them all until each one
// is done: 900 ms without a datagram, its few seconds' bound, max answers,
// or a failure. The interfaces' addresses must differ (each socket holds
// its address and the port). Returns one list per interface, in order.
std::vector<HeardList> listen_on_interfaces(const std::vector<Subnet>& interfaces, Matcher matcher,
                                            int max);

}  // namespace velmo::net
