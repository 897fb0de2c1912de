// A transport plug-in for tests: it reports the devices an environment
// variable lists and writes every call it receives into its own log, so a
// test sees through the trace file what the backend asked of it.
//
//   <PREFIX>_DEVICES  "number=model;..."  what Find_available_devices reports
//                     (a dotted IPv4 address or a decimal number; the model
//                     may be empty)
//   <PREFIX>_STATUS   "number=model;..."  who answers GetStatusFromSpecialPort
//   <PREFIX>_WRITE    "ok": Write logs its bytes ("fake Write <hex>") and
//                     sends them all; "stalled": every Write sends nothing
//                     and returns 0; otherwise every Write fails with -1
//   <PREFIX>_READ     "N:HEX": Read logs the length asked ("fake Read <n>");
//                     the first N reads after the value was set fail, each
//                     later one delivers HEX, zero-filled to the length asked;
//                     without it every Read fails
#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "transport/common/scanner_info.h"
#include "transport/common/transport_api.h"

namespace {

constexpr const char* kLogSource = FAKE_NAME;

struct FakeDevice {
    int32_t number;
    std::string model;
};

int32_t parse_number(const std::string& text) {
    in_addr address{};
    if (text.find('.') != std::string::npos && inet_aton(text.c_str(), &address) != 0) {
        return static_cast<int32_t>(address.s_addr);
    }
    return static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 0));
}

// The value of <PREFIX><suffix>, empty when unset.
std::string setting(const char* suffix) {
    std::string variable = std::string(FAKE_ENV_PREFIX) + suffix;
    const char* value = std::getenv(variable.c_str());
    return value != nullptr ? value : "";
}

std::vector<FakeDevice> devices_of(const char* suffix) {
    std::vector<FakeDevice> result;
    std::string text = setting(suffix);
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find(';', start);
        if (end == std::string::npos) end = text.size();
        std::string entry = text.substr(start, end - start);
        std::size_t equals = entry.find('=');
        if (equals != std::string::npos) {
            result.push_back({parse_number(entry.substr(0, equals)), entry.substr(equals + 1)});
        }
        start = end + 1;
    }
    return result;
}

}  // namespace

extern "C" {

int Find_available_devices(int32_t* ids, char** names, Matcher, int max) noexcept {
    DBG_INFO("fake Find_available_devices max=%d\n", max);
    int count = 0;
    for (const FakeDevice& device : devices_of("_DEVICES")) {
        if (count == max) break;
        ids[count] = device.number;
        std::snprintf(names[count], 64, "%s", device.model.c_str());
        ++count;
    }
    return count;
}

int Open_device(int32_t device_number, int) noexcept {
    DBG_INFO("fake Open_device %d\n", device_number);
    return 0;
}

int Close_device(int32_t device_number, int) noexcept {
    DBG_INFO("fake Close_device %d\n", device_number);
    return 0;
}

int Read(int32_t, unsigned char* buffer, int length) noexcept {
    DBG_INFO("fake Read %d\n", length);
    static std::string script;
    static long reads = 0;
    std::string now = setting("_READ");
    if (now != script) {
        script = now;
        reads = 0;
    }
    std::size_t colon = script.find(':');
    if (colon == std::string::npos || reads++ < std::strtol(script.c_str(), nullptr, 10)) {
        return -1;
    }
    std::memset(buffer, 0, static_cast<std::size_t>(length));
    std::string hex = script.substr(colon + 1);
    for (std::size_t i = 0; i + 1 < hex.size() && i / 2 < static_cast<std::size_t>(length);
         i += 2) {
        buffer[i / 2] = static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return length;
}

int Write(int32_t, unsigned char* buffer, int length) noexcept {
    const std::string write = setting("_WRITE");
    if (write == "stalled") return 0;
    if (write != "ok") return -1;
    std::string hex;
    for (int i = 0; i < length; ++i) {
        char byte[3];
        std::snprintf(byte, sizeof byte, "%02x", buffer[i]);
        hex += byte;
    }
    DBG_INFO("fake Write %s\n", hex.c_str());
    return length;
}

void set_endpoint(int selector, int value) noexcept {
    DBG_INFO("fake set_endpoint %d 0x%x\n", selector, value);
}

int set_timeout(int selector, uint64_t ms) noexcept {
    DBG_INFO("fake set_timeout %d %lu\n", selector, static_cast<unsigned long>(ms));
    return 1;
}

uint64_t get_timeout(int) noexcept {
    return 1000;
}

#ifndef FAKE_OMIT_STATUS
int GetStatusFromSpecialPort(int32_t device_number, unsigned char* record) noexcept {
    DBG_INFO("fake GetStatusFromSpecialPort %d\n", device_number);
    for (const FakeDevice& device : devices_of("_STATUS")) {
        if (device.number != device_number) continue;
        velmo::ScannerInfo info;
        info.model = device.model;
        velmo::ScannerInfoBytes bytes = velmo::encode_scanner_info(info);
        std::memcpy(record, bytes.data(), bytes.size());
        return 0;
    }
    return -1;
}
#endif

#if defined(FAKE_USB) && !defined(FAKE_OMIT_TOTAL_SIZE)
void USB_SetDataTotalSize(int64_t) noexcept {}
#endif

#if defined(FAKE_NET)
int TryConnetToip(uint32_t, Matcher) noexcept {
    return 0;
}

void set_unechoed_scanners(const int32_t* device_numbers, int count) noexcept {
    for (int i = 0; i < count; ++i) DBG_INFO("fake set_unechoed_scanners %d\n", device_numbers[i]);
}
#endif

}  // extern "C"
