#include <gtest/gtest.h>

#include <memory>

#include "backend/core/backend_state.h"
#include "backend/feeder/feeder_read.h"
#include "backend/options/option_constraints.h"
#include "tests/unit/log_capture.h"

namespace velmo::test {
namespace {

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
        auto handle = std::make_unique<SaneLayerDevice>();
        handle->val[OPT_SOURCE].w = c.source;
        handle->val[OPT_ORIENTATION].w = c.orientation;
        g_ARDFScanningCount = -1;
        for (int page = 0; page < 4; ++page) {
            EXPECT_EQ(ARDF_SetCount(handle.get()), 1);
            EXPECT_EQ(ARDF_GetCount(), c.counts[page]) << c.source << " page " << page;
            EXPECT_EQ(page_turn_angle(handle.get()), c.angles[page])
                << c.source << "/" << c.orientation << " page " << page;
        }
    }
}

TEST(PageCount, AnotherSourceEndsTheBatchCount) {
    auto handle = std::make_unique<SaneLayerDevice>();
    handle->val[OPT_SOURCE].w = kArdfTopToTopSource;
    g_ARDFScanningCount = -1;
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

}  // namespace
}  // namespace velmo::test
