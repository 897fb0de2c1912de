#include "backend/device/config_grammar.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "backend/core/log_source.h"
#include "backend/device/config_file.h"
#include "log/debug_log.h"

namespace velmo {

uint8_t g_n_list = 0;
UsbId g_id_list[kIdListSize] = {};
NetListRecord g_net_iplist[kNetListSize] = {};
uint8_t g_n_netlist = 0;
uint64_t g_rawdata_mem_limit = 31457280;
uint64_t g_image_mem_limit = 20971520;
char g_model_name[513] = {};
bool g_standard_values = true;
uint32_t g_no_tick_echo[kNetListSize] = {};
uint8_t g_n_no_tick_echo = 0;
uint64_t g_drain_silence_ms = kDefaultDrainSilenceMs;
uint64_t g_clear_silence_ms = kDefaultClearSilenceMs;
std::vector<OptionDefault> g_option_defaults;

namespace {

constexpr const char* kLogSource = log_source::kSanei;
constexpr int kMaxIdCount = 10;
constexpr int kIpv4Record = 0;
constexpr int kDefaultRecord = 1;

// The C locale's whitespace, independent of the process locale.
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool starts_with(const char* text, const char* key) {
    return std::strncmp(text, key, std::strlen(key)) == 0;
}

long number(const std::string& token) {
    return std::strtol(token.c_str(), nullptr, 0);
}

// The line's value token after the key, or false when nothing follows the key.
bool value_token(const char* after_key, std::string* token, const char** rest = nullptr) {
    const char* text = config_skip_whitespace(after_key);
    if (*text == '\0') return false;
    text = config_get_string(text, token);
    if (rest != nullptr) *rest = text;
    return true;
}

// Records one ipv4 or default line. The address field keeps its terminator:
// longer texts are cut at 127 characters.
void store_address(int record, const char tag[4], const std::string& address) {
    NetListRecord& entry = g_net_iplist[record];
    std::memcpy(entry.tag, tag, sizeof entry.tag);
    std::memset(entry.address, 0, sizeof entry.address);
    std::memcpy(entry.address, address.data(), std::min(address.size(), sizeof entry.address - 1));
    // A line counter, so it may pass the ten records; it stops at its top
    // instead of wrapping back to small counts.
    if (g_n_netlist < std::numeric_limits<uint8_t>::max()) ++g_n_netlist;
}

// Records one no_tick_echo line: a scanner whose status answers are taken
// without the tick count echo.
void store_no_tick_echo(const std::string& address) {
    in_addr parsed{};
    if (inet_aton(address.c_str(), &parsed) == 0) {
        DBG_WARN("no_tick_echo: \"%s\" is no IPv4 address, line ignored\n", address.c_str());
        return;
    }
    if (g_n_no_tick_echo >= kNetListSize) {
        DBG_WARN("no_tick_echo: only %d scanners are kept\n", kNetListSize);
        return;
    }
    g_no_tick_echo[g_n_no_tick_echo++] = parsed.s_addr;
}

// A silence in milliseconds; a negative or unreadable value keeps the
// setting as it was.
void store_silence(const char* key, const std::string& token, uint64_t* setting) {
    char* end = nullptr;
    long long value = std::strtoll(token.c_str(), &end, 0);
    if (end == token.c_str() || *end != '\0' || value < 0) {
        DBG_WARN("%s: \"%s\" is no number of milliseconds, line ignored\n", key, token.c_str());
        return;
    }
    *setting = static_cast<uint64_t>(value);
}

// floor(v * 3 / 5) without the overflow of v * 3 for very large values.
uint64_t three_fifths(uint64_t v) {
    return v / 5 * 3 + v % 5 * 3 / 5;
}

// "option NAME VALUE": both are needed; a value with blanks goes in quotes.
void store_option_default(const char* after_key, int line_number) {
    OptionDefault entry;
    entry.line = line_number;
    const char* rest = config_get_string(after_key, &entry.name);
    if (entry.name.empty() || !value_token(rest, &entry.value)) {
        DBG_WARN("Discarding line %d: an option line needs a name and a value\n", line_number);
        return;
    }
    g_option_defaults.push_back(std::move(entry));
}

struct LineState {
    int line_number = 0;
    int usb_lines = 0;
};

// Applies one stripped line; false when the reading has to stop.
bool apply_line(const char* line, LineState* state) {
    std::string token;
    if (config_get_string(line, &token); !token.empty() && token[0] == '#') {
        DBG_INFO("Discarding line %d\n", state->line_number);
        return true;
    }
    if (starts_with(line, "nID")) {
        long n = value_token(line + 3, &token) ? number(token) : 0;
        uint8_t count = static_cast<uint8_t>(n & 0xFF);
        g_n_list = count > kMaxIdCount ? static_cast<uint8_t>(kMaxIdCount) : count;
    } else if (starts_with(line, "usb")) {
        const char* rest = nullptr;
        if (!value_token(line + 3, &token, &rest)) return true;
        UsbId& pair = g_id_list[state->usb_lines];
        pair.vendor = static_cast<uint16_t>(number(token));
        config_get_string(config_skip_whitespace(rest), &token);
        pair.product = static_cast<uint16_t>(number(token));
        return ++state->usb_lines < kIdListSize;
    } else if (starts_with(line, "ipv4")) {
        if (value_token(line + 4, &token)) store_address(kIpv4Record, "ipv4", token);
    } else if (starts_with(line, "ipv6")) {
        // Accepted for older files; the transports speak IPv4 only.
    } else if (starts_with(line, "memlimit")) {
        if (value_token(line + 8, &token)) {
            uint64_t total = static_cast<uint64_t>(number(token));
            g_rawdata_mem_limit = three_fifths(total);
            g_image_mem_limit = total - g_rawdata_mem_limit;
        }
    } else if (starts_with(line, "default")) {
        if (value_token(line + 7, &token)) store_address(kDefaultRecord, "defa", token);
    } else if (config_get_string(line, &token); token == "standard_values") {
        // Matched as a whole word: no other key's prefix may read it.
        if (value_token(line + token.size(), &token)) g_standard_values = token != "off";
    } else if (token == "no_tick_echo") {
        if (value_token(line + token.size(), &token)) store_no_tick_echo(token);
    } else if (token == "drain_silence_ms" || token == "clear_silence_ms") {
        uint64_t* setting = token == "drain_silence_ms" ? &g_drain_silence_ms : &g_clear_silence_ms;
        const std::string key = token;
        if (value_token(line + key.size(), &token)) store_silence(key.c_str(), token, setting);
    } else if (token == "option") {
        // A whole word too, so that no other key's prefix can read it.
        store_option_default(config_get_string(line, &token), state->line_number);
    } else if (starts_with(line, "name")) {
        if (value_token(line + 4, &token)) {
            std::size_t length = std::min(token.size(), sizeof g_model_name - 1);
            std::memcpy(g_model_name, token.data(), length);
            g_model_name[length] = '\0';
        }
    }
    return true;
}

}  // namespace

char* config_read(char* buffer, int size, FILE* file) {
    if (std::fgets(buffer, size, file) == nullptr) return nullptr;
    std::size_t length = std::strlen(buffer);
    while (length > 0 && is_space(buffer[length - 1])) buffer[--length] = '\0';
    return const_cast<char*>(config_skip_whitespace(buffer));
}

const char* config_skip_whitespace(const char* text) {
    while (is_space(*text)) ++text;
    return text;
}

const char* config_get_string(const char* text, std::string* token) {
    text = config_skip_whitespace(text);
    if (*text == '"') {
        const char* close = std::strchr(text + 1, '"');
        if (close == nullptr) {
            token->clear();
            return text + std::strlen(text);
        }
        token->assign(text + 1, close);
        return close + 1;
    }
    const char* end = text;
    while (*end != '\0' && !is_space(*end)) ++end;
    token->assign(text, end);
    return end;
}

void read_config_lines(FILE* file) {
    g_n_list = 0;
    g_standard_values = true;
    g_n_no_tick_echo = 0;
    g_drain_silence_ms = kDefaultDrainSilenceMs;
    g_clear_silence_ms = kDefaultClearSilenceMs;
    g_option_defaults.clear();
    char buffer[kConfigLineSize];
    LineState state;
    while (const char* line = config_read(buffer, sizeof buffer, file)) {
        ++state.line_number;
        if (!apply_line(line, &state)) break;
    }
}

}  // namespace velmo
