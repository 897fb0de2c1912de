#include "tests/net/plugin/net_peers.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>
#include <string_view>

#include "transport/common/model_table.h"
#include "transport/common/scanner_info.h"

namespace velmo::bed {

namespace {

template <typename Op>
void bind_op(void* library, const char* name, Op* op) {
    *op = reinterpret_cast<Op>(dlsym(library, name));
    EXPECT_NE(*op, nullptr) << name;
}

}  // namespace

NetPlugin::NetPlugin() {
    const std::string path = std::string(VELMO_STAGE_DIR) + "/usr/lib/orvane_yv/libtrvnet-ulmar.so";
    library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        ADD_FAILURE() << dlerror();
        return;
    }
    bind_op(library, "Find_available_devices", &Find_available_devices);
    bind_op(library, "Open_device", &Open_device);
    bind_op(library, "Close_device", &Close_device);
    bind_op(library, "Read", &Read);
    bind_op(library, "Write", &Write);
    bind_op(library, "set_timeout", &set_timeout);
    bind_op(library, "get_timeout", &get_timeout);
    bind_op(library, "GetStatusFromSpecialPort", &GetStatusFromSpecialPort);
    bind_op(library, "TryConnetToip", &TryConnetToip);
    bind_op(library, "yv_dbg_start", &yv_dbg_start);
    EXPECT_NE(dlsym(library, "Nonb_Connect"), nullptr);
    log_ = std::tmpfile();
    if (yv_dbg_start != nullptr) yv_dbg_start(log_, log_, log_);
}

NetPlugin::~NetPlugin() {
    if (library != nullptr) dlclose(library);
    if (log_ != nullptr) std::fclose(log_);
}

std::string NetPlugin::log() const {
    std::string text;
    std::fflush(log_);
    std::rewind(log_);
    for (int c; (c = std::fgetc(log_)) != EOF;) text.push_back(static_cast<char>(c));
    return text;
}

int backend_like_matcher(void* reply) {
    const char* text = static_cast<const char*>(reply);
    if (text == nullptr) return 0;
    bool neta = std::strstr(text, "NETA") != nullptr;
    bool marker = static_cast<uint8_t>(text[4]) == kReplyMarker;
    return neta && marker && find_model(std::string_view(text + 15)) ? 1 : 0;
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
    stop_ = true;
    thread_.join();
}

void UdpPeer::serve() {
    while (!stop_) {
        pollfd entry{fd_.get(), POLLIN, 0};
        if (::poll(&entry, 1, 20) <= 0) continue;
        Datagram d{std::vector<uint8_t>(2048), {}};
        socklen_t length = sizeof d.from;
        ssize_t got = ::recvfrom(fd_.get(), d.bytes.data(), d.bytes.size(), MSG_DONTWAIT,
                                 reinterpret_cast<sockaddr*>(&d.from), &length);
        if (got < 0) continue;
        d.bytes.resize(static_cast<std::size_t>(got));
        {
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

UdpPeer::Handler answer_with(std::vector<uint8_t> answer, int times) {
    return [answer, times](int fd, const UdpPeer::Datagram& d) {
        for (int i = 0; i < times; ++i) send_to(fd, answer, d.from);
    };
}

UniqueFd accept_one(int listener) {
    pollfd entry{listener, POLLIN, 0};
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
    return count - 1;  // the directory's own descriptor
}

int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace velmo::bed
