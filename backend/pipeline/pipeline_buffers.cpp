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

// Line n of a table of `lines` entries lies in slot n mod ring_lines.
void fill_table(uint8_t** table, uint32_t lines, uint8_t* ring, uint32_t ring_lines,
                uint32_t line_bytes) {
    for (uint32_t n = 0; n < lines; ++n) {
        table[n] = ring + std::size_t{n % ring_lines} * line_bytes;
    }
}

}  // namespace

bool allocate_raw_ring(SaneLayerDevice* handle, uint32_t ring_lines) {
    free_raw_ring(handle);
    const uint32_t lines = handle->dev_params.Lines;
    const uint32_t line_bytes = handle->dev_line_len;
    if (ring_lines == 0 || line_bytes == 0) return false;
    auto ring = allocate<uint8_t>(std::size_t{ring_lines} * line_bytes);
    auto table = allocate<uint8_t*>(lines + 1u);
    if (!ring || !table) return false;
    fill_table(table.get(), lines, ring.get(), ring_lines, line_bytes);
    g_RawData = std::move(ring);
    g_raw_line_table = std::move(table);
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
    const uint32_t lines = handle->scanparams.Lines;
    const uint32_t line_bytes = handle->bytes_per_row;
    if (ring_lines == 0 || line_bytes == 0) return false;
    auto ring = allocate<uint8_t>(std::size_t{ring_lines} * line_bytes);
    auto table = allocate<uint8_t*>(lines + 1u);
    if (!ring || !table) return false;
    if (handle->to_bw != 0) {
        g_BWRow = allocate<uint8_t>(handle->scanparams.WidthPixels + 1u);
        g_bw_candidate_row = allocate<uint8_t>(
            std::size_t{handle->dev_params.WidthPixels} * handle->dev_pixel_bytes + 1u);
        if (!g_BWRow || !g_bw_candidate_row) {
            g_BWRow.reset();
            g_bw_candidate_row.reset();
            return false;
        }
    }
    fill_table(table.get(), lines, ring.get(), ring_lines, line_bytes);
    g_ProcessImage = std::move(ring);
    g_image_line_table = std::move(table);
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
