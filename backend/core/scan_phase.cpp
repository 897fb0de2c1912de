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
    ScanPhase now = scan.phase.load();
    do {
        if (!listed(from, now)) return false;
    } while (!scan.phase.compare_exchange_weak(now, to));
    if (log == PhaseLog::line && now != to) {
        DBG_INFO("Scan phase: %s -> %s\n", phase_name(now), phase_name(to));
    }
    return true;
}

void cancel_phase(Scan& scan, PhaseLog log) {
    change_phase(
        scan,
        {ScanPhase::idle, ScanPhase::starting, ScanPhase::reading, ScanPhase::processing_done,
         ScanPhase::delivered, ScanPhase::failed, ScanPhase::staged},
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
    }
    return "unknown";
}

}  // namespace velmo
