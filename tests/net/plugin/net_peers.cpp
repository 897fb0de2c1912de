/*
 * Loads the staged plug-in and plays the scanner's side of its UDP and TCP exchanges. A UdpPeer
 * starts its own thread on construction, which records each datagram and then hands it to the
 * handler, usually one that sends a prepared answer back to the sender. The test thread reads the
 * record through received(), under the mutex the serving thread takes to append. The remaining
 * functions build answers, accept a connection, count descriptors and measure time.
 */
#include "tests/net/plugin/net_peers.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "transport/common/scanner_info.h"

namespace velmo::bed {

NetPlugin::NetPlugin()
    : library(std::string(VELMO_STAGE_DIR) + "/usr/lib/orvane_yv/libtrvnet-ulmar.so") {
    if (!library.loaded()) {
        ADD_FAILURE() << library.error();
        return;
    }
    // Generic over op because each entry point has its own pointer type; a missing symbol fails
    // the test but the remaining ones are still bound.
    auto bind = [this](auto& op, const char* name) {
        library.bind(op, name);
        EXPECT_NE(op, nullptr) << name;
    };
    bind(Find_available_devices, "Find_available_devices");
    bind(Open_device, "Open_device");
    bind(Close_device, "Close_device");
    bind(Close_device_after_silence, "Close_device_after_silence");
    bind(Read, "Read");
    bind(Write, "Write");
    bind(set_timeout, "set_timeout");
    bind(get_timeout, "get_timeout");
    bind(GetStatusFromSpecialPort, "GetStatusFromSpecialPort");
    bind(TryConnetToip, "TryConnetToip");
    bind(yv_dbg_start, "yv_dbg_start");
    // Only its presence is checked; the pointer is not kept.
    EXPECT_NE(library.bind<void*>("Nonb_Connect"), nullptr);
    log_.reset(std::tmpfile());
    if (yv_dbg_start != nullptr) yv_dbg_start(log_.get(), log_.get(), log_.get());
}

NetPlugin::~NetPlugin() = default;

std::string NetPlugin::log() const {
    std::string text;
    // Reading to the end leaves the stream positioned there, so what the plug-in logs next is
    // appended and a later call returns the whole text again.
    std::fflush(log_.get());
    std::rewind(log_.get());
    for (int c; (c = std::fgetc(log_.get())) != EOF;) text.push_back(static_cast<char>(c));
    return text;
}

uint32_t ip(const std::string& dotted) {
    return inet_addr(dotted.c_str());
}

std::vector<uint8_t> scanner_answer(const std::string& model, uint8_t busy) {
    ScannerInfo info;
    info.model = model;
    info.busy = busy;
    info.source_bits = kSourceAdf;
    auto record = encode_scanner_info(info);
    return {record.begin(), record.end()};
}

UdpPeer::UdpPeer(UniqueFd fd, Handler handler)
    : fd_(std::move(fd)), handler_(std::move(handler)), thread_([this] { serve(); }) {}

UdpPeer::~UdpPeer() {
    // The join must finish before the members go, since serve() uses them; it waits out a running
    // handler.
    stop_ = true;
    thread_.join();
}

void UdpPeer::serve() {
    while (!stop_) {
        pollfd entry{fd_.get(), POLLIN, 0};
        // The 20 ms limit lets the loop notice stop_ when no datagram comes.
        if (::poll(&entry, 1, 20) <= 0) continue;
        Datagram d{std::vector<uint8_t>(2048), {}};
        socklen_t length = sizeof d.from;
        ssize_t got = ::recvfrom(fd_.get(), d.bytes.data(), d.bytes.size(), MSG_DONTWAIT,
                                 reinterpret_cast<sockaddr*>(&d.from), &length);
        if (got < 0) continue;
        d.bytes.resize(static_cast<std::size_t>(got));
        {
            // Recorded before the handler runs, so a request is in received() by the time its
            // reply arrives. The lock ends here so a slow handler does not block received().
            std::lock_guard lock(mutex_);
            received_.push_back(d);
        }
        if (handler_) handler_(fd_.get(), d);
    }
}

std::vector<UdpPeer::Datagram> UdpPeer::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

void send_to(int fd, const std::vector<uint8_t>& bytes, const sockaddr_in& to) {
    ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

std::vector<uint8_t> echoing(std::vector<uint8_t> answer, const UdpPeer::Datagram& request) {
    // An 8-byte probe has no tick count, so the answer then keeps its own bytes 8..11.
    if (request.bytes.size() >= 12 && answer.size() >= 12)
        std::copy(request.bytes.begin() + 8, request.bytes.begin() + 12, answer.begin() + 8);
    return answer;
}

UdpPeer::Handler answer_with(std::vector<uint8_t> answer, int times) {
    return [answer, times](int fd, const UdpPeer::Datagram& d) {
        for (int i = 0; i < times; ++i) send_to(fd, echoing(answer, d), d.from);
    };
}

UniqueFd accept_one(int listener) {
    pollfd entry{listener, POLLIN, 0};
    // A time-out yields an empty descriptor instead of blocking the test.
    if (::poll(&entry, 1, 5000) != 1) return {};
    return UniqueFd(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
}

int open_descriptor_count() {
    int count = 0;
    DIR* dir = opendir("/proc/self/fd");
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.') ++count;
    }
    closedir(dir);
    // With 0, 1 and 2 open, opendir adds a fourth entry: 4 - 1 = 3.
    return count - 1;  // the directory's own descriptor
}

int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace velmo::bed
