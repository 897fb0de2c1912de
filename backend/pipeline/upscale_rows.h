// The line arithmetic of upscaling: how many interpolated lines follow the
// widened row of each device line. Shared by the producer and by the sizing
// of the image ring, which must hold the most lines one device line writes.
#pragma once

#include <cstdint>

namespace velmo {

struct RowInsert {
    int32_t lines;  // interpolated lines after the row
    bool insert;    // whether the producer interpolates (insert_lines) at all
    bool clamped;   // cut back so the image ends at its last line
};

class UpscaleRows {
  public:
    UpscaleRows(float zoom, int32_t device_lines, int32_t image_lines)
        : whole_(static_cast<int32_t>(zoom)),
          frac_(zoom - static_cast<float>(static_cast<int32_t>(zoom))),
          device_lines_(device_lines),
          image_lines_(image_lines) {}

    int32_t whole() const { return whole_; }
    float frac() const { return frac_; }

    // whole - 1 lines, one more where k * frac passes a new integer. Called
    // once for every device line, in order: it advances the running maximum.
    int32_t step(int32_t k) {
        int32_t n = whole_ - 1;
        int32_t v = static_cast<int32_t>(static_cast<float>(k) * frac_);
        if (v > last_) {
            last_ = v;
            ++n;
        }
        return n;
    }

    // The lines after the row of device line k (k > 0) placed at image line
    // i (< image lines): the last device line fills the rest of the image,
    // and no line is ever placed at or past the image's end.
    RowInsert after(int32_t n, int32_t k, int32_t i) const {
        if (k == device_lines_ - 1) n = image_lines_ - i - 1;
        if (n != 0 && i + n >= image_lines_) return {image_lines_ - i - 1, true, true};
        return {n, n != 0, false};
    }

  private:
    int32_t whole_;
    float frac_;
    int32_t device_lines_;
    int32_t image_lines_;
    int32_t last_ = 0;
};

}  // namespace velmo
