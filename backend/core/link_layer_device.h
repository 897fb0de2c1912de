#pragma once

#include <cstdint>

namespace velmo {

inline constexpr int kLinkUsb = 0;
inline constexpr int kLinkNet = 1;

// One scanner as the transports know it: the device number every transport
// call takes, the SANE name it is opened by, and which plug-in serves it.
struct LinkLayerDevice {
    uint32_t device_number = 0;  // USB address, or IPv4 address in network byte order
    char name[100] = {};
    uint8_t link_type = 0;  // kLinkUsb or kLinkNet
};

}  // namespace velmo
