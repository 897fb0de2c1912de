/*
 * Turns fault items such as "jam=3" into fields of a FaultScript. apply_fault_text cuts a text
 * into lines and passes each one to apply_fault, which splits it at the first '=' and lets apply
 * match the key and parse the value. Both work on a copy and assign it back only on success,
 * because a parser may already have written a field when a later check fails.
 */
#include "tools/virtual-scanner/core/fault_script.h"

#include "tools/virtual-scanner/core/parse_number.h"

namespace velmo::vscan {

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// strtod also reads "inf", which passes parse_seconds; the upper bound refuses it and keeps the
// later conversion to clock ticks in range.
bool parse_stall_seconds(std::string_view text, double& out) {
    return parse_seconds(text, out) && out <= 3600;
}

// "jam" and "jam=now" both give kNow and "jam=3" gives 3, but "jam=-1" fails although kNow is -1.
bool parse_page(std::string_view text, std::optional<int64_t>& out) {
    if (text.empty() || text == "now") {
        out = kNow;
        return true;
    }
    int64_t page = 0;
    if (!parse_number(text, page) || page < 0) return false;
    out = page;
    return true;
}

template <typename T>
bool parse_optional(std::string_view text, std::optional<T>& out) {
    T v{};
    if (!parse_number(text, v)) return false;
    out = v;
    return true;
}

bool apply(FaultScript& s, std::string_view key, std::string_view value) {
    // "key=" counts as bare too. Flags demand a bare key, so "keep_job=1" fails, while the number
    // parsers refuse an empty value.
    const bool bare = value.empty();
    if (key == "udp_busy") return parse_number(value, s.udp_busy);
    if (key == "udp_busy_in_job") return bare && (s.udp_busy_in_job = true);
    if (key == "udp_error") return parse_number(value, s.udp_error_bits);
    if (key == "udp_silent") {
        if (bare) return s.udp_silent = -1, true;
        // An explicit negative count is refused, so -1 comes only from the bare key.
        return parse_number(value, s.udp_silent) && s.udp_silent >= 0;
    }
    if (key == "udp_no_echo") return bare && (s.udp_no_echo = true);
    if (key == "stream_after_cancel") return bare && (s.stream_after_cancel = true);
    // The two forms set separate fields: "locked=2" after "locked" does not take the permanent
    // flag back.
    if (key == "locked") return bare ? (s.locked = true) : parse_number(value, s.locked_replies);
    if (key == "warmup") return parse_number(value, s.warmup);
    if (key == "status_busy") return parse_number(value, s.status_busy);
    if (key == "jam") return parse_page(value, s.jam);
    if (key == "cover_open") return parse_page(value, s.cover_open);
    if (key == "empty") return parse_page(value, s.empty);
    if (key == "job_busy") return parse_number(value, s.job_busy);
    if (key == "keep_job") return bare && (s.keep_job = true);
    if (key == "drop") return parse_optional(value, s.drop_line);
    if (key == "short_line") return parse_optional(value, s.short_line);
    if (key == "rate") return parse_number(value, s.rate);
    if (key == "trail") {  // trail=BYTES or trail=BYTES:SECONDS
        auto colon = value.find(':');
        // Without a colon, trail_pause keeps what an earlier item gave it.
        if (colon == std::string_view::npos) return parse_number(value, s.trail_bytes);
        return parse_number(value.substr(0, colon), s.trail_bytes) &&
               parse_stall_seconds(value.substr(colon + 1), s.trail_pause);
    }
    if (key == "stall") {  // stall=LINE:SECONDS
        auto colon = value.find(':');
        if (colon == std::string_view::npos) return false;
        return parse_optional(value.substr(0, colon), s.stall_line) &&
               parse_stall_seconds(value.substr(colon + 1), s.stall_seconds);
    }
    return false;
}

}  // namespace

std::optional<std::string> apply_fault(FaultScript& script, std::string_view item) {
    item = trim(item);
    auto eq = item.find('=');
    // Without '=', eq is npos and substr takes the whole item as the key.
    std::string_view key = trim(item.substr(0, eq));
    std::string_view value =
        eq == std::string_view::npos ? std::string_view{} : trim(item.substr(eq + 1));
    FaultScript changed = script;
    if (!apply(changed, key, value)) return "bad fault \"" + std::string(item) + "\"";
    script = changed;
    return std::nullopt;
}

std::optional<std::string> apply_fault_text(FaultScript& script, std::string_view text) {
    FaultScript changed = script;
    int line_number = 0;
    while (!text.empty()) {
        // Blank and comment lines count as well, so the number matches the line in the file.
        ++line_number;
        auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        line = trim(line.substr(0, line.find('#')));
        if (line.empty()) continue;
        if (auto error = apply_fault(changed, line)) {
            return "line " + std::to_string(line_number) + ": " + *error;
        }
    }
    script = changed;
    return std::nullopt;
}

}  // namespace velmo::vscan
