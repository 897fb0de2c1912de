// One scan's page files: the raw and the turned page of a page that must be
// turned before the front end sees it, and the one stream open on them at a
// time. A handle holds one; the page-file layer of the feeder works on it.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "backend/core/page_file.h"
#include "backend/core/turned_strips.h"

namespace velmo {

struct PageFiles {
    PageFiles() = default;
    PageFiles(const PageFiles&) = delete;
    PageFiles& operator=(const PageFiles&) = delete;
    // A handle that goes leaves no copy of a scanned page behind: the
    // files go with their descriptors.
    ~PageFiles() {
        if (stream != nullptr) std::fclose(stream);
    }

    // Invalid until the page is collected, and when there is no usable
    // directory (creating one then fails and says so).
    PageFile raw{kRawPageName};
    PageFile rotated{kRotatedPageName};
    // A grey or colour page turned strip by strip as it is read, in place
    // of the rotated page file; it holds the raw page file's contents.
    TurnedStrips strips;

    FILE* stream = nullptr;
    // The file the stream writes, whose size its close records; null when
    // the stream reads or none is open.
    PageFile* written = nullptr;
    // Who may touch the stream: the read path holds it for a whole call,
    // and a cancel that arrives meanwhile leaves the close to it.
    std::atomic<int> stream_state{0};

    // Bytes of the page being collected that reached the raw file, and
    // whether one of its writes failed.
    uint64_t bytes_written = 0;
    bool write_failed = false;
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
