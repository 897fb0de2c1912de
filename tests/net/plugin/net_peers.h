// The scanner side of the bed tests: the plug-in loaded as the backend loads
// it, and small peers that answer its datagrams and connections.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/net/plugin/net_host.h"
#include "tests/plugins/plugin_library.h"
#include "transport/common/transport_api.h"
#include "transport/common/unique_file.h"

namespace velmo::bed {

// The staged libtrvnet-ulmar.so, bound by name like the backend binds it.
struct NetPlugin {
    NetPlugin();
    ~NetPlugin();
    NetPlugin(const NetPlugin&) = delete;
    NetPlugin& operator=(const NetPlugin&) = delete;

  private:
    // Declared before the library: the plug-in is unloaded before its log
    // stream is closed.
    UniqueFile log_;

  public:
    test::PluginLibrary library;
    FindAvailableDevicesOp Find_available_devices = nullptr;
    OpenDeviceOp Open_device = nullptr;
    CloseDeviceOp Close_device = nullptr;
    CloseDeviceAfterSilenceOp Close_device_after_silence = nullptr;
    ReadOp Read = nullptr;
    WriteOp Write = nullptr;
    SetTimeoutOp set_timeout = nullptr;
    GetTimeoutOp get_timeout = nullptr;
    GetStatusFromSpecialPortOp GetStatusFromSpecialPort = nullptr;
    TryConnetToipOp TryConnetToip = nullptr;
    DbgStartOp yv_dbg_start = nullptr;

    // Everything the plug-in logged so far.
    std::string log() const;
};

uint32_t ip(const std::string& dotted);  // network byte order
std::vector<uint8_t> scanner_answer(const std::string& model, uint8_t busy = 0);

// Answers datagrams on a UDP socket from a thread of its own.
class UdpPeer {
  public:
    struct Datagram {
        std::vector<uint8_t> bytes;
        sockaddr_in from;
    };
    // Called with each datagram received; replies with sendto on the fd.
    using Handler = std::function<void(int fd, const Datagram&)>;

    UdpPeer(UniqueFd fd, Handler handler);
    ~UdpPeer();

    std::vector<Datagram> received() const;

  private:
    void serve();
    UniqueFd fd_;
    Handler handler_;
    mutable std::mutex mutex_;
    std::vector<Datagram> received_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The answer with the request's tick count echoed at bytes 8..11, as a
// scanner answers it.
std::vector<uint8_t> echoing(std::vector<uint8_t> answer, const UdpPeer::Datagram& request);

// Replies to every request with the given answer bytes (its tick count
// echoed), once or more.
UdpPeer::Handler answer_with(std::vector<uint8_t> answer, int times = 1);

void send_to(int fd, const std::vector<uint8_t>& bytes, const sockaddr_in& to);

// Accepts one TCP connection on a listening socket within a few seconds.
UniqueFd accept_one(int listener);

// Open descriptors of this process.
int open_descriptor_count();

int64_t now_ms();

}  // namespace velmo::bed
