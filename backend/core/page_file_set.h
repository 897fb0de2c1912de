// One scan's page files: the raw and the turned page of a page that must be
// turned before the front end sees it, and the one stream open on them at a
// time. A handle holds one; the page-file layer of the feeder works on it.
#pragma once

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

namespace velmo {

struct PageFiles {
    PageFiles() = default;
    PageFiles(const PageFiles&) = delete;
    PageFiles& operator=(const PageFiles&) = delete;
    // A handle that goes leaves no copy of a scanned page behind.
    ~PageFiles() {
        if (stream != nullptr) std::fclose(stream);
        if (!raw_path.empty()) unlink(raw_path.c_str());
        if (!rotated_path.empty()) unlink(rotated_path.c_str());
    }

    // Both empty until the files are named, and when there is no usable
    // directory (every open then fails and says so).
    std::string raw_path;
    std::string rotated_path;
    std::string directory;
    pid_t named_by = 0;  // a forked child names its own

    FILE* stream = nullptr;
    // Who may touch the stream: the read path holds it for a whole call,
    // and a cancel that arrives meanwhile leaves the close to it.
    std::atomic<int> stream_state{0};

    // Bytes of the page being collected that reached the raw file, and
    // whether one of its writes failed.
    uint64_t bytes_written = 0;
    bool write_failed = false;
    // The raw file held less than was written to it: someone else cut it.
    bool shortened = false;

    // The side sane_start staged whole and cleaned, as sane_read delivers
    // it; valid stays false for every other page. Reset before every scan.
    struct CleanedSide {
        bool valid = false;
        uint32_t width = 0;  // pixels
        uint32_t lines = 0;
        uint32_t bytes_per_line = 0;
    } cleaned;
};

}  // namespace velmo
