// Upscaling by interpolation: widening one device row, and the lines
// inserted between two widened rows.
#include <cstring>

#include "backend/core/log_source.h"
#include "backend/imaging/gray_to_bw.h"
#include "backend/imaging/scaling.h"
#include "backend/imaging/short_row.h"
#include "log/debug_log.h"

namespace velmo {

namespace {

constexpr const char* kLogSource = log_source::kProcessImage;

// Writes pixels of p bytes into the output row as long as a whole pixel
// still fits (grey: up to out_width, colour: while o < out_width - 2).
class RowWriter {
  public:
    RowWriter(uint8_t* out, uint32_t out_width, uint32_t p, bool bw)
        : out_(out),
          stop_(out_width >= p - 1 ? out_width - (p - 1) : 0),
          p_(p),
          bw_(bw),
          threshold_(g_gray2bw_factor.load(std::memory_order_relaxed)) {}

    bool room() const { return o_ < stop_; }
    uint32_t position() const { return o_; }

    void pixel(const uint8_t* px) {
        std::memcpy(out_ + o_, px, p_);
        o_ += p_;
    }
    // The c pixels between L and R, weighted by their distance; black/white
    // scans interpolate darkness instead, so that an inserted pixel packs
    // black exactly when it lies nearer a dark neighbour.
    void inserted(const uint8_t* left, const uint8_t* right, int c) {
        for (int m = 1; m <= c && room(); ++m) {
            for (uint32_t ch = 0; ch < p_; ++ch) {
                const int wl = c - m + 1, wr = m;
                int value;
                if (bw_) {
                    const int dl = left[ch] < threshold_ ? 2 : 0,
                              dr = right[ch] < threshold_ ? 2 : 0;
                    value = threshold_ - (wl * dl + wr * dr) / (c + 1);
                } else {
                    value = (wl * left[ch] + wr * right[ch]) / (c + 1);
                }
                out_[o_ + ch] = static_cast<uint8_t>(value & 0xFF);
            }
            o_ += p_;
        }
    }
    // Whatever the passes left unwritten repeats the last pixel written (or
    // fallback when none was), never black or the slot's old bytes.
    void fill_rest(uint32_t out_width, const uint8_t* fallback) {
        for (; o_ < out_width; ++o_) out_[o_] = o_ >= p_ ? out_[o_ - p_] : fallback[o_ % p_];
    }

  private:
    uint8_t* out_;
    uint32_t o_ = 0;
    uint32_t stop_;
    uint32_t p_;
    bool bw_;
    int threshold_;
};

}  // namespace

int ScaleUP_a_row(const SaneLayerDevice* handle, const uint8_t* src, uint8_t* out,
                  uint32_t out_width) {
    if (out == nullptr || g_InsertTable == nullptr) return 10;
    const uint32_t p = handle->dev_pixel_bytes;
    if (p != 1 && p != 3) {
        DBG_ERR("Undefined data type: %d\n", static_cast<int>(p));
        DBG_ERR("Data type must be 1, 2\n");
        return 0;
    }
    const int64_t row_bytes = static_cast<int64_t>(handle->dev_params.WidthPixels) * p;
    if (row_bytes < p) return 0;
    const int add_pixel = handle->add_pixel;
    const bool short_row = add_pixel < 0;
    const uint8_t* table = g_InsertTable.get();
    RowWriter w(out, out_width, p, handle->to_bw != 0);

    // The device pixels, each followed by its interpolated ones; a short row
    // keeps its last pixel (grey) or last two (colour) for the right end.
    const int64_t limit =
        p == 1 ? row_bytes - (short_row ? 1 : 0) : row_bytes - (short_row ? 6 : 3);
    for (int64_t q = 0; (p == 1 ? q < limit : q <= limit) && w.room(); q += p) {
        const uint8_t* px = src + q;
        const uint8_t* right = q + 2 * p <= row_bytes ? px + p : px;
        w.pixel(px);
        w.inserted(px, right, table[q / p]);
    }

    const uint8_t* b = src + row_bytes - p;
    if (w.position() < out_width) {
        if (add_pixel >= 0)
            DBG_WARN("Error happen! add pixel should be less than zero if reach here\n");
        // The right end: the blends between the last two device pixels A and
        // B and then B, each followed by interpolated pixels as if they were
        // device pixels.
        const uint8_t* a = row_bytes >= 2 * p ? b - p : b;
        const int missing = short_row ? -add_pixel : 0;
        const int count = (add_pixel < 0 ? -add_pixel : add_pixel) + 1;
        const int whole = static_cast<int>(handle->x_zoom);
        const float frac = handle->x_zoom - static_cast<float>(whole);
        auto tail_pixel = [&](int t, uint8_t* px) {
            for (uint32_t ch = 0; ch < p; ++ch)
                px[ch] = short_row::blended(a[ch], b[ch], missing, t);
        };
        int last = 0;
        uint8_t here[3], next[3];
        tail_pixel(0, here);
        for (int t = 0; t < count && w.room(); ++t) {
            const int64_t at = p == 1 ? limit + t + 1 : limit / 3 + 3 * t + 2 + 1;
            int c = whole - 1;
            const int v = static_cast<int>(static_cast<float>(at) * frac);
            if (v > last) {
                ++c;
                last = v;
            }
            if (t + 1 < count) {
                tail_pixel(t + 1, next);
            } else {
                std::memcpy(next, here, p);
            }
            w.pixel(here);
            w.inserted(here, next, c);
            std::memcpy(here, next, p);
        }
    }
    if (w.position() != out_width) {
        DBG_ERR("J: %d,  width: %d -- Out of Memory or Need adding pixels\n",
                static_cast<int>(w.position()), static_cast<int>(out_width));
        w.fill_rest(out_width, b);
    }
    return 0;
}

int insert_lines(SaneLayerDevice* handle, int i, int n) {
    if (n == 0) {
        DBG_WARN("insert 0 line\n");
        return 0;
    }
    if (n < 0 || i < 1) return 0;
    uint8_t** lines = handle->image_lines;
    const uint32_t bytes = handle->bytes_per_row;
    // The row just written moves below the lines made between it and the
    // row before.
    std::memmove(lines[i + n], lines[i], bytes);
    const uint8_t* q = lines[i + n];
    const uint8_t* p = lines[i - 1];
    for (int t = 0; t < n; ++t) {
        uint8_t* line = lines[i + t];
        if (handle->to_bw != 0) {
            // Bits the two rows agree on stay; where they differ the middle
            // line turns black and the lines before (after) it follow the
            // upper (lower) row.
            const int middle = n / 2;
            if (t == middle) {
                for (uint32_t k = 0; k < bytes; ++k) line[k] = static_cast<uint8_t>(p[k] | q[k]);
            } else {
                std::memmove(line, t < middle ? p : q, bytes);
            }
        } else {
            const int wp = n - t, wq = t + 1;
            for (uint32_t k = 0; k < bytes; ++k) {
                line[k] = static_cast<uint8_t>((wp * p[k] + wq * q[k]) / (n + 1));
            }
        }
    }
    return 0;
}

}  // namespace velmo
