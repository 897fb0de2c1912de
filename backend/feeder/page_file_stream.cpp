// A scan's one page-file stream and its small file layer.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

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
    return result;
}

// The scan ends: its pages are nobody's any more.
void close_and_remove(PageFiles& files) {
    close_stream(files);
    if (!files.raw_path.empty()) unlink(files.raw_path.c_str());
    if (!files.rotated_path.empty()) unlink(files.rotated_path.c_str());
}

bool is_own_path(const PageFiles& files, const std::string& path) {
    return !path.empty() && (path == files.raw_path || path == files.rotated_path);
}

// A new file only this user can read, never one that someone put at the
// path (a link to elsewhere, a file of theirs). A leftover of the scan's
// own name goes first.
UniqueFd create_private(const PageFiles& files, const std::string& path, int access) {
    int flags = access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    UniqueFd fd(open(path.c_str(), flags, 0600));
    if (!fd.valid() && errno == EEXIST && is_own_path(files, path) && unlink(path.c_str()) == 0) {
        fd = UniqueFd(open(path.c_str(), flags, 0600));
    }
    return fd;
}

UniqueFd open_for_mode(const PageFiles& files, const std::string& path, const char* mode) {
    bool update = std::strchr(mode, '+') != nullptr;
    if (mode[0] == 'w') return create_private(files, path, update ? O_RDWR : O_WRONLY);
    if (mode[0] == 'r') {
        return UniqueFd(open(path.c_str(), (update ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC));
    }
    errno = EINVAL;
    return {};
}

}  // namespace

UniqueFile open_page_stream(const PageFiles& files, const std::string& path, const char* mode) {
    UniqueFd fd = open_for_mode(files, path, mode);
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

FILE* OpenTmpFile(PageFiles& files, const std::string& path, const char* mode) {
    if (path.empty() || mode == nullptr) {
        DBG_ERR("Open Temp file failed!\n");
        return nullptr;
    }
    if (files.stream != nullptr) return files.stream;
    files.stream = open_page_stream(files, path, mode).release();
    if (files.stream == nullptr) {
        DBG_ERR("Open Temp file failed!\n");
    } else if (mode[0] == 'w') {
        files.bytes_written = 0;
        files.write_failed = false;
        files.shortened = false;
    }
    return files.stream;
}

int CloseTmpFile(PageFiles& files) {
    if (files.stream == nullptr) return 0;
    int flushed = std::fflush(files.stream);
    int closed = close_stream(files);
    return flushed != 0 ? flushed : closed;
}

int Write2TmpFile(PageFiles& files, const void* data, int length) {
    if (data == nullptr || files.stream == nullptr || length <= 0) {
        DBG_ERR("Write to temp file parameter wrong!size=%d\n", length);
        return -1;
    }
    if (std::fwrite(data, static_cast<std::size_t>(length), 1, files.stream) != 1) {
        DBG_ERR("Write to temp file wrong!,errstr=%s\n", std::strerror(errno));
        files.write_failed = true;
        return -1;
    }
    files.bytes_written += static_cast<uint64_t>(length);
    return 1;
}

int ReadFromTmpFile(PageFiles& files, void* buffer, int length) {
    if (buffer == nullptr || length <= 0) {
        DBG_ERR("read buffer is null\n");
        return -1;
    }
    if (files.stream == nullptr) return -1;
    std::size_t got = std::fread(buffer, 1, static_cast<std::size_t>(length), files.stream);
    if (got == 0 && std::ferror(files.stream)) return -1;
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
