// The wire log: one JSON object per line for every datagram and command the
// scanner received, and for the events of its image stream, so that tests
// can assert on what the host sent. Writes are serialised and flushed per
// line, so a reader sees whole lines while the scanner runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "transport/common/unique_file.h"

namespace velmo::vscan {

// Builds one JSON object field by field; strings are escaped.
class JsonLine {
  public:
    JsonLine& text(std::string_view key, std::string_view value);
    JsonLine& number(std::string_view key, int64_t value);
    JsonLine& boolean(std::string_view key, bool value);
    JsonLine& hex(std::string_view key, const uint8_t* bytes, std::size_t length);
    JsonLine& raw(std::string_view key, std::string_view json);  // value already JSON
    std::string str() const { return "{" + body_ + "}"; }

  private:
    void key(std::string_view k);
    std::string body_;
};

// The start of an event entry: kind "event", the session and the event name.
JsonLine event_entry(int64_t session, std::string_view event);

class WireLog {
  public:
    WireLog() = default;  // discards everything
    // Appends to the file at path (created when missing). False when it
    // cannot be opened; the log then discards.
    bool open(const std::string& path);
    void write(const JsonLine& line);

  private:
    std::mutex mutex_;
    UniqueFile file_;
};

}  // namespace velmo::vscan
