#include "backend/sane/trace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "transport/common/system_path.h"
#include "transport/common/unique_fd.h"

namespace velmo {
namespace {

// Why the file at the trace path must not receive the log, or null when it
// may. Another user's file or FIFO would receive every line of this
// process (addresses, paths, datagrams), and a second link of a regular
// file is some other file that the emptying would destroy.
const char* refusal(const struct stat& entry) {
    if (S_ISLNK(entry.st_mode)) return "it is a symbolic link";
    if (entry.st_uid != geteuid()) return "it belongs to another user";
    if (S_ISREG(entry.st_mode)) return entry.st_nlink == 1 ? nullptr : "it has more than one link";
    if (S_ISFIFO(entry.st_mode)) return nullptr;
    return "it is neither a regular file nor a FIFO";
}

// The log is off, so the reason goes to stderr, once in the process.
void say_why(const std::string& path, const char* why) {
    static std::atomic<bool> said{false};
    if (said.exchange(true)) return;
    std::string text = "velmo: no trace in " + path + ": " + why + "\n";
    if (write(STDERR_FILENO, text.data(), text.size()) < 0) {
        // Nowhere left to say it.
    }
}

}  // namespace

FILE* open_trace_file() {
    std::string path = system_path("/tmp/sane_trace");
    struct stat entry {};
    if (lstat(path.c_str(), &entry) != 0) return nullptr;
    if (const char* why = refusal(entry)) {
        say_why(path, why);
        return nullptr;
    }

    // O_NOFOLLOW closes the race with a link put there after the lstat.
    // Opening a FIFO for reading and writing never waits for a reader, and
    // the read end held here means a reader that goes away costs no SIGPIPE.
    UniqueFd fd(open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) return nullptr;
    struct stat opened {};
    if (fstat(fd.get(), &opened) != 0) return nullptr;
    // What was opened is checked again: the path may have changed since.
    if (const char* why = refusal(opened)) {
        say_why(path, why);
        return nullptr;
    }
    if (S_ISREG(opened.st_mode)) {
        // Emptied only once it is known to be a file of one's own.
        if (ftruncate(fd.get(), 0) != 0) return nullptr;
        int flags = fcntl(fd.get(), F_GETFL);
        if (flags >= 0) fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    }
    // A FIFO stays non-blocking: while nobody reads and the pipe is full, a
    // log write fails (and the entry is dropped) instead of stopping the
    // driver. Prefix and message are flushed one by one, so each piece
    // shorter than the pipe's atomic size arrives whole or not at all.
    FILE* stream = fdopen(fd.get(), "w+");
    if (stream != nullptr) fd.release();  // the stream owns it now
    return stream;
}

}  // namespace velmo
