// One connection of the host to a virtual scanner: the TCP connection of the
// network face, the bulk endpoints of the USB face. The host's bytes come in
// through host_sent (commands may arrive split or several at once), the
// scanner's bytes go out through device_read: replies to commands, then the
// image stream after a start command. Nothing blocks; a face waits on its
// own with blocked_until and closes the link when drop_requested says so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/virtual-scanner/core/page_stream.h"
#include "tools/virtual-scanner/core/virtual_scanner.h"

namespace velmo::vscan {

class Session {
  public:
    // The scanner must outlive the session. peer only labels the wire log.
    Session(VirtualScanner& scanner, std::string peer);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void host_sent(const uint8_t* data, std::size_t length);

    // Fills out with up to max bytes the scanner has ready now; 0 when there
    // are none (see blocked_until and drop_requested).
    std::size_t device_read(uint8_t* out, std::size_t max, Clock::time_point now = Clock::now());

    // True when device_read would return bytes now.
    bool has_output(Clock::time_point now = Clock::now());
    // When output is held back by a stall or the rate limit, the moment it may go on.
    std::optional<Clock::time_point> blocked_until(Clock::time_point now = Clock::now());
    // The script drops the link here: the face closes it; the session then takes no more input.
    bool drop_requested();

  private:
    // With the scanner's mutex held.
    void run_commands();
    std::size_t command_length(uint32_t code) const;
    void execute(uint32_t code, const uint8_t* bytes, std::size_t length);
    JsonLine command_entry(uint32_t code, const uint8_t* bytes, std::size_t length,
                           std::string_view result) const;
    void log_command(uint32_t code, const uint8_t* bytes, std::size_t length,
                     std::string_view result);
    void reply(const uint8_t* bytes, std::size_t length);
    void start_scan();
    void eject_half_read_sheet(const char* why);
    void stop_stream(const char* why);
    bool stream_active() const {
        return stream_ && !stream_->complete() && !stream_->drop_requested();
    }
    // The trail fault: armed when a page's last line goes out.
    void arm_trail(Clock::time_point now);
    bool trail_ready(Clock::time_point now) const {
        return trail_left_ > 0 && !stream_active() && now >= trail_due_;
    }
    std::size_t send_trail(uint8_t* out, std::size_t max);
    void drop_trail(const char* why);

    VirtualScanner& scanner_;
    const std::string peer_;
    int64_t id_ = 0;
    std::vector<uint8_t> input_;    // bytes of a command not complete yet
    std::vector<uint8_t> replies_;  // answers not read yet
    std::size_t replies_read_ = 0;
    std::optional<PageStream> stream_;
    bool dropped_ = false;
    bool trail_armed_ = false;  // the current page's trail is scheduled
    uint32_t trail_left_ = 0;   // trail bytes not sent yet
    Clock::time_point trail_due_{};
};

}  // namespace velmo::vscan
