// The collected page of the raw page file held in memory for its turn, and
// the strips the turn works in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "backend/core/mapped_bytes.h"
#include "backend/core/page_file.h"
#include "backend/feeder/rotation_kernels.h"
#include "transport/common/unique_file.h"

namespace velmo {

// open_page_stream, with the failure logged.
UniqueFile open_page_file(const PageFile& file, const char* mode);

// Holds the page of image.width x image.height pixels at image.bits_per_pixel
// that the raw page file holds complete in memory, and points image.data
// and image.row_bytes at it; memory owns it. stream reads raw from its
// start (open_page_file "rb", which found the file as it was written). The
// file is mapped where nobody else can cut it (see the .cpp), else read
// into memory of our own, where rows the file lacks are white. False,
// logged, when there is no memory or the file holds no complete row.
bool hold_raw_page(const PageFile& raw, FILE* stream, PageImage& image, MappedBytes& memory);

// The trace lines of a page's turn: its start, with the sizes before and
// after, and its end with the result (1 or -1).
void log_turn_start(const PageImage& page, int angle);
void log_turn_end(int result);

// Turned rows per strip of the turn, for turned rows of row_bytes.
uint32_t strip_rows(std::size_t row_bytes, uint32_t bits_per_pixel);

// The whole page turned clockwise by angle (90, 180 or 270) into out, a
// strip at a time.
void turn_page(const PageImage& page, int angle, uint8_t* out);

}  // namespace velmo
