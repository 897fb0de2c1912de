/*
 * Keeps the state one scanner shows on both its UDP status port and its command link: paper
 * counts, the held job, and the faults a script sets. Jam and cover faults are latched into
 * jammed_ and cover_open_, which the UDP answer, the status reply and take_page all read, so the
 * three agree. Faults given as a number of answers are used up by the answers themselves, so
 * asking for status changes what the next caller sees. answer_status_request takes the mutex
 * itself; the other methods take no lock, so their caller must hold it.
 */
#include "tools/virtual-scanner/core/virtual_scanner.h"

#include "transport/common/byte_order.h"
#include "transport/common/model_table.h"

namespace velmo::vscan {

namespace {

constexpr uint8_t kBehaviorWarmingUp = 2;
constexpr uint8_t kBehaviorBusy = 3;
constexpr uint8_t kAdfJam = 1;
constexpr uint8_t kAdfCoverOpen = 2;

// A model the table doesn't know gets both feeder bits, as an Ardf model does; a known model of
// neither feeder group gets 0.
uint8_t default_source_bits(const std::string& model) {
    ModelMatch match = find_model(model);
    if (!match || match.group == ModelGroup::Ardf) return kSourceAdf | kSourceArdf;
    return match.group == ModelGroup::Adf ? kSourceAdf : 0;
}

}  // namespace

VirtualScanner::VirtualScanner(ScannerConfig config) : config_(std::move(config)) {
    source_bits_ = config_.source_bits.value_or(default_source_bits(config_.model));
    sheets_left_ = config_.sheets;
    jammed_ = faults_.jam == kNow;
    cover_open_ = faults_.cover_open == kNow;
}

std::optional<ScannerInfoBytes> VirtualScanner::answer_status_request(const uint8_t* datagram,
                                                                      std::size_t length,
                                                                      std::string_view peer) {
    std::lock_guard lock(mutex_);
    JsonLine entry;
    entry.text("kind", "udp").text("peer", peer).hex("bytes", datagram, length);
    uint32_t tick = 0;
    const char* skipped = nullptr;
    if (!decode_neta_request(datagram, length, &tick)) {
        skipped = "not a request";
    } else if (faults_.udp_silent != 0) {
        // A positive count drops that many valid requests, while a negative one is never counted
        // down and so silences the scanner for good. Datagrams that don't decode use up nothing.
        if (faults_.udp_silent > 0) --faults_.udp_silent;
        skipped = "silent";
    }
    if (skipped != nullptr) {
        log_.write(entry.boolean("answered", false).text("reason", skipped));
        return std::nullopt;
    }
    ScannerInfo info;
    info.tick_echo = faults_.udp_no_echo ? 0 : tick;
    info.source_bits = source_bits_;
    info.model = config_.model;
    info.error_bits = faults_.udp_error_bits;
    if (jammed_) info.error_bits |= kErrorJam;
    if (cover_open_) info.error_bits |= kErrorCoverOpen;
    if (faults_.udp_busy > 0) {
        --faults_.udp_busy;
        info.busy = 1;
    }
    if (faults_.udp_busy_in_job && job_held_) info.busy = 1;
    log_.write(entry.boolean("answered", true)
                   .number("busy", info.busy)
                   .number("error_bits", info.error_bits));
    return encode_scanner_info(info);
}

bool VirtualScanner::paper_present() const {
    // The limit counts sides started, glass scans included, and overrides the sheets left: with
    // empty at 3, the fourth side finds no paper, even if it is the back of a sheet already fed.
    if (faults_.empty && (*faults_.empty == kNow || pages_started_ >= *faults_.empty)) return false;
    return sheets_left_ > 0 || back_side_pending_;
}

StatusReply VirtualScanner::status_reply() {
    StatusReply r;
    r.LockSwitch = faults_.locked || faults_.locked_replies > 0 ? 0 : 1;
    if (faults_.locked_replies > 0) --faults_.locked_replies;
    if (faults_.warmup > 0) {
        --faults_.warmup;
        r.Behavior = kBehaviorWarmingUp;
        // Adding 1 undoes the decrement: a warmup of 3 reports 3, 2, 1 over three replies. The
        // busy count starts only after that.
        r.WarmUpRemainTime = static_cast<uint8_t>(faults_.warmup + 1);
    } else if (faults_.status_busy > 0) {
        --faults_.status_busy;
        r.Behavior = kBehaviorBusy;
    }
    r.ADFPaperExistence = paper_present() ? 1 : 0;
    r.ADFStatus = jammed_ ? kAdfJam : cover_open_ ? kAdfCoverOpen : 0;
    return r;
}

JobId VirtualScanner::request_job() {
    if (faults_.job_busy > 0) {
        --faults_.job_busy;
        return kBusyJobId;
    }
    if (faults_.keep_job && job_held_) return kBusyJobId;
    // A new request while a job is held means the host lost the old one; the
    // scanner lets the new job take over rather than stay busy for ever.
    ++jobs_issued_;
    // Counting before writing makes the first job's leading bytes 1, 0, 0, 0, and gives a job that
    // takes over an id different from the one it replaces.
    put_le32(job_.data(), jobs_issued_);
    job_held_ = true;
    return job_;
}

bool VirtualScanner::take_page(const ScanParams& params, const char** why, PageSide* side) {
    const auto page = static_cast<int64_t>(pages_started_);
    // The page number is the count before this side, so a jam at 2 lets two sides through and
    // stops the third. A refused call leaves the counters and *side untouched.
    if (!jammed_ && faults_.jam && page >= *faults_.jam) jammed_ = true;
    if (!cover_open_ && faults_.cover_open && page >= *faults_.cover_open) cover_open_ = true;
    *why = jammed_ ? "paper jam" : cover_open_ ? "cover open" : nullptr;
    const bool feeder = params.PaperSource != kPaperFlatbed;
    const bool duplex = params.PaperSource == kPaperArdf;
    if (*why == nullptr && feeder && !paper_present()) *why = "no paper";
    if (*why != nullptr) return false;
    if (!feeder) {
        *side = {PagePath::glass, glass_scans_++, false, false};
    } else if (back_side_pending_ && duplex) {
        // The back belongs to the sheet already counted, hence sheets_fed_ - 1. With one sheet in
        // duplex, the calls give sheet 0 front, sheet 0 back, then "no paper".
        back_side_pending_ = false;
        *side = {PagePath::feeder, sheets_fed_ - 1, true,
                 config_.duplex_layout == DuplexLayout::top_to_top};
    } else {
        --sheets_left_;
        back_side_pending_ = duplex;
        *side = {PagePath::feeder, sheets_fed_++, false, false};
    }
    ++pages_started_;
    return true;
}

// Gives up the unread back side and returns its sheet's index, counted from 0, or nothing when no
// back is waiting.
std::optional<uint32_t> VirtualScanner::eject_half_read_sheet() {
    if (!back_side_pending_) return std::nullopt;
    back_side_pending_ = false;
    return sheets_fed_ - 1;
}

// A reset clears a jam or an open cover (the fault has fired; it does not
// come back) and forgets the job.
void VirtualScanner::reset() {
    jammed_ = cover_open_ = false;
    // pages_started_ is not reset, so a threshold left in place would jam the very next take_page
    // again.
    faults_.jam.reset();
    faults_.cover_open.reset();
    job_held_ = false;
    params_.reset();
}

}  // namespace velmo::vscan
