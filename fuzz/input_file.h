// A fuzz input as a file the loaders open by path: an anonymous memory file,
// named through /proc/self/fd, so no input ever touches the disk.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace velmo::fuzz {

class InputFile {
  public:
    InputFile(const uint8_t* data, std::size_t size) : fd_(memfd_create("fuzz-input", 0)) {
        if (fd_ < 0) return;
        std::size_t done = 0;
        while (done < size) {
            ssize_t n = ::write(fd_, data + done, size - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        std::snprintf(path_, sizeof path_, "/proc/self/fd/%d", fd_);
    }
    ~InputFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    bool ok() const { return fd_ >= 0; }
    const char* path() const { return path_; }

  private:
    int fd_;
    char path_[64] = {};
};

}  // namespace velmo::fuzz
