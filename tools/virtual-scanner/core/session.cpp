/*
 * Plays the scanner's end of one host connection. Bytes from the host go through host_sent into
 * input_, run_commands cuts them into commands, and execute changes the shared scanner, queues
 * replies or starts a page stream. In the other direction device_read merges replies, page data
 * and trailing bytes into one output. Scanner state, faults and log are shared between sessions,
 * so the entry points that use them lock the scanner's mutex, and the helpers they call rely on it
 * being held.
 */
#include "tools/virtual-scanner/core/session.h"

#include <algorithm>
#include <cstring>

#include "tools/virtual-scanner/core/param_check.h"

namespace velmo::vscan {

namespace {

// Null marks an unknown code; command_length turns it into length 0, and command_entry leaves out
// the name.
const char* command_name(uint32_t code) {
    switch (static_cast<CommandCode>(code)) {
        case CommandCode::Get_Scanner_Status:
            return "Get_Scanner_Status";
        case CommandCode::Get_Scanner_Parameter:
            return "Get_Scanner_Parameter";
        case CommandCode::Set_Scanner_Parameter:
            return "Set_Scanner_Parameter";
        case CommandCode::Scanner_Start_Scan:
            return "Scanner_Start_Scan";
        case CommandCode::Scanner_Stop_Scan:
            return "Scanner_Stop_Scan";
        case CommandCode::Get_Scanner_Image:
            return "Get_Scanner_Image";
        case CommandCode::WakeUp_Scanner:
            return "WakeUp_Scanner";
        case CommandCode::Sleep_Scanner:
            return "Sleep_Scanner";
        case CommandCode::Set_Gamma:
            return "Set_Gamma";
        case CommandCode::Set_Cancel_scan:
            return "Set_Cancel_scan";
        case CommandCode::Set_Close_job:
            return "Set_Close_job";
        case CommandCode::Get_BufferReadyOrNot:
            return "Get_BufferReadyOrNot";
        case CommandCode::Set_Scanning_finish:
            return "Set_Scanning_finish";
        case CommandCode::Reset:
            return "Reset";
    }
    return nullptr;
}

// Needs a packet that goes on past the code, so execute calls it only after the commands that
// consist of a bare code have returned.
JobId job_of(const uint8_t* packet) {
    JobId job;
    std::memcpy(job.data(), packet + kCommandCodeSize, job.size());
    return job;
}

}  // namespace

Session::Session(VirtualScanner& scanner, std::string peer)
    : scanner_(scanner), peer_(std::move(peer)) {
    // Taken before the id is drawn, since other sessions use the same scanner and log.
    std::lock_guard lock(scanner_.mutex_);
    id_ = scanner_.next_session_id();
    scanner_.log_.write(event_entry(id_, "connect").text("peer", peer_));
}

Session::~Session() {
    std::lock_guard lock(scanner_.mutex_);
    // Page and trail are closed off first, so that their log entries come before the disconnect.
    if (stream_active()) stop_stream("disconnect");
    drop_trail("disconnect");
    scanner_.log_.write(event_entry(id_, "disconnect"));
}

// The length follows from the code alone, so run_commands can tell whether a command has arrived
// whole. 0 means that the code is unknown.
std::size_t Session::command_length(uint32_t code) const {
    switch (static_cast<CommandCode>(code)) {
        case CommandCode::Get_Scanner_Parameter:
        case CommandCode::Reset:
            return kCommandCodeSize;
        case CommandCode::Set_Scanner_Parameter:
            return kCommandPacketSize + kScanParamsSize;
        default:
            return command_name(code) != nullptr ? kCommandPacketSize : 0;
    }
}

void Session::host_sent(const uint8_t* data, std::size_t length) {
    std::lock_guard lock(scanner_.mutex_);
    // After a drop fault the connection counts as closed, and later input is ignored.
    if (dropped_ || length == 0) return;
    input_.insert(input_.end(), data, data + length);
    run_commands();
}

// Input may arrive in any pieces: one call can bring several commands or only part of one. used
// counts the bytes dealt with, which are erased together at the end, so the pointers handed to
// execute stay valid during the loop.
void Session::run_commands() {
    std::size_t used = 0;
    while (input_.size() - used >= kCommandCodeSize) {
        const uint8_t* at = input_.data() + used;
        uint32_t code = decode_command_code(at);
        std::size_t need = command_length(code);
        if (need == 0) {
            // The stream has lost its framing: drop what came so far, as the
            // firmware's receive buffer would, and wait for the next command.
            log_command(code, at, input_.size() - used, "unknown command; input discarded");
            used = input_.size();
            break;
        }
        // The rest of this command has yet to come; its bytes stay in input_ for the next call.
        if (input_.size() - used < need) break;
        execute(code, at, need);
        used += need;
    }
    input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(used));
}

JsonLine Session::command_entry(uint32_t code, const uint8_t* bytes, std::size_t length,
                                std::string_view result) const {
    JsonLine line;
    line.text("kind", "cmd").number("session", id_).number("code", code);
    if (const char* name = command_name(code)) line.text("name", name);
    line.hex("bytes", bytes, length).text("result", result);
    return line;
}

void Session::log_command(uint32_t code, const uint8_t* bytes, std::size_t length,
                          std::string_view result) {
    scanner_.log_.write(command_entry(code, bytes, length, result));
}

void Session::reply(const uint8_t* bytes, std::size_t length) {
    // The buffer is emptied only when everything in it has been read; otherwise the new reply goes
    // behind the unread bytes.
    if (replies_read_ == replies_.size()) {
        replies_.clear();
        replies_read_ = 0;
    }
    replies_.insert(replies_.end(), bytes, bytes + length);
}

// Does nothing without a stream, so callers need not check for one.
void Session::stop_stream(const char* why) {
    if (!stream_) return;
    scanner_.log_.write(event_entry(id_, "page_stopped")
                            .text("reason", why)
                            .number("page", stream_->page())
                            .number("lines_sent", stream_->lines_sent()));
    stream_.reset();
}

// Status, job request and reset are handled first because they need no current job. Every other
// command must carry the id of the job being held, or it is logged and ignored.
void Session::execute(uint32_t code, const uint8_t* bytes, std::size_t length) {
    VirtualScanner& s = scanner_;
    switch (static_cast<CommandCode>(code)) {
        case CommandCode::Get_Scanner_Status: {
            auto r = encode_status_reply(s.status_reply());
            reply(r.data(), r.size());
            s.log_.write(
                command_entry(code, bytes, length, "answered").hex("reply", r.data(), r.size()));
            return;
        }
        case CommandCode::Get_Scanner_Parameter: {
            JobId job = s.request_job();
            // A refused request must not disturb the sheet of the job that is still running, so
            // only a granted one ejects it. The host gets a reply in both cases.
            if (job != kBusyJobId) eject_half_read_sheet("new job");
            auto r = encode_job_reply(job);
            reply(r.data(), r.size());
            log_command(code, bytes, length, job == kBusyJobId ? "busy" : "job granted");
            return;
        }
        case CommandCode::Reset:
            stop_stream("reset");
            eject_half_read_sheet("reset");
            s.reset();
            log_command(code, bytes, length, "reset");
            return;
        default:
            break;
    }
    if (!s.job_matches(job_of(bytes))) {
        log_command(code, bytes, length, "ignored: not the current job");
        return;
    }
    switch (static_cast<CommandCode>(code)) {
        case CommandCode::Set_Scanner_Parameter: {
            ScanParams params = decode_scan_params(bytes + kCommandPacketSize);
            auto why = check_scan_params(params, s.source_bits_);
            if (why) {
                // A rejected block also clears the one accepted before, so a later start ends in
                // "no parameters" instead of scanning with old settings. The host gets no reply;
                // the reason is only in the log.
                s.params_.reset();
            } else {
                s.params_ = params;
            }
            s.log_.write(command_entry(code, bytes, length, why ? "rejected: " + *why : "accepted")
                             .raw("params", scan_params_json(params)));
            return;
        }
        case CommandCode::Scanner_Start_Scan:
            log_command(code, bytes, length, "start");
            start_scan();
            return;
        case CommandCode::Set_Scanning_finish:
            if (stream_active()) stop_stream("finish before the last line");
            // Clears a stream that is no longer active, without a page_stopped entry.
            stream_.reset();
            log_command(code, bytes, length, "finished");
            return;
        case CommandCode::Set_Cancel_scan:
            // With this fault the stream is left alone, and device_read goes on delivering the
            // page.
            if (s.faults_.stream_after_cancel) {
                log_command(code, bytes, length, "ignored: fault stream_after_cancel");
                return;
            }
            stop_stream("cancel");
            log_command(code, bytes, length, "cancelled");
            return;
        case CommandCode::Set_Close_job:
            // The job is released last, once its page and sheet have been dealt with.
            stop_stream("close job");
            eject_half_read_sheet("close job");
            s.release_job();
            log_command(code, bytes, length, "job closed");
            return;
        default:
            log_command(code, bytes, length, "ignored: not supported");
            return;
    }
}

void Session::eject_half_read_sheet(const char* why) {
    // Sheets count from 0 inside and from 1 in the log.
    if (std::optional<uint32_t> sheet = scanner_.eject_half_read_sheet())
        scanner_.log_.write(
            event_entry(id_, "sheet_ejected").number("sheet", *sheet + 1).text("reason", why));
}

void Session::start_scan() {
    VirtualScanner& s = scanner_;
    const char* why = nullptr;
    PageSide side;
    // Has to come before take_page, which chooses the side to scan.
    if (s.params_ && s.params_->PaperSource == kPaperAdf) eject_half_read_sheet("simplex page");
    if (!s.params_) {
        why = "no parameters";
    } else if (!s.take_page(*s.params_, &why, &side)) {
        // why set by take_page
    } else {
        // A new start replaces the page still going out, and unsent trail bytes of the old page
        // are given up. Clearing trail_armed_ lets arm_trail work once more for the new page.
        if (stream_active()) stop_stream("next start");
        drop_trail("next start");
        trail_armed_ = false;
        // Relies on pages_started_ already counting this page, so page numbers begin at 0. Without
        // page images the pointer is null and the stream draws the test chart.
        stream_.emplace(s.pages_started_ - 1, *s.params_, s.faults_, s.log_, id_, Clock::now(),
                        s.config_.page_images.get(), side);
        JsonLine entry = event_entry(id_, "page_start");
        entry.number("page", stream_->page())
            .number("bytes", int64_t{s.params_->Lines} * s.params_->WidthPixels *
                                 device_pixel_bytes(*s.params_));
        if (side.path == PagePath::feeder)
            entry.number("sheet", side.number + 1).text("side", side.back ? "back" : "front");
        s.log_.write(entry);
        return;
    }
    s.log_.write(event_entry(id_, "no_page").text("reason", why));
}

// Fills out with as much as is due now. The stream gives at most the rest of one line per call, so
// the loop comes back to the reply check at each line boundary. The trail gets its turn only when
// the stream has nothing to give.
std::size_t Session::device_read(uint8_t* out, std::size_t max, Clock::time_point now) {
    std::lock_guard lock(scanner_.mutex_);
    std::size_t done = 0;
    while (done < max) {
        // Answers go out between lines, never inside one.
        if (replies_read_ < replies_.size() && (!stream_ || stream_->at_line_start())) {
            std::size_t n = std::min(max - done, replies_.size() - replies_read_);
            std::memcpy(out + done, replies_.data() + replies_read_, n);
            replies_read_ += n;
            done += n;
            continue;
        }
        std::size_t n = 0;
        if (stream_) {
            n = stream_->read(out + done, max - done, now);
            // Reached on every pass after the last line; arm_trail ignores all but the first.
            if (stream_->complete()) arm_trail(now);
        }
        if (n == 0 && trail_ready(now)) n = send_trail(out + done, max - done);
        // Nothing more is due at this moment; blocked_until gives the time to wait for, if there
        // is one.
        if (n == 0) break;
        done += n;
    }
    // Bytes copied before the drop are still returned; the caller learns of the drop from
    // drop_requested.
    if (stream_ && stream_->drop_requested()) dropped_ = true;
    return done;
}

bool Session::has_output(Clock::time_point now) {
    std::lock_guard lock(scanner_.mutex_);
    // The same condition as in device_read: a reply that waits for the end of a line is not output
    // yet.
    if (replies_read_ < replies_.size() && (!stream_ || stream_->at_line_start())) return true;
    if (trail_ready(now)) return true;
    return stream_active() && !stream_->blocked_until(now);
}

std::optional<Clock::time_point> Session::blocked_until(Clock::time_point now) {
    std::lock_guard lock(scanner_.mutex_);
    if (!stream_active()) {
        if (trail_left_ > 0 && now < trail_due_) return trail_due_;
        // An empty result means only that no time is being waited for, not that there is output.
        return std::nullopt;
    }
    return stream_->blocked_until(now);
}

void Session::arm_trail(Clock::time_point now) {
    // Once per page, or each further read would push the due time back and refill the trail.
    if (trail_armed_) return;
    trail_armed_ = true;
    trail_left_ = scanner_.faults_.trail_bytes;
    // With "trail=16:0.5", 16 bytes fall due half a second after the last line was read.
    trail_due_ = now + std::chrono::duration_cast<Clock::duration>(
                           std::chrono::duration<double>(scanner_.faults_.trail_pause));
}

// Bytes no page has: a trail that reached a page would show in its bytes.
std::size_t Session::send_trail(uint8_t* out, std::size_t max) {
    constexpr uint8_t kTrailByte = 0xEE;
    // A small buffer takes the trail in pieces; the log entry is written with the last of them.
    std::size_t n = std::min<std::size_t>(max, trail_left_);
    std::memset(out, kTrailByte, n);
    trail_left_ -= static_cast<uint32_t>(n);
    if (trail_left_ == 0)
        scanner_.log_.write(
            event_entry(id_, "trail_sent").number("bytes", scanner_.faults_.trail_bytes));
    return n;
}

void Session::drop_trail(const char* why) {
    if (trail_left_ == 0) return;
    // Logs the bytes still left, which is less than trail_bytes when part of the trail has gone
    // out.
    scanner_.log_.write(
        event_entry(id_, "trail_unsent").number("bytes", trail_left_).text("reason", why));
    trail_left_ = 0;
}

bool Session::drop_requested() {
    std::lock_guard lock(scanner_.mutex_);
    return dropped_;
}

}  // namespace velmo::vscan
