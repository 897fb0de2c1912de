#include "transport/usb/raw_dump.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

#include "log/debug_log.h"
#include "transport/common/system_path.h"
#include "transport/common/unique_fd.h"
#include "transport/common/unique_file.h"

namespace velmo::usb {
namespace {

// One dump for the plug-in: a scanner's reader appends while another
// scanner may close it on another thread.
std::mutex raw_dump_mutex;
UniqueFile raw_dump_file;

// Opens the dump for writing with mode 0600, refusing a symbolic link, a
// non-regular file (a FIFO would block the read), a file another user owns
// (who could read the pages) or one with a second link (some other file,
// which the emptying would destroy). Invalid when it cannot be used, and
// while the log does not trace: pages are copied only when asked for.
UniqueFd open_private_dump(int extra_flags) {
    if (!velmo::log::tracing()) return {};
    std::string path = system_path("/tmp/saneraw");
    UniqueFd fd(::open(path.c_str(),
                       O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | extra_flags,
                       0600));
    if (!fd.valid()) return fd;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        st.st_nlink != 1) {
        return {};
    }
    // An older dump may have been created readable by others.
    if ((st.st_mode & 077) != 0) ::fchmod(fd.get(), 0600);
    return fd;
}

}  // namespace

void truncate_raw_dump() {
    UniqueFd fd = open_private_dump(0);
    if (!fd.valid()) return;
    if (::ftruncate(fd.get(), 0) != 0) {
        // Nothing to do: the dump is a diagnostic aid only.
    }
}

void append_raw_dump(const unsigned char* bytes, std::size_t length) {
    if (!velmo::log::tracing()) return;
    std::lock_guard lock(raw_dump_mutex);
    if (!raw_dump_file) {
        UniqueFd fd = open_private_dump(O_APPEND);
        if (!fd.valid()) return;
        raw_dump_file.reset(::fdopen(fd.get(), "a"));
        if (!raw_dump_file) return;
        fd.release();  // the stream owns it now
    }
    std::fwrite(bytes, 1, length, raw_dump_file.get());
    std::fflush(raw_dump_file.get());
}

void close_raw_dump() {
    std::lock_guard lock(raw_dump_mutex);
    raw_dump_file.reset();
}

}  // namespace velmo::usb
