// Settings read from velmo.conf at every sane_init.
#pragma once

#include <sane/sane.h>

#include <cstdint>
#include <string>
#include <vector>

namespace velmo {

inline constexpr int kIdListSize = 10;
inline constexpr int kNetListSize = 10;
inline constexpr int kNetAddressSize = 128;

struct UsbId {
    uint16_t vendor = 0;
    uint16_t product = 0;
};

// A configured network address: tag "ipv4" or "defa" (no terminator), then
// the NUL-terminated address text.
struct NetListRecord {
    char tag[4] = {};
    char address[kNetAddressSize] = {};
};
static_assert(sizeof(NetListRecord) == 132);

extern uint8_t g_n_list;
extern UsbId g_id_list[kIdListSize];
extern NetListRecord g_net_iplist[kNetListSize];
extern uint8_t g_n_netlist;
extern uint64_t g_rawdata_mem_limit;
extern uint64_t g_image_mem_limit;
extern char g_model_name[513];
// Whether the options also offer the SANE standard values ("Color",
// "ADF Duplex"...) beside the system's own; "standard_values off" in
// velmo.conf turns them off.
extern bool g_standard_values;
// Scanners (IPv4 addresses, network byte order) whose status answers do not
// echo the request's tick count: "no_tick_echo ADDRESS" lines, at most
// kNetListSize. Every other scanner's status answer must echo it.
extern uint32_t g_no_tick_echo[kNetListSize];
extern uint8_t g_n_no_tick_echo;
// The silences after which the waits between two pages of a held job end,
// once a network page came whole: the drain before the connection closes
// ("drain_silence_ms", at most the whole drain of 1000 ms) and the clear of
// the next connection ("clear_silence_ms", at most its 500 ms). A byte
// within the silence, or any other page end, brings the whole wait back;
// 0, or a value at or above the whole wait, keeps the whole wait always.
extern uint64_t g_drain_silence_ms;
extern uint64_t g_clear_silence_ms;
inline constexpr uint64_t kDefaultDrainSilenceMs = 30;
inline constexpr uint64_t kDefaultClearSilenceMs = 10;

// A site default: "option NAME VALUE" in velmo.conf gives the option NAME
// the value VALUE (its text as written) at every sane_open, before the
// front end sets anything. line is the file's line, for the trace.
struct OptionDefault {
    std::string name;
    std::string value;
    int line = 0;
};
// The site defaults in file order; emptied at every reading.
extern std::vector<OptionDefault> g_option_defaults;

// Reads velmo.conf from the SANE configuration path and ends by loading the
// network plug-in: GOOD when both worked, else INVAL.
SANE_Status ReadConfigFile();

}  // namespace velmo
