// A staged page that is turned a strip of rows at a time straight into the
// front end's buffers as sane_read asks for it, instead of being written
// turned to a second page file first. The feeder's strip delivery
// (backend/feeder/strip_delivery.h) fills and reads it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "backend/core/mapped_bytes.h"

namespace velmo {

struct TurnedStrips {
    // The collected page, unturned, with readable slack behind its last
    // row: the raw page file mapped, or a copy of it in memory of our own.
    // None when no page is being turned this way.
    MappedBytes page;
    uint32_t width = 0;  // pixels of the unturned page
    uint32_t height = 0;
    uint32_t bits_per_pixel = 0;
    int angle = 0;  // clockwise: 90, 180 or 270
    // Turned rows for a read that takes less than a strip: strip_rows rows
    // at most; bytes [strip_at, strip_end) are not delivered yet.
    std::unique_ptr<uint8_t[]> strip;
    uint32_t strip_rows = 0;
    std::size_t strip_at = 0;
    std::size_t strip_end = 0;
    // The first turned row not turned yet.
    uint32_t next_row = 0;

    bool active() const { return static_cast<bool>(page); }
};

}  // namespace velmo
