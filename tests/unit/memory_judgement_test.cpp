// The free-memory check before a page: three times the image (six unpacked
// ones for a side that is cleaned) and at least 60 MiB, counting free RAM
// and free swap, read from a meminfo under the test's VELMO_ROOT.
#include "backend/feeder/memory_judgement.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/unit/backend_tree.h"

namespace {

using velmo::SaneLayerDevice;

class MemoryJudgement : public testing::Test {
  protected:
    void write_meminfo(const std::string& text) {
        std::filesystem::create_directories(tree_.root() / "proc");
        std::ofstream(tree_.root() / "proc/meminfo") << text;
    }
    static std::string meminfo(long free_ram, long free_swap) {
        return "MemTotal:       16000000 kB\nMemFree:        " + std::to_string(free_ram) +
               " kB\nMemAvailable:   9000000 kB\nSwapTotal:      2000000 kB\nSwapFree:       " +
               std::to_string(free_swap) + " kB\n";
    }
    static SANE_Status judge(uint8_t data_type, uint32_t width, uint32_t lines) {
        SaneLayerDevice device;
        device.scan.page.plan.scanparams.DataType = data_type;
        device.scan.page.plan.scanparams.WidthPixels = width;
        device.scan.page.plan.scanparams.Lines = lines;
        return velmo::JudgeSystemMemory(&device);
    }

    velmo::test::BackendTree tree_;
};

TEST_F(MemoryJudgement, AsksForThreeImagesAndTheMinimum) {
    struct Row {
        long free_ram, free_swap;
        uint8_t data_type;
        uint32_t width, lines;
        SANE_Status expected;
    };
    // Colour 5099 x 6599 is 98579 KiB: it needs 295737 KiB.
    for (Row row :
         {Row{295737, 0, 2, 5099, 6599, SANE_STATUS_GOOD},
          Row{200000, 95736, 2, 5099, 6599, SANE_STATUS_NO_MEM},
          Row{200000, 95737, 2, 5099, 6599, SANE_STATUS_GOOD},
          Row{61439, 0, 1, 849, 1099, SANE_STATUS_NO_MEM},
          Row{61440, 0, 1, 849, 1099, SANE_STATUS_GOOD},
          Row{40000, 30000, 1, 849, 1099, SANE_STATUS_GOOD},
          Row{61440, 0, 0, 3, 3, SANE_STATUS_GOOD}, Row{0, 61439, 0, 3, 3, SANE_STATUS_NO_MEM}}) {
        write_meminfo(meminfo(row.free_ram, row.free_swap));
        EXPECT_EQ(judge(row.data_type, row.width, row.lines), row.expected)
            << row.free_ram << " + " << row.free_swap << " KiB, type " << int{row.data_type};
    }
}

// A side that is cleaned is held whole as grey or colour beside the
// clean-up's working images: six times its unpacked size, a black-and-white
// side counted as the grey it is cleaned from.
TEST_F(MemoryJudgement, AsksForSixUnpackedSidesWhenTheSideIsCleaned) {
    struct Row {
        long free_ram;
        uint8_t data_type;
        SANE_Status expected;
    };
    // 600 dpi Legal, 5100 x 8400: colour 125507 KiB, grey and black/white
    // 41835 KiB.
    for (Row row : {Row{753041, 2, SANE_STATUS_NO_MEM}, Row{753042, 2, SANE_STATUS_GOOD},
                    Row{251009, 1, SANE_STATUS_NO_MEM}, Row{251010, 1, SANE_STATUS_GOOD},
                    Row{251009, 0, SANE_STATUS_NO_MEM}, Row{251010, 0, SANE_STATUS_GOOD}}) {
        write_meminfo(meminfo(row.free_ram, 0));
        SaneLayerDevice device;
        device.val[velmo::OPT_SWDESPECK].w = 2;
        device.scan.page.plan.scanparams.DataType = row.data_type;
        device.scan.page.plan.scanparams.WidthPixels = 5100;
        device.scan.page.plan.scanparams.Lines = 8400;
        EXPECT_EQ(velmo::JudgeSystemMemory(&device), row.expected)
            << row.free_ram << " KiB, type " << int{row.data_type};
    }
}

TEST_F(MemoryJudgement, CountsAMissingLineOrFileAsNoMemory) {
    write_meminfo("MemTotal: 16000000 kB\nMemFree: 9000000 kB\n");
    EXPECT_EQ(judge(1, 100, 100), SANE_STATUS_GOOD);
    write_meminfo("MemTotal: 16000000 kB\nSwapFree: 9000000 kB\n");
    EXPECT_EQ(judge(1, 100, 100), SANE_STATUS_GOOD);
    write_meminfo("MemTotal: 16000000 kB\n");
    EXPECT_EQ(judge(1, 100, 100), SANE_STATUS_NO_MEM);
    std::filesystem::remove(tree_.root() / "proc/meminfo");
    EXPECT_EQ(judge(1, 100, 100), SANE_STATUS_NO_MEM);
}

TEST_F(MemoryJudgement, KeepsTheCallersValueOfAMissingLine) {
    write_meminfo("SwapFree:\t  1234 kB\n");
    int64_t free_ram = 77, free_swap = 0;
    velmo::GetSystemMemory(&free_ram, &free_swap);
    EXPECT_EQ(free_ram, 77);
    EXPECT_EQ(free_swap, 1234);
}

}  // namespace
