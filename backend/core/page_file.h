// One page file, owned by the descriptor it was created with.
#pragma once

#include <cstdint>
#include <utility>

#include "transport/common/unique_fd.h"

namespace velmo {

// The two files a turned page passes through; their names only label them
// in the log (and a file that briefly has a name on a file system without
// unnamed files).
inline constexpr char kRawPageName[] = ".SANERAWIMAGE";
inline constexpr char kRotatedPageName[] = ".SANEROTATEIMAGE";

// A page file has no name in any directory, or lost it right after its
// creation: nobody can swap it, cut it or read it, and it is gone when its
// descriptor closes, also when the process dies. The owner creates it
// (create_page_file), writes it through streams on the descriptor, records
// the size it reached, and reads it back only while it still has that size.
// Move-only; one thread at a time.
class PageFile {
  public:
    explicit PageFile(const char* name) : name_(name) {}
    PageFile(PageFile&&) noexcept = default;
    PageFile& operator=(PageFile&&) noexcept = default;

    const char* name() const { return name_; }
    bool valid() const { return fd_.valid(); }
    // The descriptor, owned by this file: valid until reset or adopt.
    int fd() const { return fd_.get(); }
    // The bytes the file holds once it is complete.
    uint64_t size() const { return size_; }
    void set_size(uint64_t size) { size_ = size; }

    // Takes a newly created file, dropping the one held before.
    void adopt(UniqueFd fd) {
        fd_ = std::move(fd);
        size_ = 0;
    }
    // Drops the file: its contents are gone once no stream holds it either.
    void reset() { adopt(UniqueFd()); }

  private:
    const char* name_;
    UniqueFd fd_;
    uint64_t size_ = 0;
};

}  // namespace velmo
