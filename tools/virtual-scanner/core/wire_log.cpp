/*
 * Turns protocol activity into JSON lines and appends them to a file. JsonLine gathers fields in a
 * body without braces, each field method going through key() for the separator, and str() adds the
 * braces. WireLog::write stamps a copy of the line with two times and puts it out under the log's
 * mutex, or drops it while no file is open.
 */
#include "tools/virtual-scanner/core/wire_log.h"

#include <chrono>

namespace velmo::vscan {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void append_escaped(std::string& out, std::string_view s) {
    out += '"';
    for (char ch : s) {
        auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20 || c >= 0x7F) {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += ch;
        }
    }
    out += '"';
}

int64_t elapsed_ms() {
    using namespace std::chrono;
    // Set on the first call, so t_ms counts from the first write, even one that was discarded, and
    // not from process start.
    static const steady_clock::time_point start = steady_clock::now();
    return duration_cast<milliseconds>(steady_clock::now() - start).count();
}

// The host clock of the entry, so a front end's own timestamps (same host,
// any network namespace) line up with the wire.
int64_t monotonic_us() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

void JsonLine::key(std::string_view k) {
    // An empty body means the first field, which takes no comma.
    if (!body_.empty()) body_ += ',';
    append_escaped(body_, k);
    body_ += ':';
}

JsonLine& JsonLine::text(std::string_view k, std::string_view value) {
    key(k);
    append_escaped(body_, value);
    return *this;
}

JsonLine& JsonLine::number(std::string_view k, int64_t value) {
    key(k);
    body_ += std::to_string(value);
    return *this;
}

JsonLine& JsonLine::boolean(std::string_view k, bool value) {
    key(k);
    body_ += value ? "true" : "false";
    return *this;
}

JsonLine& JsonLine::hex(std::string_view k, const uint8_t* bytes, std::size_t length) {
    key(k);
    body_ += '"';
    for (std::size_t i = 0; i < length; ++i) {
        body_ += kHex[bytes[i] >> 4];
        body_ += kHex[bytes[i] & 15];
    }
    body_ += '"';
    return *this;
}

JsonLine& JsonLine::raw(std::string_view k, std::string_view json) {
    key(k);
    // Copied unescaped, so a newline in json would split the entry over two lines.
    body_ += json;
    return *this;
}

JsonLine event_entry(int64_t session, std::string_view event) {
    JsonLine line;
    line.text("kind", "event").number("session", session).text("event", event);
    return line;
}

bool WireLog::open(const std::string& path) {
    std::lock_guard lock(mutex_);
    // Mode a keeps earlier entries, and e closes the file on exec.
    file_.reset(std::fopen(path.c_str(), "ae"));
    return file_ != nullptr;
}

void WireLog::write(const JsonLine& line) {
    std::string text =
        JsonLine(line).number("t_ms", elapsed_ms()).number("mono_us", monotonic_us()).str();
    std::lock_guard lock(mutex_);
    if (!file_) return;
    std::fputs(text.c_str(), file_.get());
    std::fputc('\n', file_.get());
    std::fflush(file_.get());
}

}  // namespace velmo::vscan
