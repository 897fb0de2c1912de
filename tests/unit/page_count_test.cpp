#include <gtest/gtest.h>

#include "backend/device/device_handles.h"
#include "backend/feeder/feeder_read.h"
#include "backend/options/option_constraints.h"
#include "tests/unit/log_capture.h"

namespace velmo::test {
namespace {

// A handle open in the process's list, holding a job, for the length of a
// test: the export that takes no handle answers for such a one.
class OpenHandle {
  public:
    OpenHandle() {
        handle_.next = g_sane_layer_dev_list;
        g_sane_layer_dev_list = &handle_;
        handle_.scan.job_running = 1;
    }
    ~OpenHandle() { g_sane_layer_dev_list = handle_.next; }
    OpenHandle(const OpenHandle&) = delete;
    OpenHandle& operator=(const OpenHandle&) = delete;
    SaneLayerDevice* get() { return &handle_; }
    SaneLayerDevice* operator->() { return &handle_; }

  private:
    SaneLayerDevice handle_;
};

// The turn of each page of a batch of four, by source and orientation.
TEST(PageCount, TurnsByPageSourceAndOrientation) {
    struct Case {
        SANE_Int source;
        SANE_Int orientation;  // 0 Portrait, 1 Landscape
        int angles[4];
        int counts[4];
    } cases[] = {
        {kFlatbedSource, 0, {0, 0, 0, 0}, {-1, -1, -1, -1}},
        {kAdfSource, 0, {0, 0, 0, 0}, {-1, -1, -1, -1}},
        {kArdfTopToBottomSource, 0, {0, 0, 0, 0}, {-1, -1, -1, -1}},
        {kArdfTopToTopSource, 0, {0, 180, 0, 180}, {0, 1, 2, 3}},
        {kFlatbedSource, 1, {90, 90, 90, 90}, {-1, -1, -1, -1}},
        {kArdfTopToBottomSource, 1, {90, 90, 90, 90}, {-1, -1, -1, -1}},
        {kArdfTopToTopSource, 1, {90, 270, 90, 270}, {0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        OpenHandle handle;
        handle->val[OPT_SOURCE].w = c.source;
        handle->val[OPT_ORIENTATION].w = c.orientation;
        for (int page = 0; page < 4; ++page) {
            ARDF_SetCount(handle.get());
            EXPECT_EQ(ARDF_GetCount(), c.counts[page]) << c.source << " page " << page;
            EXPECT_EQ(page_turn_angle(handle.get()), c.angles[page])
                << c.source << "/" << c.orientation << " page " << page;
        }
    }
}

TEST(PageCount, AnotherSourceEndsTheBatchCount) {
    OpenHandle handle;
    handle->val[OPT_SOURCE].w = kArdfTopToTopSource;
    LogCapture log;
    ARDF_SetCount(handle.get());
    ARDF_SetCount(handle.get());
    handle->val[OPT_SOURCE].w = kAdfSource;
    ARDF_SetCount(handle.get());
    EXPECT_EQ(ARDF_GetCount(), -1);
    EXPECT_EQ(log.messages(),
              (std::vector<std::string>{
                  "g_ARDFScanningCount is 0!\n", " g_ARDFScanningCount is 0!\n",
                  "g_ARDFScanningCount is 1!\n", " g_ARDFScanningCount is 1!\n",
                  "Current paper source is 1!\n", " g_ARDFScanningCount is -1!\n"}));
}

// Two open handles count their batches apart; the export answers for the
// one that holds a job, and -1 once none does.
TEST(PageCount, EachHandleCountsItsOwnBatch) {
    OpenHandle counting;
    OpenHandle other;
    counting->val[OPT_SOURCE].w = kArdfTopToTopSource;
    other->val[OPT_SOURCE].w = kArdfTopToTopSource;
    other->scan.job_running = 0;
    for (int page = 0; page < 3; ++page) ARDF_SetCount(counting.get());
    ARDF_SetCount(other.get());
    EXPECT_EQ(page_turn_angle(counting.get()), 0);
    EXPECT_EQ(page_turn_angle(other.get()), 0);
    EXPECT_EQ(ARDF_GetCount(), 2);
    counting->scan.job_running = 0;
    EXPECT_EQ(ARDF_GetCount(), -1);
}

}  // namespace
}  // namespace velmo::test
