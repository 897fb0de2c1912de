#include "backend/sane/trace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "transport/common/system_path.h"
#include "transport/common/unique_fd.h"

namespace velmo {

FILE* open_trace_file() {
    std::string path = system_path("/tmp/sane_trace");
    struct stat entry {};
    if (lstat(path.c_str(), &entry) != 0 || S_ISLNK(entry.st_mode)) return nullptr;

    // O_NOFOLLOW closes the race with a link put there after the lstat.
    // Opening a FIFO for reading and writing never waits for a reader, and
    // the read end held here means a reader that goes away costs no SIGPIPE.
    UniqueFd fd(open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) return nullptr;
    struct stat opened {};
    if (fstat(fd.get(), &opened) != 0) return nullptr;
    if (S_ISREG(opened.st_mode)) {
        // Emptied only once it is known to be a regular file.
        if (ftruncate(fd.get(), 0) != 0) return nullptr;
        int flags = fcntl(fd.get(), F_GETFL);
        if (flags >= 0) fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    } else if (!S_ISFIFO(opened.st_mode)) {
        return nullptr;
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
