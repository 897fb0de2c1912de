// The faults a run of the virtual scanner plays, given as "key=value" items
// (on the command line or one per line of a script file). The keys are
// listed in tools/virtual-scanner/README.md.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmo::vscan {

// "From page k on" for the feeder faults; kNow means before the first page.
inline constexpr int64_t kNow = -1;

struct FaultScript {
    // UDP status answers.
    uint32_t udp_busy = 0;         // the next N answers carry busy = 1
    bool udp_busy_in_job = false;  // answers carry busy = 1 while a job is held
    uint8_t udp_error_bits = 0;    // byte 13 of every answer, on top of jam/cover bits
    int64_t udp_silent = 0;        // ignore the next N requests; -1 ignores all
    bool udp_no_echo = false;      // answers carry 0 where the request's tick count belongs
    // Status reply of the command channel.
    bool locked = false;                // LockSwitch 0 in every status reply
    uint32_t locked_replies = 0;        // LockSwitch 0 in the next N status replies
    uint32_t warmup = 0;                // Behavior 2 for the next N status requests
    uint32_t status_busy = 0;           // Behavior 3 for the next N status requests
    std::optional<int64_t> jam;         // ADFStatus 1 from page k on (kNow: at once)
    std::optional<int64_t> cover_open;  // ADFStatus 2 from page k on
    std::optional<int64_t> empty;       // the feeder runs out before page k
    // Jobs.
    uint32_t job_busy = 0;  // the next N job requests get FF FF FF FF
    // A held job stays held until its close command comes, over whatever
    // connection: meanwhile job requests get FF FF FF FF.
    bool keep_job = false;
    // Image stream; each line fault fires once, on the first page that reaches the line.
    std::optional<uint32_t> stall_line;
    double stall_seconds = 0;
    std::optional<uint32_t> drop_line;   // the connection closes before this line
    std::optional<uint32_t> short_line;  // this line comes with half its bytes
    uint64_t rate = 0;                   // bytes per second of the image stream, 0 unlimited
    bool stream_after_cancel = false;    // a cancel command does not stop the page's stream
    // After the last line of every page, this many bytes more on the same
    // connection, trail_pause seconds later; a connection closed before
    // they are due never gets them.
    uint32_t trail_bytes = 0;
    double trail_pause = 0;
};

// Applies one "key=value" (or bare "key") item; returns an error text for an
// unknown key or a malformed value, and leaves the script unchanged then.
std::optional<std::string> apply_fault(FaultScript& script, std::string_view item);

// Applies every item of a script text: one item per line, '#' starts a
// comment, blank lines are skipped. The error names the line.
std::optional<std::string> apply_fault_text(FaultScript& script, std::string_view text);

}  // namespace velmo::vscan
