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

    // O_NOFOLLOW closes the race with a link put there after the lstat; the
    // file is emptied only once it is known to be a regular file, so that a
    // FIFO can neither block the open nor hang a later log write.
    UniqueFd fd(open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) return nullptr;
    struct stat opened {};
    if (fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode) || ftruncate(fd.get(), 0) != 0) {
        return nullptr;
    }
    int flags = fcntl(fd.get(), F_GETFL);
    if (flags >= 0) fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    FILE* stream = fdopen(fd.get(), "w+");
    if (stream != nullptr) fd.release();  // the stream owns it now
    return stream;
}

}  // namespace velmo
