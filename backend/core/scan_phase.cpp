/*
 * Moves a page's phase inside its shared atomic state word and names phases for the log. A change
 * happens only from a listed phase, so threads that race settle it by compare-and-swap, and the
 * loser gets false. Cancelling is one such change.
 */
#include "backend/core/scan_phase.h"

#include "backend/core/log_source.h"
#include "backend/core/scan.h"
#include "log/debug_log.h"

namespace velmo {
namespace {

constexpr const char* kLogSource = log_source::kSanei;

bool listed(std::initializer_list<ScanPhase> from, ScanPhase phase) {
    for (ScanPhase candidate : from) {
        if (candidate == phase) return true;
    }
    return false;
}

}  // namespace

bool change_phase(Scan& scan, std::initializer_list<ScanPhase> from, ScanPhase to, PhaseLog log) {
    std::atomic<uint32_t>& state = scan.page.state;
    uint32_t now = state.load();
    // A failed exchange reloads now, so the phase is checked against from again before each retry.
    // Bits outside the mask carry over: 0x102 (reading) becomes 0x105 (cancelled).
    do {
        if (!listed(from, phase_of(now))) return false;
    } while (!state.compare_exchange_weak(now, (now & ~kPhaseMask) | static_cast<uint32_t>(to)));
    // Woken only after the new state is stored, so a waiter that looks again sees it.
    scan.page.wake_all();
    // After the successful exchange, now still holds the replaced state, hence the old phase.
    if (log == PhaseLog::line && phase_of(now) != to) {
        DBG_INFO("Scan phase: %s -> %s\n", phase_name(phase_of(now)), phase_name(to));
    }
    return true;
}

// Lists every phase but cancelled, so a repeated cancel neither wakes nor logs.
void cancel_phase(Scan& scan, PhaseLog log) {
    change_phase(scan,
                 {ScanPhase::idle, ScanPhase::starting, ScanPhase::reading,
                  ScanPhase::processing_done, ScanPhase::delivered, ScanPhase::failed,
                  ScanPhase::staged, ScanPhase::staged_blank, ScanPhase::staged_lost},
                 ScanPhase::cancelled, log);
}

const char* phase_name(ScanPhase phase) {
    switch (phase) {
        case ScanPhase::idle:
            return "idle";
        case ScanPhase::starting:
            return "starting";
        case ScanPhase::reading:
            return "reading";
        case ScanPhase::processing_done:
            return "processing done";
        case ScanPhase::delivered:
            return "delivered";
        case ScanPhase::cancelled:
            return "cancelled";
        case ScanPhase::failed:
            return "failed";
        case ScanPhase::staged:
            return "staged page serving";
        case ScanPhase::staged_blank:
            return "staged page blank";
        case ScanPhase::staged_lost:
            return "staged page lost";
    }
    return "unknown";
}

}  // namespace velmo
