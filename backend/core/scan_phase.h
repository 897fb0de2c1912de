// The phase of a handle's page, in the low byte of the page's state: the
// front end, the reader and the processor change it by compare-and-swap
// only, through change_phase, which wakes every wait of the page.
// A transition whose starting phase is no longer there does not happen, so
// a cancel is never overwritten by a thread that finishes at the same time.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace velmo {

struct Scan;

enum class ScanPhase : int32_t {
    idle,             // no page, or its threads are joined
    starting,         // sane_start lays the page out
    reading,          // the page's threads run
    processing_done,  // the processor made the whole image
    delivered,        // the delivery took the last image bytes
    cancelled,        // a cancel ended the page: every call answers CANCELLED until a start
    failed,           // the processor gave up
    staged,           // a turned page is served from its file
    staged_blank,     // the clean-up left the collected side out as blank
    staged_lost,      // the collected page could not be staged: the next read fails
};

// Whether the page's phase says a staged page was made of it (served, left
// out or lost); any other phase of a staged read is still collecting.
inline bool staged_phase(ScanPhase phase) {
    return phase == ScanPhase::staged || phase == ScanPhase::staged_blank ||
           phase == ScanPhase::staged_lost;
}

// Whether the phase logs its change: quiet where the caller may be a signal
// handler.
enum class PhaseLog { line, quiet };

// Moves the phase to `to` when it is one of `from`; true when this call
// made the change. Logs the change as a debug line unless quiet.
bool change_phase(Scan& scan, std::initializer_list<ScanPhase> from, ScanPhase to,
                  PhaseLog log = PhaseLog::line);
// Moves the phase to cancelled from whatever it is (also from a signal
// handler: then quiet).
void cancel_phase(Scan& scan, PhaseLog log = PhaseLog::line);

const char* phase_name(ScanPhase phase);

}  // namespace velmo
