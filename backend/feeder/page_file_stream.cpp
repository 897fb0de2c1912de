// The one page-file stream of the process and its small file layer.
#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include "backend/core/log_source.h"
#include "backend/feeder/page_files.h"
#include "transport/common/unique_file.h"

namespace velmo {
namespace {

constexpr const char* kLogSource = log_source::kArdf;

FILE* g_TmpFile = nullptr;

// Who may touch g_TmpFile. The read path holds the stream for a whole call;
// a cancel that arrives meanwhile must not close it under the read (fclose
// inside a signal handler that interrupted fread frees the stream fread is
// using), so it leaves the close to the end of that call.
enum StreamState : int { kIdle, kInUse, kInUseClosePending, kClosing };
std::atomic<int> g_stream_state{kIdle};

int close_stream() {
    if (g_TmpFile == nullptr) return 0;
    int result = std::fclose(g_TmpFile);
    g_TmpFile = nullptr;
    return result;
}

}  // namespace

PageFileUse::PageFileUse() {
    // Another thread's cancel may be closing the stream right now: a short
    // wait for an fclose.
    for (int idle = kIdle; !g_stream_state.compare_exchange_weak(idle, kInUse); idle = kIdle) {
        std::this_thread::yield();
    }
}

PageFileUse::~PageFileUse() {
    if (g_stream_state.exchange(kIdle) == kInUseClosePending) {
        g_stream_state = kClosing;
        close_stream();
        g_stream_state = kIdle;
    }
}

void close_page_file_from_cancel() {
    int state = g_stream_state.load();
    for (;;) {
        if (state == kInUseClosePending || state == kClosing) return;
        int next = state == kInUse ? kInUseClosePending : kClosing;
        if (g_stream_state.compare_exchange_weak(state, next)) break;
    }
    if (state == kInUse) return;
    close_stream();
    g_stream_state = kIdle;
}

FILE* GetTmpFileHandle() {
    return g_TmpFile;
}

FILE* OpenTmpFile(const char* path, const char* mode) {
    if (path == nullptr || mode == nullptr) {
        DBG_ERR("Open Temp file failed!\n");
        return nullptr;
    }
    if (g_TmpFile != nullptr) return g_TmpFile;
    g_TmpFile = std::fopen(path, mode);
    if (g_TmpFile == nullptr) DBG_ERR("Open Temp file failed!\n");
    return g_TmpFile;
}

int CloseTmpFile() {
    if (g_TmpFile == nullptr) return 0;
    std::fflush(g_TmpFile);
    return close_stream();
}

int Write2TmpFile(const void* data, int length) {
    if (data == nullptr || g_TmpFile == nullptr || length <= 0) {
        DBG_ERR("Write to temp file parameter wrong!size=%d\n", length);
        return -1;
    }
    if (std::fwrite(data, static_cast<std::size_t>(length), 1, g_TmpFile) != 1) {
        DBG_ERR("Write to temp file wrong!,errstr=%s\n", std::strerror(errno));
        return -1;
    }
    return 1;
}

int ReadFromTmpFile(void* buffer, int length) {
    if (buffer == nullptr || length <= 0) {
        DBG_ERR("read buffer is null\n");
        return -1;
    }
    if (g_TmpFile == nullptr) return -1;
    std::size_t got = std::fread(buffer, 1, static_cast<std::size_t>(length), g_TmpFile);
    if (got == 0 && std::ferror(g_TmpFile)) return -1;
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
