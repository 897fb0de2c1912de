/*
 * Finds scanners by broadcast and works out the state of a single one, with the scanner traffic
 * going through the plug-in's function pointers. ask_scanner() starts with the status port; only
 * if that shows no jam, open cover or busy scanner does it open the command connection for a finer
 * answer. Addresses stay in network byte order throughout and are merely cast to the signed type
 * the plug-in takes.
 */
#include "tools/discover/scanner_query.h"

#include <ifaddrs.h>
#include <netinet/in.h>

#include <array>
#include <cstring>
#include <memory>
#include <string_view>

#include "transport/common/model_table.h"
#include "transport/common/scanner_info.h"
#include "wire/wire_format.h"

namespace velmo::discover {

namespace {

constexpr int kMaxScanners = 10;
constexpr std::size_t kNameSize = 64;
constexpr std::size_t kDatagramSize = 512;
constexpr int kStatusPortFailed = -1;

// The command connection is only asked for a status reply, so the
// plug-in's long scan time-outs (selectors 0 first read, 1 read, 2 write,
// 3 drain) would only slow a silent scanner down.
constexpr uint64_t kReadMs = 3000;
constexpr uint64_t kWriteMs = 2000;
constexpr uint64_t kDrainMs = 200;

// A discovery answer: a ScannerInfo that names a model of the family.
int scanner_answer(void* datagram) {
    const char* bytes = static_cast<const char*>(datagram);
    if (std::memcmp(bytes, "NETA", 4) != 0 ||
        static_cast<uint8_t>(bytes[info_offset::kMarker]) != kReplyMarker) {
        return 0;
    }
    const char* model = bytes + info_offset::kModelLength;
    // The name may run to the end of the datagram without a terminator, so the search for one
    // stops at byte 512.
    std::size_t limit = kDatagramSize - info_offset::kModelLength;
    return find_model(std::string_view(model, strnlen(model, limit))) ? 1 : 0;
}

// The first match wins, so a jam hides an open cover. Empty text means that none of these states
// holds and sends ask_scanner() on to command_state().
std::string udp_state(const ScannerInfo& info) {
    if (info.error_bits & kErrorJam) return "jam";
    if (info.error_bits & (kErrorCoverOpen | kErrorCoverOpenAlt)) return "cover open";
    if (info.busy == 1) return "busy";
    return "";
}

std::string command_state(const NetPluginOps& ops, uint32_t address) {
    auto device = static_cast<int32_t>(address);
    ops.set_timeout(0, kReadMs);
    ops.set_timeout(1, kReadMs);
    ops.set_timeout(2, kWriteMs);
    ops.set_timeout(3, kDrainMs);
    if (ops.open_device(device, 1) != 0) return "no connection";
    CommandPacketBytes request = encode_command_packet(CommandCode::Get_Scanner_Status, JobId{});
    std::array<uint8_t, kStatusReplySize> reply{};
    // The read is tried only after a successful write, and a reply shorter than kStatusReplySize
    // counts as none, so a partly filled buffer is not decoded.
    bool answered = ops.write(device, request.data(), static_cast<int>(request.size())) > 0 &&
                    ops.read(device, reply.data(), static_cast<int>(reply.size())) ==
                        static_cast<int>(reply.size());
    // Runs whether or not a reply came, so no return below leaves the connection open.
    ops.close_device(device, 1);
    if (!answered) return "no status reply";
    StatusReply status = decode_status_reply(reply.data());
    // The order decides what is shown when several states hold: a locked scanner that is also
    // jammed reads as locked.
    if (status.LockSwitch == 0) return "locked";
    if (status.ADFStatus == 1) return "jam";
    if (status.ADFStatus == 2) return "cover open";
    if (status.Behavior == 3) return "busy";
    if (status.Behavior == 2) return "warming up";
    return "ready";
}

}  // namespace

std::vector<FoundScanner> find_scanners(const NetPluginOps& ops) {
    std::array<int32_t, kMaxScanners> ids{};
    std::array<std::array<char, kNameSize>, kMaxScanners> name_buffers{};
    std::array<char*, kMaxScanners> names{};
    for (int i = 0; i < kMaxScanners; ++i) names[i] = name_buffers[i].data();
    int count = ops.find_available_devices(ids.data(), names.data(), scanner_answer, kMaxScanners);
    std::vector<FoundScanner> found;
    // A zero or negative count gives an empty list, and a count above 10 is cut to the ten slots
    // that exist.
    for (int i = 0; i < count && i < kMaxScanners; ++i) {
        found.push_back(
            {static_cast<uint32_t>(ids[i]), std::string(names[i], strnlen(names[i], kNameSize))});
    }
    return found;
}

std::optional<ScannerReport> ask_scanner(const NetPluginOps& ops, uint32_t address,
                                         std::string* error) {
    std::array<uint8_t, kScannerInfoSize> record{};
    int result = ops.get_status_from_special_port(static_cast<int32_t>(address), record.data());
    if (result == kStatusPortFailed) {
        *error =
            "the request could not be sent (no route to it, or UDP port 53550 is in use on this "
            "host)";
        return std::nullopt;
    }
    // The plug-in leaves the record as it was when no answer came at all.
    if (result != 0 || record[info_offset::kMarker] != kReplyMarker) {
        *error = "no answer";
        return std::nullopt;
    }
    ScannerInfo info = decode_scanner_info(record.data());
    std::string state = udp_state(info);
    if (state.empty()) state = command_state(ops, address);
    return ScannerReport{info.model, state};
}

std::string interface_for(uint32_t address) {
    ifaddrs* raw = nullptr;
    if (getifaddrs(&raw) != 0) return "";
    // Frees the list on every return below; the name is copied into a std::string because ifa_name
    // belongs to the list.
    std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> list(raw, freeifaddrs);
    std::string name;
    for (ifaddrs* entry = list.get(); entry != nullptr && name.empty(); entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET ||
            entry->ifa_netmask == nullptr) {
            continue;
        }
        uint32_t own = reinterpret_cast<sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr;
        uint32_t mask = reinterpret_cast<sockaddr_in*>(entry->ifa_netmask)->sin_addr.s_addr;
        if (((own ^ address) & mask) == 0) name = entry->ifa_name;
    }
    return name;
}

}  // namespace velmo::discover
