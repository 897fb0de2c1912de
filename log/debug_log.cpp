#include "log/debug_log.h"

#include <atomic>
#include <cstdarg>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

int g_print2std = 0;

namespace {

// Entries come from the front end's thread and from the pipeline threads,
// while the front end's thread may switch or clear the streams. Writers take
// no lock; each one is counted in the epoch it started in. A switch stores
// the new streams, moves later entries to the next epoch and waits until the
// entries of the previous one are done: only those could still hold a
// stream it replaced. So once yv_dbg_start or stop has returned, no entry of
// this library uses the replaced stream and its owner may close it. The wait
// is bounded by the entries already started, however busy the writers are.
std::atomic<FILE*> g_err_file{nullptr};
std::atomic<FILE*> g_warn_file{nullptr};
std::atomic<FILE*> g_info_file{nullptr};

std::atomic<unsigned> g_epoch{0};
std::atomic<int> g_in_flight[2] = {0, 0};
std::mutex g_switch_lock;  // one switch at a time

// An entry being written, counted in the epoch that was current while it
// registered; the epoch is read again after counting, so an entry is never
// counted in an epoch that a switch has already left.
class InFlight {
  public:
    InFlight() {
        for (;;) {
            unsigned epoch = g_epoch.load();
            slot_ = epoch & 1u;
            g_in_flight[slot_].fetch_add(1);
            if (g_epoch.load() == epoch) return;
            g_in_flight[slot_].fetch_sub(1);
        }
    }
    ~InFlight() { g_in_flight[slot_].fetch_sub(1); }
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;

  private:
    unsigned slot_ = 0;
};

// Runs the switch, then waits for the entries that may have seen the old
// streams.
template <typename Switch>
void switch_streams(Switch&& change) {
    std::lock_guard lock(g_switch_lock);
    change();
    unsigned previous = g_epoch.fetch_add(1) & 1u;
    while (g_in_flight[previous].load() != 0) std::this_thread::yield();
}

// One entry, prefix and message, formatted into one piece of memory so that
// it reaches the stream in one write: entries of several threads (and of the
// three libraries sharing the trace stream) never interleave.
class Entry {
  public:
    bool format(const char* prefix, const char* source, int line, const char* format,
                va_list args) {
        int head = write_prefix(inline_, sizeof inline_, prefix, source, line);
        if (head < 0) return false;
        auto head_size = static_cast<std::size_t>(head);
        va_list measure;
        va_copy(measure, args);
        int body =
            head_size < sizeof inline_
                ? std::vsnprintf(inline_ + head_size, sizeof inline_ - head_size, format, measure)
                : std::vsnprintf(nullptr, 0, format, measure);
        va_end(measure);
        if (body < 0) return false;
        message_length_ = body;
        size_ = head_size + static_cast<std::size_t>(body);
        if (size_ < sizeof inline_) {
            data_ = inline_;
            return true;
        }
        heap_.reset(new (std::nothrow) char[size_ + 1]);
        if (!heap_) return false;
        write_prefix(heap_.get(), size_ + 1, prefix, source, line);
        std::vsnprintf(heap_.get() + head_size, size_ + 1 - head_size, format, args);
        data_ = heap_.get();
        return true;
    }

    const char* data() const { return data_; }
    std::size_t size() const { return size_; }
    int message_length() const { return message_length_; }

  private:
    static int write_prefix(char* to, std::size_t room, const char* prefix, const char* source,
                            int line) {
        return std::snprintf(to, room, "%sFile[ %s ], at Line[ %-5d ] : ", prefix, source, line);
    }

    char inline_[512];
    std::unique_ptr<char[]> heap_;
    const char* data_ = nullptr;
    std::size_t size_ = 0;
    int message_length_ = 0;
};

// A level without a stream binds the standard stream when g_print2std asks
// for it; the entry that found the level unbound is dropped all the same.
int write_entry(std::atomic<FILE*>& level, FILE* fallback, const char* prefix, const char* source,
                int line, const char* format, va_list args) {
    if (level.load() == nullptr && g_print2std == 0) return 0;
    Entry entry;
    if (!entry.format(prefix, source, line, format, args)) return 0;

    InFlight counted;
    FILE* stream = level.load();
    if (stream == nullptr) {
        if (g_print2std != 0) level.compare_exchange_strong(stream, fallback);
        return 0;
    }
    std::fwrite(entry.data(), 1, entry.size(), stream);
    std::fflush(stream);
    return entry.message_length();
}

}  // namespace

extern "C" {

void yv_dbg_start(FILE* err, FILE* warn, FILE* info) noexcept {
    switch_streams([=] {
        if (err != nullptr) g_err_file.store(err);
        if (warn != nullptr) g_warn_file.store(warn);
        if (info != nullptr) g_info_file.store(info);
    });
}

int __DBG_INFO(const char* source, int line, const char* format, ...) noexcept {
    va_list args;
    va_start(args, format);
    int result = write_entry(g_info_file, stdout, "INFO: ", source, line, format, args);
    va_end(args);
    return result;
}

int __DBG_WARN(const char* source, int line, const char* format, ...) noexcept {
    va_list args;
    va_start(args, format);
    int result = write_entry(g_warn_file, stderr, "WARN: ", source, line, format, args);
    va_end(args);
    return result;
}

int __DBG_ERR(const char* source, int line, const char* format, ...) noexcept {
    va_list args;
    va_start(args, format);
    int result = write_entry(g_err_file, stderr, "ERR : ", source, line, format, args);
    va_end(args);
    return result;
}

}  // extern "C"

namespace velmo::log {
bool tracing() noexcept {
    FILE* stream = g_info_file.load();
    return stream != nullptr && stream != stdout && stream != stderr && fileno(stream) >= 0;
}

void stop() noexcept {
    switch_streams([] {
        g_err_file.store(nullptr);
        g_warn_file.store(nullptr);
        g_info_file.store(nullptr);
    });
}
}  // namespace velmo::log
