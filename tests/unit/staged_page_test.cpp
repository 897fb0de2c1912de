// A page that must be turned passes through the scan's page files: what
// could not be written there loses the page with an I/O error, never a page
// passed off as whole with white where the rows were lost.
#include <gtest/gtest.h>

#include <optional>

#include "backend/core/backend_state.h"
#include "backend/feeder/feeder_read.h"
#include "backend/feeder/page_files.h"
#include "tests/unit/page_file_fixture.h"
#include "tests/unit/page_turn_reference.h"
#include "tests/unit/pipeline_bed.h"

namespace velmo::test {
namespace {

class StagedPage : public PipelineBed {
  protected:
    void SetUp() override {
        PipelineBed::SetUp();
        std::string pattern =
            (std::filesystem::temp_directory_path() / "velmo-staged-XXXXXX").string();
        dir_ = mkdtemp(pattern.data());
        set_page_file_directory(open_page_directory({dir_.string(), false}), dir_.string());
        ASSERT_GE(page_file_directory(), 0);
    }
    void TearDown() override {
        PipelineBed::TearDown();
        handle_.scan.ardf_page_count = -1;
        CloseTmpFile(handle_.scan.page_files);
        set_page_file_directory(UniqueFd(), "");
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    // Starts a grey back side of an "ARDF(Top to Top)" sheet, which comes
    // out upside down and is turned before delivery. All set before the
    // pipeline's threads start.
    void start_back_side() {
        handle_.val[OPT_SOURCE].w = 2;
        handle_.scan.page.plan.out_bits_per_pixel = 8;
        handle_.scan.ardf_page_count = 1;
        start({1, SCALE_NONE, 200, 120, 200, 120, 1.0f, 0});
    }

    // Reads the staged page to its end, chunk bytes a call; while the first
    // limited_calls calls run, no file may grow beyond limit bytes.
    SANE_Status read_staged(SANE_Int chunk, int limited_calls, rlim_t limit) {
        std::vector<SANE_Byte> buffer(static_cast<std::size_t>(chunk));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (int call = 0;; ++call) {
            SANE_Int got = 0;
            SANE_Status status;
            {
                std::optional<FileSizeLimit> full;
                if (call < limited_calls) full.emplace(limit);
                status = ARDF_yvGetImage(&handle_, buffer.data(), chunk, &got);
            }
            image_.insert(image_.end(), buffer.begin(), buffer.begin() + got);
            if (status != SANE_STATUS_GOOD) return status;
            if (std::chrono::steady_clock::now() > deadline) return SANE_STATUS_INVAL;
        }
    }

    bool page_files_left() const {
        const PageFiles& files = handle_.scan.page_files;
        return files.raw.valid() || files.rotated.valid() ||
               !std::filesystem::is_empty(dir_ / kPageDirectoryName);
    }

    std::filesystem::path dir_;
};

// The same page scanned as it lies and staged for each turn: what the
// front end reads is the first turned, whatever its read length (odd ones
// split the turned rows), and no page file is left after it.
TEST_F(StagedPage, EachTurnServesThePageAsScannedTurned) {
    struct Case {
        int32_t orientation;  // 1 Landscape
        int32_t count;        // odd: the back side of a top-to-top sheet
        int quarter_turns;
    } cases[] = {{1, 0, 1}, {1, 1, 3}, {0, 1, 2}};
    for (uint8_t data_type : {uint8_t{1}, uint8_t{2}}) {
        const PageShape page{data_type, SCALE_NONE, 201, 77, 201, 77, 1.0f, 0};
        handle_.scan.page.plan.out_bits_per_pixel = data_type == 2 ? 24 : 8;
        handle_.val[OPT_SOURCE].w = 2;
        handle_.scan.ardf_page_count = 0;  // a front side in Portrait: as scanned
        start(page);
        image_.clear();
        ASSERT_EQ(read_staged(4096, 0, 0), SANE_STATUS_EOF);
        PixelPage scanned(page.width, page.lines, handle_.scan.page.plan.out_bits_per_pixel);
        ASSERT_EQ(image_.size(), scanned.bytes.size());
        scanned.bytes = image_;
        for (const Case& c : cases) {
            const Bytes expected = turned(scanned, c.quarter_turns).bytes;
            for (SANE_Int chunk : {1, 7, 601, 1 << 20}) {
                SCOPED_TRACE(testing::Message() << "data type " << int{data_type} << ", "
                                                << 90 * c.quarter_turns << ", reads of " << chunk);
                handle_.scan.ardf_page_count = c.count;
                start(page);
                handle_.val[OPT_ORIENTATION].w = c.orientation;
                image_.clear();
                ASSERT_EQ(read_staged(chunk, 0, 0), SANE_STATUS_EOF);
                EXPECT_EQ(image_, expected);
                EXPECT_FALSE(page_files_left());
                EXPECT_FALSE(handle_.scan.page_files.strips.active());
            }
        }
    }
}

// A cancel while the turned page is served ends it at the next read, and
// lets nothing of it through to the next page.
TEST_F(StagedPage, ACancelWhileServingDropsTheTurnedPage) {
    start_back_side();
    std::vector<SANE_Byte> buffer(1000);
    SANE_Int got = 0;
    do {
        ASSERT_EQ(ARDF_yvGetImage(&handle_, buffer.data(), 1000, &got), SANE_STATUS_GOOD);
    } while (got == 0);
    cancel_phase(handle_.scan);
    EXPECT_EQ(ARDF_yvGetImage(&handle_, buffer.data(), 1000, &got), SANE_STATUS_CANCELLED);
    EXPECT_FALSE(handle_.scan.page_files.strips.active());
    EXPECT_FALSE(page_files_left());

    image_.clear();
    start_back_side();
    EXPECT_EQ(read_staged(4096, 0, 0), SANE_STATUS_EOF);
    EXPECT_EQ(image_.size(), page_bytes());
}

TEST_F(StagedPage, AWholePageIsTurnedServedAndLeavesNoFile) {
    start_back_side();
    EXPECT_EQ(read_staged(4096, 0, 0), SANE_STATUS_EOF);
    EXPECT_EQ(image_.size(), page_bytes());
    EXPECT_FALSE(page_files_left());
}

// As on a full disk: the raw page file takes no more for a while.
TEST_F(StagedPage, ARawPageThatCouldNotBeWrittenIsLost) {
    start_back_side();
    EXPECT_EQ(read_staged(4096, 3, 1), SANE_STATUS_IO_ERROR);
    EXPECT_TRUE(image_.empty());
    EXPECT_FALSE(page_files_left());
}

}  // namespace
}  // namespace velmo::test
