// One virtual scanner: identity, status, job, the last parameter block, the
// feeder's page stack and the fault script. The faces (the network daemon,
// the USB test bed) share it: every call locks the scanner's mutex and none
// blocks, so it may be called from any thread, umockdev's worker included.
//
// The job lives here and not in a session, because the host closes and
// reopens its connection between the pages of one job.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "tools/virtual-scanner/core/fault_script.h"
#include "tools/virtual-scanner/core/page_image.h"
#include "tools/virtual-scanner/core/page_side.h"
#include "tools/virtual-scanner/core/wire_log.h"
#include "transport/common/scanner_info.h"
#include "wire/wire_format.h"

namespace velmo::vscan {

struct ScannerConfig {
    std::string model = "LX 150W";  // a name of the model table
    std::string serial = "VS00000001";
    // Byte 12 of ScannerInfo; by default what the model's group offers.
    std::optional<uint8_t> source_bits;
    uint32_t sheets = 5;  // sheets in the feeder when the scanner comes up
    FaultScript faults;
    std::shared_ptr<const PageImages> page_images;  // null: the test chart
    // How the feeder's sheets are printed: how their backs come out of the
    // reversing feeder.
    DuplexLayout duplex_layout = DuplexLayout::top_to_top;
};

class Session;

class VirtualScanner {
  public:
    explicit VirtualScanner(ScannerConfig config);
    VirtualScanner(const VirtualScanner&) = delete;
    VirtualScanner& operator=(const VirtualScanner&) = delete;

    // The answer to a NetaRequest (12 bytes, or the 8-byte probe), which is
    // the UDP datagram of the network face and the data of control request
    // 0x70 on USB (the answer is what request 0x71 reads). Nothing for bytes
    // that are not a request, or while the script keeps the scanner silent.
    // peer only labels the wire log entry.
    std::optional<ScannerInfoBytes> answer_status_request(const uint8_t* datagram,
                                                          std::size_t length,
                                                          std::string_view peer = {});

    const std::string& model() const { return config_.model; }
    const std::string& serial() const { return config_.serial; }
    uint8_t source_bits() const { return source_bits_; }

    // Where the wire log goes (a JSON object per line); off until opened.
    WireLog& wire_log() { return log_; }

  private:
    friend class Session;

    // Everything below runs with mutex_ held (Session locks it).
    StatusReply status_reply();
    JobId request_job();
    bool job_matches(const JobId& job) const { return job_held_ && job == job_; }
    void release_job() { job_held_ = false; }
    // Takes the next page off the glass or the feeder and says which side
    // it is; false (and the reason in why) when there is none to scan.
    bool take_page(const ScanParams& params, const char** why, PageSide* side);
    // A sheet whose front was scanned and whose back was not leaves the
    // feeder unscanned: at the end of the job that fed it (its close, a
    // reset, a new job taking over) and before a simplex page. The number
    // of the sheet (from 0), or nothing when no sheet was half read.
    std::optional<uint32_t> eject_half_read_sheet();
    void reset();
    bool paper_present() const;
    int64_t next_session_id() { return ++sessions_; }

    std::mutex mutex_;
    ScannerConfig config_;
    FaultScript& faults_ = config_.faults;
    uint8_t source_bits_ = 0;
    WireLog log_;

    bool job_held_ = false;
    JobId job_{};
    uint32_t jobs_issued_ = 0;
    std::optional<ScanParams> params_;  // last accepted parameter block
    bool jammed_ = false;
    bool cover_open_ = false;
    uint32_t sheets_left_ = 0;
    bool back_side_pending_ = false;  // the duplex sheet in the path still has its back to scan
    uint32_t pages_started_ = 0;      // the chart's page number of the next page
    uint32_t sheets_fed_ = 0;         // sheets the feeder pulled since the scanner came up
    uint32_t glass_scans_ = 0;        // pages scanned from the glass since then
    int64_t sessions_ = 0;
};

}  // namespace velmo::vscan
