// The read thread, the processing thread and the delivery call together:
// whole pages through rings of every size, the delivery's splitting of
// requests, a front end that stops reading, cancels and stops.
#include <gtest/gtest.h>

#include <future>

#include "backend/device/device_handles.h"
#include "backend/pipeline/ring_sizes.h"
#include "backend/sane/entry_points.h"
#include "tests/unit/log_capture.h"
#include "tests/unit/pipeline_bed.h"

namespace {

using namespace velmo;
using velmo::test::g_fake_writes;
using velmo::test::LogCapture;
using velmo::test::PageShape;
using velmo::test::PipelineBed;
using namespace std::chrono_literals;

constexpr PageShape kGrey{1, SCALE_NONE, 1000, 3, 1000, 3, 1.0f, 0};

// Grey at 300 dpi, every byte the chart's line through the gamma table.
std::vector<uint8_t> grey_page(uint32_t width, uint32_t lines, const uint8_t* table) {
    std::vector<uint8_t> page(std::size_t{width} * lines);
    for (uint32_t y = 0; y < lines; ++y) {
        vscan::chart_line(0, 0, y, width, 1, page.data() + std::size_t{y} * width);
    }
    for (uint8_t& byte : page) byte = table[byte];
    return page;
}

class Pipeline : public PipelineBed {
  protected:
    // Where a page's threads are made to wait before the test acts.
    enum class Blocked { device_read, ring_full, image_not_taken };

    // Starts a 100-line grey page and returns once its threads block there:
    // in a device read that does not answer, on an image ring of ten lines
    // the front end does not empty, or with the whole image made and not
    // taken.
    bool start_blocked(Blocked where) {
        g_image_mem_limit = where == Blocked::ring_full ? 10 * 1000 : 20971520;
        device_.held = where == Blocked::device_read;
        start({1, SCALE_NONE, 1000, 100, 1000, 100, 1.0f, 0});
        switch (where) {
            case Blocked::device_read:
                return eventually([&] { return device_.reads_waiting.load() > 0; });
            case Blocked::ring_full:
                return eventually([&] { return handle_.scan.page.imagedata_end.load() == 9; });
            case Blocked::image_not_taken:
                return eventually([&] { return !handle_.scan.page.processing(); });
        }
        return false;
    }
};

TEST_F(Pipeline, DeliverySplitsRequestsIntoLinesAndCursorSteps) {
    struct Case {
        const char* what;
        std::vector<SANE_Int> requests;
        std::vector<SANE_Int> lengths;
    } cases[] = {
        {"a request of 2.5 lines gets 2", {2500, 2500}, {2000, 1000}},
        {"small requests walk through a line", {400, 700, 5000}, {400, 700, 1900}},
        {"one byte, then the rest", {1, 4000}, {1, 999 + 2000}},
    };
    use_gamma([](int n) { return 255 - n; });
    const std::vector<uint8_t> expected = grey_page(1000, 3, gamma_->data());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        image_.clear();
        start(kGrey);
        ASSERT_TRUE(eventually([&] { return handle_.scan.page.image_produce.load() == 3000; }));
        std::vector<SANE_Byte> buffer(8000);
        for (std::size_t call = 0; call < c.requests.size(); ++call) {
            SANE_Int got = -1;
            EXPECT_EQ(yvGetImage(&handle_, buffer.data(), c.requests[call], &got),
                      SANE_STATUS_GOOD);
            EXPECT_EQ(got, c.lengths[call]) << "call " << call;
            image_.insert(image_.end(), buffer.begin(), buffer.begin() + got);
        }
        // The call that finds the processing over may still answer GOOD
        // (with nothing left to give); then end of file.
        EXPECT_EQ(read_page(100), SANE_STATUS_EOF);
        EXPECT_EQ(image_, expected);
        EXPECT_FALSE(handle_.scan.page.read_thread.running());
        EXPECT_FALSE(handle_.scan.page.process_thread.running());
    }
}

// Every producer gives the same image through rings of one line as through
// the default rings, whatever the front end's read size: the rings wrap
// hundreds of times without a line lost, repeated or overwritten early.
TEST_F(Pipeline, TinyRingsGiveTheSameImageAsLargeOnes) {
    const PageShape pages[] = {
        {1, SCALE_NONE, 300, 120, 300, 120, 1.0f, 0},
        {2, SCALE_NONE, 200, 90, 201, 90, 1.0f, -1},
        {0, SCALE_NONE, 300, 120, 297, 120, 1.0f, 3},
        {1, SCALE_DOWNSCALE, 300, 150, 100, 50, 1.0f / 3, 0},
        {2, SCALE_DOWNSCALE, 300, 150, 150, 75, 0.5f, 0},
        {0, SCALE_DOWNSCALE, 600, 200, 200, 66, 1.0f / 3, 0},
        {0, SCALE_DOWNSCALE, 300, 200, 200, 133, 2.0f / 3, 0},
        {1, SCALE_UPSCALE, 120, 60, 160, 80, 4.0f / 3, 0},
        {2, SCALE_UPSCALE, 120, 60, 200, 100, 5.0f / 3, 0},
        {0, SCALE_UPSCALE, 120, 60, 200, 100, 5.0f / 3, 0},
    };
    use_gamma([](int n) { return n / 2 + 64; });
    for (const PageShape& page : pages) {
        SCOPED_TRACE(testing::Message() << "data type " << int{page.data_type} << " scale "
                                        << page.scale_type << " width " << page.width);
        g_rawdata_mem_limit = 31457280;
        g_image_mem_limit = 20971520;
        image_.clear();
        start(page);
        ASSERT_EQ(read_page(1 << 20), SANE_STATUS_EOF);
        const std::vector<uint8_t> reference = image_;
        EXPECT_EQ(reference.size(), page_bytes());
        for (SANE_Int chunk : {1, 7, 4096}) {
            g_rawdata_mem_limit = 1;
            g_image_mem_limit = 1;
            image_.clear();
            start(page);
            ASSERT_EQ(read_page(chunk), SANE_STATUS_EOF) << "chunk " << chunk;
            EXPECT_EQ(image_, reference) << "chunk " << chunk;
        }
    }
}

// A front end that takes nothing while the image ring is full: after nine
// one-second waits the page fails. What was produced is still delivered,
// whole lines only, and then "out of memory" -- whether the device had
// already sent the whole page (it fitted in the raw ring) or not.
TEST_F(Pipeline, FrontEndThatStopsReadingGetsTheProducedLinesThenNoMem) {
    struct Case {
        const char* what;
        uint64_t raw_limit;
        std::chrono::seconds pause;
        SANE_Status end;
    } cases[] = {
        {"page fits in the raw ring", 31457280, 15s, SANE_STATUS_NO_MEM},
        {"page larger than both rings", 20000, 15s, SANE_STATUS_NO_MEM},
        {"a pause under nine waits", 31457280, 5s, SANE_STATUS_EOF},
    };
    const PageShape page{1, SCALE_NONE, 1000, 400, 1000, 400, 1.0f, 0};
    use_gamma([](int n) { return n; });
    const std::vector<uint8_t> expected = grey_page(1000, 400, gamma_->data());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_rawdata_mem_limit = c.raw_limit;
        g_image_mem_limit = 50 * 1000;
        image_.clear();
        start(page);
        std::vector<SANE_Byte> buffer(300);
        SANE_Int got = 0;
        ASSERT_EQ(yvGetImage(&handle_, buffer.data(), 300, &got), SANE_STATUS_GOOD);
        image_.assign(buffer.begin(), buffer.begin() + got);
        std::this_thread::sleep_for(c.pause);
        EXPECT_EQ(read_page(4096), c.end);
        ASSERT_LE(image_.size(), expected.size());
        EXPECT_EQ(image_.size() % 1000, 0u) << image_.size();
        EXPECT_TRUE(std::equal(image_.begin(), image_.end(), expected.begin()));
        if (c.end == SANE_STATUS_EOF) {
            EXPECT_EQ(image_.size(), expected.size());
        }
        EXPECT_EQ(read_page(4096), c.end) << "the status stays";
    }
}

TEST_F(Pipeline, CancelEndsEveryPhaseWithoutAHang) {
    for (Blocked where : {Blocked::device_read, Blocked::ring_full, Blocked::image_not_taken}) {
        SCOPED_TRACE(static_cast<int>(where));
        ASSERT_TRUE(start_blocked(where));
        const auto begun = std::chrono::steady_clock::now();
        cancel_phase(handle_.scan);
        handle_.scan.page.scan_status = SANE_STATUS_CANCELLED;
        image_.clear();
        EXPECT_EQ(read_page(4096), SANE_STATUS_CANCELLED);
        EXPECT_TRUE(image_.empty());
        EXPECT_LT(std::chrono::steady_clock::now() - begun, 8s);
        device_.held = false;
        handle_.scan.page.read_thread.join();
        handle_.scan.page.process_thread.join();
        // The processor let the image go; its view is the page's until
        // end_page.
        EXPECT_TRUE(handle_.scan.page.has(kImageGone));
    }
}

// end_job stops threads wherever they block: in a device read, on a full
// image ring, or holding a finished image nobody took; the next page works.
TEST_F(Pipeline, EndScanStopsBlockedThreadsAndTheNextPageWorks) {
    for (Blocked where : {Blocked::device_read, Blocked::ring_full, Blocked::image_not_taken}) {
        SCOPED_TRACE(static_cast<int>(where));
        ASSERT_TRUE(start_blocked(where));
        const auto begun = std::chrono::steady_clock::now();
        end_job(&handle_);
        EXPECT_LT(std::chrono::steady_clock::now() - begun, 6s);
        EXPECT_FALSE(handle_.scan.page.read_thread.running());
        EXPECT_FALSE(handle_.scan.page.process_thread.running());
        EXPECT_EQ(handle_.scan.page.image_lines.load(), nullptr);
        EXPECT_EQ(handle_.scan.page.rawdata_lines, nullptr);
        EXPECT_FALSE(handle_.scan.page.stop_requested());
        device_.held = false;

        g_image_mem_limit = 20971520;
        image_.clear();
        start(kGrey);
        EXPECT_EQ(read_page(4096), SANE_STATUS_EOF);
        EXPECT_EQ(image_.size(), 3000u);
    }
}

TEST_F(Pipeline, AFailedDeviceReadEndsThePageAfterTheLinesBeforeIt) {
    device_.fail_at = 40;
    start({1, SCALE_NONE, 1000, 100, 1000, 100, 1.0f, 0});
    SANE_Status end = read_page(4096);
    EXPECT_NE(end, SANE_STATUS_EOF);
    EXPECT_NE(end, SANE_STATUS_GOOD);
    EXPECT_EQ(image_.size(), 40u * 1000);
}

TEST(RingSizes, BudgetsBelowOneLineAndWakeMarksThatCouldNeverBeReached) {
    EXPECT_EQ(raw_ring_lines(31457280, 15300), 2056u);
    EXPECT_EQ(raw_ring_lines(100, 15300), 1u);
    EXPECT_EQ(raw_ring_lines(0, 15300), 1u);
    EXPECT_EQ(raw_ring_lines(100, 0), 0u);

    struct Case {
        uint32_t scale_type, to_bw, line, row, ring, wake;
    } cases[] = {
        {SCALE_NONE, 0, 2550, 2550, 12336, 411},    {SCALE_NONE, 1, 2550, 319, 12336, 51},
        {SCALE_UPSCALE, 0, 2550, 4250, 12336, 246}, {SCALE_NONE, 0, 2 * 1048576, 100, 50, 5},
        {SCALE_NONE, 0, 2550, 2550, 100, 99},       {SCALE_NONE, 0, 2550, 2550, 1, 1},
    };
    for (const Case& c : cases) {
        SaneLayerDevice h;
        h.scan.page.plan.scale_type = c.scale_type;
        h.scan.page.plan.to_bw = c.to_bw;
        h.scan.page.plan.dev_line_len = c.line;
        h.scan.page.plan.bytes_per_row = c.row;
        EXPECT_EQ(raw_wake_line(h, c.ring), c.wake) << c.line << " " << c.ring;
    }
}

TEST(RingSizes, AnUpscaleImageRingHoldsWhatOneDeviceLineWrites) {
    SaneLayerDevice h;
    h.scan.page.plan.scale_type = SCALE_UPSCALE;
    h.scan.page.plan.x_zoom = h.scan.page.plan.y_zoom = 2.0f;
    h.scan.page.plan.dev_params.Lines = 50;
    h.scan.page.plan.scanparams.Lines = 100;
    h.scan.page.plan.bytes_per_row = 1000;
    // Every row has one line after it, the last one two: three lines and
    // the previous row.
    EXPECT_EQ(image_ring_lines(h, 1), 4u);
    EXPECT_EQ(image_ring_lines(h, 20971520), 20971u);
    h.scan.page.plan.scale_type = SCALE_NONE;
    EXPECT_EQ(image_ring_lines(h, 1), 1u);
}

}  // namespace

// Two handles of one scanner, as a front end holding both would use them:
// closing the idle one while the other is mid-page leaves that page whole,
// and both scan exact pages one after the other.
TEST_F(Pipeline, ASecondHandleOfTheScannerNeverTouchesTheFirstOnesPage) {
    use_gamma([](int n) { return n ^ 0x5A; });
    const std::vector<uint8_t> expected = grey_page(1000, 100, gamma_->data());
    const PageShape page{1, SCALE_NONE, 1000, 100, 1000, 100, 1.0f, 0};

    ASSERT_TRUE(start_blocked(Blocked::device_read));
    auto* idle = new SaneLayerDevice;
    idle->link_layer_dev = &idle->link_record;
    idle->next = g_sane_layer_dev_list;
    g_sane_layer_dev_list = idle;
    sane_velmo_close(idle);
    device_.held = false;
    image_.clear();
    EXPECT_EQ(read_page(4096), SANE_STATUS_EOF);
    EXPECT_EQ(image_, expected) << "the open handle's page after the idle one closed";

    SaneLayerDevice second;
    for (SaneLayerDevice* scanning : {&second, &handle_, &second}) {
        image_.clear();
        start(page, *scanning);
        EXPECT_EQ(read_page(4096, *scanning), SANE_STATUS_EOF);
        EXPECT_EQ(image_, expected) << (scanning == &second ? "second" : "first") << " handle";
    }
    end_job(&second);
}

// Two handles scaling at different zooms: the second handle's whole page,
// made and delivered while the first one's processing waits for room, leaves
// the first handle's column tables alone, and its page comes out as it does
// when it scans alone.
TEST_F(Pipeline, TwoHandlesScalingAtOnceKeepTheirOwnColumnTables) {
    use_gamma([](int n) { return n ^ 0x3C; });
    const PageShape half{1, SCALE_DOWNSCALE, 1000, 100, 500, 50, 0.5f, 0};
    const PageShape most{1, SCALE_DOWNSCALE, 1000, 100, 750, 75, 0.75f, 0};
    start(half);
    ASSERT_EQ(read_page(4096), SANE_STATUS_EOF);
    const std::vector<uint8_t> alone = image_;
    ASSERT_EQ(alone.size(), 500u * 50u);

    // A ring of ten image lines the front end does not empty yet; the reader
    // has the whole device page by then, so the device is free for the other.
    g_image_mem_limit = 10 * 500;
    start(half);
    ASSERT_TRUE(eventually([&] {
        return device_.next.load() == half.device_lines &&
               handle_.scan.page.imagedata_end.load() == 9;
    }));
    SaneLayerDevice other;
    image_.clear();
    start(most, other);
    EXPECT_EQ(read_page(4096, other), SANE_STATUS_EOF);
    EXPECT_EQ(image_.size(), 750u * 75u);
    end_job(&other);

    image_.clear();
    EXPECT_EQ(read_page(4096), SANE_STATUS_EOF);
    EXPECT_EQ(image_, alone) << "the first handle's page after the other scaled";
}

// The processing thread publishes the page's last lines and stops while a
// delivery call is between its looks at the ring: the call still copies no
// more than the front end asked for, and the rest comes with the next calls.
TEST_F(Pipeline, ADeliveryRacingTheEndOfProcessingStaysInsideTheRequest) {
    use_gamma([](int n) { return 255 - n; });
    const std::vector<uint8_t> expected = grey_page(1000, 100, gamma_->data());
    ASSERT_TRUE(start_blocked(Blocked::device_read));
    static std::atomic<bool>* held = nullptr;
    held = &device_.held;
    g_delivery_seam = [](SaneLayerDevice* handle) {
        g_delivery_seam = nullptr;
        *held = false;
        ASSERT_TRUE(eventually([&] { return !handle->scan.page.processing(); }));
    };
    constexpr SANE_Int kRequest = 4096;
    constexpr SANE_Byte kGuard = 0xA5;
    std::vector<SANE_Byte> buffer(expected.size() + kRequest, kGuard);
    SANE_Int got = -1;
    const SANE_Status status = yvGetImage(&handle_, buffer.data(), kRequest, &got);
    g_delivery_seam = nullptr;
    EXPECT_EQ(status, SANE_STATUS_GOOD);
    ASSERT_GE(got, 0);
    ASSERT_LE(got, kRequest);
    EXPECT_TRUE(std::all_of(buffer.begin() + kRequest, buffer.end(), [](SANE_Byte b) {
        return b == kGuard;
    })) << "bytes written past the request";
    image_.assign(buffer.begin(), buffer.begin() + got);
    EXPECT_EQ(read_page(kRequest), SANE_STATUS_EOF);
    EXPECT_EQ(image_, expected);
}

// A device that goes on sending after the cancel: the drain ends by its
// time-out as a whole, so the job close that waits for the page ends too.
TEST_F(Pipeline, ADeviceThatKeepsSendingAfterACancelDoesNotHoldTheJobClose) {
    ASSERT_TRUE(start_blocked(Blocked::device_read));
    cancel_phase(handle_.scan);
    handle_.scan.page.scan_status = SANE_STATUS_CANCELLED;
    device_.endless = true;
    device_.held = false;
    auto closing = std::async(std::launch::async, [&] { end_page(&handle_, PageEnd::finish); });
    const bool ended = closing.wait_for(20s) == std::future_status::ready;
    device_.endless = false;  // lets a drain that has no end go, so the test can end
    closing.wait();
    EXPECT_TRUE(ended) << "the page's end waited for as long as the device sent";
    EXPECT_GT(device_.next.load(), 100u) << "the drain read what the device sent";
    EXPECT_EQ(read_page(4096), SANE_STATUS_CANCELLED);
}

// A cancel that interrupts a call of the handle, as a signal handler does:
// it logs nothing and sends nothing (neither is safe there); the call it
// interrupted sends the cancel command once it goes on, the page ends
// CANCELLED, and the front end's next cancel closes the job.
TEST_F(Pipeline, ACancelInterruptingACallLeavesTheDeviceWorkToThatCall) {
    ASSERT_TRUE(start_blocked(Blocked::device_read));
    const int writes = g_fake_writes.load();
    {
        LogCapture log;
        ASSERT_TRUE(handle_.call_gate.enter(FrontEndCall::read));  // the read a signal interrupts
        sane_velmo_cancel(&handle_);
        handle_.call_gate.leave();
        EXPECT_TRUE(log.messages().empty()) << log.messages().front();
    }
    EXPECT_EQ(g_fake_writes.load(), writes);
    EXPECT_TRUE(handle_.cancelled());
    EXPECT_EQ(handle_.scan.page.scan_status.load(), SANE_STATUS_CANCELLED);

    LogCapture log;
    device_.held = false;
    std::vector<SANE_Byte> buffer(4096);
    SANE_Int got = 0;
    SANE_Status status = SANE_STATUS_GOOD;
    for (int call = 0; call < 1000 && status == SANE_STATUS_GOOD; ++call) {
        status = sane_velmo_read(&handle_, buffer.data(), 4096, &got);
    }
    EXPECT_EQ(status, SANE_STATUS_CANCELLED);
    EXPECT_GT(g_fake_writes.load(), writes) << "the cancel command went out from the read";
    EXPECT_TRUE(log.contains("Run into Cancel Scan\n"));
    sane_velmo_cancel(&handle_);
    EXPECT_EQ(handle_.scan.next_cancel_closes_job.load(), 0) << "the second cancel closed the job";
    EXPECT_FALSE(handle_.scan.page.read_thread.running());
}
