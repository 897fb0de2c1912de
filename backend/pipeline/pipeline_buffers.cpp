#include "backend/pipeline/pipeline_buffers.h"

#include <cstddef>
#include <new>

namespace velmo {

std::unique_ptr<uint8_t[]> g_RawData;
std::unique_ptr<uint8_t[]> g_ProcessImage;
std::unique_ptr<uint8_t[]> g_BWRow;
std::unique_ptr<uint8_t[]> g_bw_candidate_row;
uint32_t g_image_line_offset = 0;
std::atomic<uint32_t> g_image_reachable_lines{0};

namespace {

std::unique_ptr<uint8_t*[]> g_raw_line_table;
std::unique_ptr<uint8_t*[]> g_image_line_table;
std::atomic<bool> g_image_gone{false};

template <typename T>
std::unique_ptr<T[]> allocate(std::size_t count) {
    return std::unique_ptr<T[]>(new (std::nothrow) T[count]);
}

// A ring of ring_lines lines of line_bytes and a table of one pointer per
// line of the page (line n lies in slot n mod ring_lines); false, nothing
// kept, when memory is short.
bool allocate_ring(uint32_t ring_lines, uint32_t line_bytes, uint32_t lines,
                   std::unique_ptr<uint8_t[]>& ring, std::unique_ptr<uint8_t*[]>& table) {
    if (ring_lines == 0 || line_bytes == 0) return false;
    auto new_ring = allocate<uint8_t>(std::size_t{ring_lines} * line_bytes);
    auto new_table = allocate<uint8_t*>(lines + 1u);
    if (!new_ring || !new_table) return false;
    for (uint32_t n = 0; n < lines; ++n) {
        new_table[n] = new_ring.get() + std::size_t{n % ring_lines} * line_bytes;
    }
    ring = std::move(new_ring);
    table = std::move(new_table);
    return true;
}

}  // namespace

bool allocate_raw_ring(SaneLayerDevice* handle, uint32_t ring_lines) {
    free_raw_ring(handle);
    if (!allocate_ring(ring_lines, handle->dev_line_len, handle->dev_params.Lines, g_RawData,
                       g_raw_line_table)) {
        return false;
    }
    handle->rawdata_lines = g_raw_line_table.get();
    return true;
}

void free_raw_ring(SaneLayerDevice* handle) {
    handle->rawdata_lines = nullptr;
    g_raw_line_table.reset();
    g_RawData.reset();
}

namespace {

void release_image_buffers(SaneLayerDevice* handle) {
    handle->image_lines = nullptr;
    g_image_line_table.reset();
    g_ProcessImage.reset();
    g_BWRow.reset();
    g_bw_candidate_row.reset();
}

}  // namespace

bool allocate_image_ring(SaneLayerDevice* handle, uint32_t ring_lines) {
    release_image_buffers(handle);
    if (handle->to_bw != 0) {
        g_BWRow = allocate<uint8_t>(handle->scanparams.WidthPixels + 1u);
        g_bw_candidate_row = allocate<uint8_t>(
            std::size_t{handle->dev_params.WidthPixels} * handle->dev_pixel_bytes + 1u);
    }
    if ((handle->to_bw != 0 && (!g_BWRow || !g_bw_candidate_row)) ||
        !allocate_ring(ring_lines, handle->bytes_per_row, handle->scanparams.Lines, g_ProcessImage,
                       g_image_line_table)) {
        release_image_buffers(handle);
        return false;
    }
    handle->image_lines = g_image_line_table.get();
    g_image_gone = false;
    return true;
}

void free_image_ring(SaneLayerDevice* handle) {
    release_image_buffers(handle);
    g_image_gone = true;
}

bool image_gone() {
    return g_image_gone.load();
}

void forget_image(SaneLayerDevice* handle) {
    release_image_buffers(handle);
    g_image_gone = false;
}

}  // namespace velmo
