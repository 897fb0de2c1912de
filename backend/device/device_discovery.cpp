#include "backend/device/device_discovery.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "backend/core/backend_state.h"
#include "backend/core/log_source.h"
#include "backend/device/config_file.h"
#include "backend/device/model_text.h"
#include "backend/device/transport_binding.h"
#include "log/debug_log.h"
#include "transport/common/scanner_info.h"

namespace velmo {

// The SANE list names every device of the table and ends with a null.
static_assert(kSaneDeviceSlots == kLinkDeviceSlots + 1);

LinkLayerDevice g_link_layer_device_list[kLinkDeviceSlots] = {};
uint32_t g_dev_cnt = 0;

namespace {

constexpr const char* kLogSource = log_source::kSanei;
constexpr char kVendor[] = "ORVANE";
constexpr char kType[] = "Flatbed/ADF scanner";
constexpr std::size_t kModelBufferSize = 64;

struct Enumeration {
    int32_t ids[kLinkDeviceSlots] = {};
    char buffers[kLinkDeviceSlots][kModelBufferSize] = {};
    char* names[kLinkDeviceSlots] = {};

    Enumeration() {
        for (int i = 0; i < kLinkDeviceSlots; ++i) names[i] = buffers[i];
    }
    void clear_names() { std::memset(buffers, 0, sizeof buffers); }
};

// A plug-in's count, kept within what the caller's arrays can hold.
int clamp_count(int count, int max) {
    return count < 0 ? 0 : (count > max ? max : count);
}

// Adds one enumerated device to the tables; a device without a model name
// is skipped and takes no number.
void add_device(SANE_Device* records, uint32_t device_number, char* model, uint8_t link_type) {
    model[kModelBufferSize - 1] = '\0';
    keep_printable(model);
    if (model[0] == '\0') {
        DBG_INFO("Get model happen wrong!!\n");
        return;
    }
    uint32_t d = g_dev_cnt;
    LinkLayerDevice& device = g_link_layer_device_list[d];
    device.device_number = device_number;
    device.link_type = link_type;

    char spaced[kModelBufferSize];
    std::snprintf(spaced, sizeof spaced, "%s", model);
    for (char* c = spaced; *c != '\0'; ++c) {
        if (*c == ' ') *c = '_';
    }
    if (link_type == kLinkUsb) {
        std::snprintf(device.name, sizeof device.name, "%s%s %d", spaced, "-USB No",
                      static_cast<int>(d + 1));
    } else {
        in_addr address{};
        address.s_addr = device_number;
        char dotted[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &address, dotted, sizeof dotted);
        std::snprintf(device.name, sizeof device.name, "%s%s%s", spaced, "-IP-", dotted);
    }
    if (records != nullptr) {
        SANE_Device& record = records[d];
        record.vendor = kVendor;
        record.type = kType;
        record.model = strdup(model);
        record.name = strdup(device.name);
    }
    ++g_dev_cnt;
}

// The address text of a configured record, or null when the record is not
// of the tag or holds no address.
const char* configured_address(const NetListRecord& record, const char (&tag)[5]) {
    if (std::memcmp(record.tag, tag, sizeof record.tag) != 0) return nullptr;
    if (strnlen(record.address, sizeof record.address) == sizeof record.address) return nullptr;
    return record.address[0] != '\0' ? record.address : nullptr;
}

// The configured address as a device number: its first 15 characters (a
// dotted address at its longest) read as IPv4; false when they are none.
bool configured_device_number(const char* text, int32_t* number) {
    char head[16] = {};
    std::memcpy(head, text, strnlen(text, 15));
    in_addr address{};
    if (inet_aton(head, &address) == 0) return false;
    *number = static_cast<int32_t>(address.s_addr);
    return true;
}

bool discovered(const Enumeration& found, int count, int32_t address) {
    for (int i = 0; i < count; ++i) {
        if (found.ids[i] == address) return true;
    }
    return false;
}

// Asks the configured ipv4 scanners that the broadcast did not find, in
// record order, and appends the first that answers. The configuration may
// count more lines than there are records; only the records exist.
int probe_configured_address(Enumeration& found, int n_net, int free_places) {
    int records = g_n_netlist < kNetListSize ? g_n_netlist : kNetListSize;
    for (int k = 0; k < records; ++k) {
        const char* text = configured_address(g_net_iplist[k], "ipv4");
        if (text == nullptr) continue;
        int32_t number = 0;
        if (!configured_device_number(text, &number)) continue;
        if (discovered(found, n_net, number)) continue;
        // With every place taken the configured scanner is left out: the
        // scanners found already keep their places and names.
        if (free_places <= 0) {
            DBG_INFO("No place left for the configured scanner %.15s\n", text);
            return n_net;
        }
        ScannerInfoBytes info{};
        if (g_transport_ops[kLinkNet].LGetStatusFromSpecialPort == nullptr ||
            g_transport_ops[kLinkNet].LGetStatusFromSpecialPort(number, info.data()) != 0) {
            continue;
        }
        found.ids[n_net] = number;
        std::memcpy(found.names[n_net], info.data() + info_offset::kModelName,
                    info_offset::kModelNameSize);
        return n_net + 1;
    }
    return n_net;
}

// The device-table record a SANE record names: the sort moves SANE records
// only, so the two tables are matched by name.
const LinkLayerDevice* device_named(const char* name) {
    for (uint32_t i = 0; i < g_dev_cnt; ++i) {
        if (std::strcmp(g_link_layer_device_list[i].name, name) == 0)
            return &g_link_layer_device_list[i];
    }
    return nullptr;
}

bool is_usb(const SANE_Device& record) {
    const LinkLayerDevice* device = device_named(record.name);
    return device != nullptr && device->link_type == kLinkUsb;
}

// Whether the record is the network scanner at the configured address: the
// addresses compared as numbers, so 10.0.0.1 is not 10.0.0.12 and no model
// text can pose as an address.
bool is_network_scanner_at(const SANE_Device& record, int32_t number) {
    const LinkLayerDevice* device = device_named(record.name);
    return device != nullptr && device->link_type == kLinkNet &&
           device->device_number == static_cast<uint32_t>(number);
}

// The configured record's address as a device number, when it has the tag
// and a readable address.
bool configured_number(const NetListRecord& record, const char (&tag)[5], int32_t* number) {
    const char* text = configured_address(record, tag);
    return text != nullptr && configured_device_number(text, number);
}

void swap_records(SANE_Device* records, uint32_t a, uint32_t b) {
    SANE_Device held = records[a];
    records[a] = records[b];
    records[b] = held;
}

}  // namespace

void release_sane_device_records(SANE_Device* records) {
    for (int i = 0; i < kLinkDeviceSlots; ++i) {
        std::free(const_cast<char*>(records[i].name));
        std::free(const_cast<char*>(records[i].model));
        records[i] = SANE_Device{};
    }
}

int attach_devices(SANE_Device* records, int) {
    DBG_INFO("Run into attach_devices\n");
    g_dev_cnt = 0;
    for (LinkLayerDevice& device : g_link_layer_device_list) device = LinkLayerDevice{};
    // The records of an earlier enumeration are replaced; their strings go.
    if (records != nullptr) release_sane_device_records(records);

    Enumeration found;
    int n_usb = 0;
    if (g_transport_ops[kLinkUsb].LFind_available_devices != nullptr) {
        n_usb = clamp_count(g_transport_ops[kLinkUsb].LFind_available_devices(
                                found.ids, found.names, IsMatch[kLinkUsb], kLinkDeviceSlots),
                            kLinkDeviceSlots);
    }
    for (int i = 0; i < n_usb; ++i) {
        add_device(records, static_cast<uint32_t>(found.ids[i]), found.names[i], kLinkUsb);
    }

    found.clear_names();
    int room = kLinkDeviceSlots - n_usb;
    int n_net = 0;
    if (g_transport_ops[kLinkNet].LFind_available_devices != nullptr && room > 0) {
        n_net = clamp_count(g_transport_ops[kLinkNet].LFind_available_devices(
                                found.ids, found.names, IsMatch[kLinkNet], room),
                            room);
    }
    n_net = probe_configured_address(found, n_net, room - n_net);
    for (int i = 0; i < n_net; ++i) {
        add_device(records, static_cast<uint32_t>(found.ids[i]), found.names[i], kLinkNet);
    }

    if (n_usb + n_net >= kLinkDeviceSlots) {
        DBG_WARN("Device list full: %d devices, further scanners are left out\n", kLinkDeviceSlots);
    }
    DBG_INFO("Return after find_available_devices(return %d)\n", static_cast<int>(g_dev_cnt));
    ReSortDevice(records);
    DBG_INFO("Exit attach_devices\n");
    return static_cast<int>(g_dev_cnt);
}

int ReSortDevice(SANE_Device* records) {
    if (records == nullptr) {
        DBG_INFO("ReSortDevice, but list does not exist!\n");
        return 0;
    }
    // Enumeration put the USB scanners first.
    uint32_t u = 0;
    for (uint32_t k = 0; k < g_dev_cnt; ++k) {
        if (is_usb(records[k])) ++u;
    }
    int32_t number = 0;
    if (configured_number(g_net_iplist[0], "ipv4", &number)) {
        for (uint32_t k = u; k < g_dev_cnt; ++k) {
            if (is_network_scanner_at(records[k], number)) {
                swap_records(records, u++, k);
                break;
            }
        }
    }
    if (configured_number(g_net_iplist[1], "defa", &number)) {
        for (uint32_t k = u; k < g_dev_cnt; ++k) {
            if (is_network_scanner_at(records[k], number)) swap_records(records, u++, k);
        }
    }
    return 1;
}

}  // namespace velmo
