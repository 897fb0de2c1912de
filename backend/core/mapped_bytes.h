// Sole owner of one region from mmap: unmapped exactly once, when the owner
// goes.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <utility>

namespace velmo {

// Ownership moves but is never copied; a null data_ marks an owner with nothing to unmap.
class MappedBytes {
  public:
    MappedBytes() = default;
    // Takes ownership; length is handed to munmap unchanged, so it must be the mapping's own.
    MappedBytes(uint8_t* data, std::size_t length) : data_(data), length_(length) {}
    ~MappedBytes() { reset(); }
    // The source is left null, so its destructor unmaps nothing.
    MappedBytes(MappedBytes&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), length_(std::exchange(other.length_, 0)) {}
    MappedBytes& operator=(MappedBytes&& other) noexcept {
        // Without this check a self-move would unmap the very region it should keep.
        if (this != &other) {
            reset();
            data_ = std::exchange(other.data_, nullptr);
            length_ = std::exchange(other.length_, 0);
        }
        return *this;
    }
    MappedBytes(const MappedBytes&) = delete;
    MappedBytes& operator=(const MappedBytes&) = delete;

    uint8_t* data() const { return data_; }
    std::size_t length() const { return length_; }
    explicit operator bool() const { return data_ != nullptr; }

    // Nulling data_ makes a repeated call, or the destructor afterwards, do nothing.
    void reset() {
        if (data_ != nullptr) munmap(data_, length_);
        data_ = nullptr;
        length_ = 0;
    }

  private:
    uint8_t* data_ = nullptr;
    std::size_t length_ = 0;
};

}  // namespace velmo
