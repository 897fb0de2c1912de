// The pipeline threads in the test process against a scanner emulated at
// the transport's operation table: the bound Read hands out lines of the
// virtual scanner's chart, Write accepts every command. Real threads, real
// rings, real semaphores.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "backend/core/backend_state.h"
#include "backend/core/handle.h"
#include "backend/device/config_file.h"
#include "backend/device/transport_binding.h"
#include "backend/pipeline/image_delivery.h"
#include "backend/pipeline/pipeline_threads.h"
#include "backend/pipeline/scan_start.h"
#include "tools/virtual-scanner/core/test_chart.h"

namespace velmo::test {

// The emulated device: `lines` chart lines of `width` pixels, then nothing
// (a read returns 0, as after a time-out).
struct FakeDevice {
    uint32_t width = 0;
    uint32_t channels = 1;
    uint32_t lines = 0;
    std::atomic<uint32_t> next{0};
    std::atomic<int64_t> fail_at{-1};  // the read of this line fails
    std::atomic<bool> held{false};     // reads wait (up to the read time-out) while set
    std::atomic<bool> endless{false};  // past its lines the device goes on sending
    std::atomic<int> reads_waiting{0};
};

inline std::atomic<FakeDevice*> g_fake_device{nullptr};
inline std::atomic<uint64_t> g_fake_read_timeout_ms{5000};

inline int fake_read(int32_t, unsigned char* buffer, int length) noexcept {
    FakeDevice* device = g_fake_device.load();
    if (device == nullptr) return -1;
    ++device->reads_waiting;
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(g_fake_read_timeout_ms.load());
    while (device->held.load() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    --device->reads_waiting;
    if (device->held.load()) return 0;
    const uint32_t line = device->next.load();
    if (line >= device->lines && !device->endless.load()) return 0;
    if (static_cast<int64_t>(line) == device->fail_at.load()) return -1;
    std::vector<uint8_t> row(std::size_t{device->width} * device->channels);
    vscan::chart_line(0, 0, line % device->lines, device->width, device->channels, row.data());
    const auto count = std::min<std::size_t>(row.size(), static_cast<std::size_t>(length));
    std::memcpy(buffer, row.data(), count);
    device->next = line + 1;
    return static_cast<int>(count);
}
inline std::atomic<int> g_fake_writes{0};
inline int fake_write(int32_t, unsigned char*, int length) noexcept {
    ++g_fake_writes;
    return length;
}
inline int fake_set_timeout(int selector, uint64_t ms) noexcept {
    if (selector == 1) g_fake_read_timeout_ms = ms;
    return 1;
}
inline uint64_t fake_get_timeout(int) noexcept {
    return 1000;
}

// What the front end asked for and how the device scans it.
struct PageShape {
    uint8_t data_type;  // 0 black/white, 1 grey, 2 colour
    uint32_t scale_type;
    uint32_t device_width, device_lines;
    uint32_t width, lines;
    float zoom;
    int32_t add_pixel;
};

class PipelineBed : public ::testing::Test {
  protected:
    void SetUp() override {
        TransportOps& usb = g_transport_ops[kLinkUsb];
        usb.LRead = fake_read;
        usb.LWrite = fake_write;
        usb.Lset_timeout = fake_set_timeout;
        usb.Lget_timeout = fake_get_timeout;
        g_fake_device = &device_;
        saved_limits_[0] = g_rawdata_mem_limit;
        saved_limits_[1] = g_image_mem_limit;
        for (int n = 0; n < 256; ++n) identity_[n] = static_cast<uint8_t>(n);
    }
    void TearDown() override {
        end_job(&handle_);
        g_fake_device = nullptr;
        g_transport_ops[kLinkUsb] = TransportOps{};
        g_rawdata_mem_limit = saved_limits_[0];
        g_image_mem_limit = saved_limits_[1];
    }

    // Sets the handle up for page as the geometry would, and starts it as
    // sane_start does (the start command goes to the emulated device).
    void start(const PageShape& page) { start(page, handle_); }
    void start(const PageShape& page, SaneLayerDevice& h) {
        end_page(&h, PageEnd::stop);
        h.link_layer_dev = &h.link_record;
        h.val[OPT_ORIENTATION].w = 0;
        const bool colour = page.data_type == 2;
        h.scan.page.plan.scanparams.DataType = page.data_type;
        h.scan.page.plan.scanparams.WidthPixels = page.width;
        h.scan.page.plan.scanparams.Lines = page.lines;
        h.scan.page.plan.dev_params.DataType = colour ? 2 : 1;
        h.scan.page.plan.dev_params.WidthPixels = page.device_width;
        h.scan.page.plan.dev_params.Lines = page.device_lines;
        h.scan.page.plan.dev_pixel_bytes = colour ? 3 : 1;
        h.scan.page.plan.out_pixel_bytes = colour ? 3.0f : 1.0f;
        h.scan.page.plan.to_bw = page.data_type == 0 ? 1 : 0;
        h.scan.page.plan.bytes_per_row = page.data_type == 0
                                             ? (page.width + 7) / 8
                                             : page.width * h.scan.page.plan.dev_pixel_bytes;
        h.scan.page.plan.dev_line_len = page.device_width * h.scan.page.plan.dev_pixel_bytes;
        h.scan.page.plan.scale_type = page.scale_type;
        h.scan.page.plan.x_zoom = h.scan.page.plan.y_zoom = page.zoom;
        h.scan.page.plan.add_pixel = page.add_pixel;
        device_.width = page.device_width;
        device_.channels = h.scan.page.plan.dev_pixel_bytes;
        device_.lines = page.device_lines;
        device_.next = 0;

        h.scan.page.plan.page_tables.gamma = gamma_;
        change_phase(h.scan, {ScanPhase::cancelled}, ScanPhase::starting);
        ASSERT_EQ(yvStartScan(&h), SANE_STATUS_GOOD);
    }

    // Reads until the delivery answers something other than GOOD, chunk
    // bytes a call; the bytes land in image_.
    SANE_Status read_page(SANE_Int chunk) { return read_page(chunk, handle_); }
    SANE_Status read_page(SANE_Int chunk, SaneLayerDevice& h) {
        std::vector<SANE_Byte> buffer(static_cast<std::size_t>(chunk));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            SANE_Int got = 0;
            SANE_Status status = yvGetImage(&h, buffer.data(), chunk, &got);
            image_.insert(image_.end(), buffer.begin(), buffer.begin() + got);
            if (status != SANE_STATUS_GOOD) return status;
            if (std::chrono::steady_clock::now() > deadline) return SANE_STATUS_IO_ERROR;
        }
    }

    // Waits (bounded) until cond holds.
    template <typename Cond>
    static bool eventually(Cond cond, std::chrono::seconds bound = std::chrono::seconds(30)) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (!cond()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    // The gamma table of every grey page started from now on: byte n
    // becomes table(n).
    template <typename Table>
    void use_gamma(Table table) {
        auto gamma = std::make_shared<GammaTable>();
        for (int n = 0; n < 256; ++n)
            (*gamma)[static_cast<std::size_t>(n)] = static_cast<uint8_t>(table(n));
        gamma_ = gamma;
    }

    uint64_t page_bytes() const {
        return uint64_t{handle_.scan.page.plan.scanparams.Lines} *
               handle_.scan.page.plan.bytes_per_row;
    }

    SaneLayerDevice handle_;
    FakeDevice device_;
    std::vector<uint8_t> image_;
    uint8_t identity_[256];
    std::shared_ptr<const GammaTable> gamma_;  // null: grey rows uncorrected
    uint64_t saved_limits_[2] = {};
};

}  // namespace velmo::test
