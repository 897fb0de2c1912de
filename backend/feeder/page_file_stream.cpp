// A scan's one page-file stream and its small file layer.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

#include "backend/core/log_source.h"
#include "backend/feeder/page_files.h"
#include "transport/common/unique_fd.h"
#include "transport/common/unique_file.h"

namespace velmo {
namespace {

constexpr const char* kLogSource = log_source::kArdf;

// Who may touch the stream. The read path holds it for a whole call; a
// cancel that arrives meanwhile must not close it under the read (fclose
// inside a signal handler that interrupted fread frees the stream fread is
// using), so it leaves the close to the end of that call.
enum StreamState : int { kIdle, kInUse, kInUseClosePending, kClosing };

int close_stream(PageFiles& files) {
    if (files.stream == nullptr) return 0;
    int result = std::fclose(files.stream);
    files.stream = nullptr;
    files.written = nullptr;
    return result;
}

// The scan ends: its pages are nobody's any more.
void close_and_remove(PageFiles& files) {
    close_stream(files);
    files.raw.reset();
    files.rotated.reset();
    files.strips = {};
}

// Whether file is still what its writing left: a regular file of the size
// written. Logged when it is not.
bool intact(const PageFile& file) {
    struct stat info {};
    if (fstat(file.fd(), &info) != 0 || !S_ISREG(info.st_mode)) {
        DBG_ERR("page file %s is not a regular file\n", file.name());
        return false;
    }
    if (static_cast<uint64_t>(info.st_size) == file.size()) return true;
    DBG_ERR("page file %s holds %lld of the %llu bytes written to it\n", file.name(),
            static_cast<long long>(info.st_size), static_cast<unsigned long long>(file.size()));
    return false;
}

}  // namespace

UniqueFile open_page_stream(const PageFile& file, const char* mode) {
    if (!file.valid() || mode == nullptr || (mode[0] != 'w' && mode[0] != 'r')) {
        errno = EINVAL;
        return UniqueFile();
    }
    if (mode[0] == 'r' && !intact(file)) {
        errno = EIO;
        return UniqueFile();
    }
    // The stream's descriptor shares the file's position: both start at
    // the beginning.
    if (lseek(file.fd(), 0, SEEK_SET) != 0) return UniqueFile();
    UniqueFd fd(fcntl(file.fd(), F_DUPFD_CLOEXEC, 0));
    if (!fd.valid()) return UniqueFile();
    UniqueFile stream(fdopen(fd.get(), mode));
    if (stream) fd.release();  // the stream owns it now
    return stream;
}

PageFileUse::PageFileUse(PageFiles& files) : files_(files) {
    // Another thread's cancel may be closing the stream right now: a short
    // wait for an fclose.
    for (int idle = kIdle; !files_.stream_state.compare_exchange_weak(idle, kInUse); idle = kIdle) {
        std::this_thread::yield();
    }
}

PageFileUse::~PageFileUse() {
    if (files_.stream_state.exchange(kIdle) == kInUseClosePending) {
        files_.stream_state = kClosing;
        close_and_remove(files_);
        files_.stream_state = kIdle;
    }
}

void close_page_file_from_cancel(PageFiles& files) {
    int state = files.stream_state.load();
    for (;;) {
        if (state == kInUseClosePending || state == kClosing) return;
        int next = state == kInUse ? kInUseClosePending : kClosing;
        if (files.stream_state.compare_exchange_weak(state, next)) break;
    }
    if (state == kInUse) return;
    close_and_remove(files);
    files.stream_state = kIdle;
}

FILE* GetTmpFileHandle(const PageFiles& files) {
    return files.stream;
}

FILE* OpenTmpFile(PageFiles& files, PageFile& file, const char* mode) {
    if (mode == nullptr) {
        DBG_ERR("Open Temp file failed!\n");
        return nullptr;
    }
    if (files.stream != nullptr) return files.stream;
    bool writing = mode[0] == 'w';
    if (writing && create_page_file(file) != SANE_STATUS_GOOD) {
        DBG_ERR("Open Temp file failed!\n");
        return nullptr;
    }
    files.stream = open_page_stream(file, mode).release();
    if (files.stream == nullptr) {
        DBG_ERR("Open Temp file failed!\n");
    } else if (writing) {
        files.written = &file;
        files.bytes_written = 0;
        files.write_failed = false;
    }
    return files.stream;
}

SANE_Status CloseTmpFile(PageFiles& files) {
    if (files.stream == nullptr) return SANE_STATUS_GOOD;
    int flushed = std::fflush(files.stream);
    PageFile* written = files.written;
    int closed = close_stream(files);
    if (written != nullptr) written->set_size(files.bytes_written);
    const bool damaged = written != nullptr && files.write_failed;
    return flushed != 0 || closed != 0 || damaged ? SANE_STATUS_IO_ERROR : SANE_STATUS_GOOD;
}

SANE_Status Write2TmpFile(PageFiles& files, const void* data, int length) {
    if (data == nullptr || files.stream == nullptr || length <= 0) {
        DBG_ERR("Write to temp file parameter wrong!size=%d\n", length);
        return SANE_STATUS_INVAL;
    }
    if (std::fwrite(data, static_cast<std::size_t>(length), 1, files.stream) != 1) {
        DBG_ERR("Write to temp file wrong!,errstr=%s\n", std::strerror(errno));
        files.write_failed = true;
        return SANE_STATUS_IO_ERROR;
    }
    files.bytes_written += static_cast<uint64_t>(length);
    return SANE_STATUS_GOOD;
}

Result<int> ReadFromTmpFile(PageFiles& files, void* buffer, int length) {
    if (buffer == nullptr || length <= 0) {
        DBG_ERR("read buffer is null\n");
        return Failure{SANE_STATUS_INVAL};
    }
    if (files.stream == nullptr) return Failure{SANE_STATUS_IO_ERROR};
    std::size_t got = std::fread(buffer, 1, static_cast<std::size_t>(length), files.stream);
    if (got == 0 && std::ferror(files.stream)) return Failure{SANE_STATUS_IO_ERROR};
    return static_cast<int>(got);
}

uint32_t RowSize(uint32_t bits_per_pixel, uint32_t width) {
    if (bits_per_pixel == 1) return (width + 7) / 8;
    return static_cast<uint32_t>(uint64_t{bits_per_pixel} * width / 8);
}

}  // namespace velmo

int SaveFile(const char* path, const void* data, int length, int append) noexcept {
    if (path == nullptr || (data == nullptr && length > 0) || length < 0) return -1;
    velmo::UniqueFile file(std::fopen(path, append == 1 ? "ab+" : "wb+"));
    if (!file) return -1;
    if (length > 0 && std::fwrite(data, static_cast<std::size_t>(length), 1, file.get()) != 1) {
        return -1;
    }
    return std::fflush(file.get()) == 0 ? 1 : -1;
}
