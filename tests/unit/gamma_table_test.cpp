// Reading the gamma file, and applying the table.
#include "backend/imaging/gamma_table.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "backend/imaging/byte_lookup.h"
#include "tests/unit/data_file_fixture.h"

namespace {

using namespace velmo;

// Ends each value with a newline, the last included, so the cases without a final newline are
// spelled out by hand. The parameter is a plain function pointer, so a lambda passed here can't
// capture.
std::string lines(int count, int (*value)(int)) {
    std::string text;
    for (int n = 0; n < count; ++n) text += std::to_string(value(n)) + "\n";
    return text;
}

TEST(GammaTable, ReadsOneValuePerLine) {
    test::ScratchDir dir;
    // Values keep their low eight bits: 300 gives 300 - 256 = 44 and -1 gives 255. In the 300-line
    // case the lines from 256 on hold 9, which would show at entry 0 if reading wrapped round.
    struct Case {
        const char* name;
        std::string text;
        // Expected entries at 0, 1, 2, 3, 100 and 255.
        std::array<int, 6> at;
    } cases[] = {
        {"inverse", lines(256, [](int n) { return 255 - n; }), {255, 254, 253, 252, 155, 0}},
        {"modulo 256", "300\n-1\n256\n  7 apples\n", {44, 255, 0, 7, 7, 7}},
        {"later lines ignored",
         lines(300, [](int n) { return n % 256 == n ? n / 2 : 9; }),
         {0, 0, 1, 1, 50, 127}},
        // Grey levels past the last line keep its value.
        {"three lines", "10\n20\n30\n", {10, 20, 30, 30, 30, 30}},
        {"no final newline", "10\n20", {10, 20, 20, 20, 20, 20}},
        {"overflowing value", "99999999999999999999999\n5\n", {255, 5, 5, 5, 5, 5}},
        {"empty", "", {0, 1, 2, 3, 100, 255}},
    };
    for (const Case& c : cases) {
        uint8_t table[256] = {};
        // An empty file still counts as read and returns 1, with the identity as its table; the
        // zeroed array shows that those entries were really written.
        EXPECT_EQ(LoadGrayGammaTable(dir.write("gamma.txt", c.text).c_str(), table), 1) << c.name;
        const int index[6] = {0, 1, 2, 3, 100, 255};
        for (int k = 0; k < 6; ++k)
            EXPECT_EQ(table[index[k]], c.at[k]) << c.name << " " << index[k];
    }
}

TEST(GammaTable, MissingFileGivesTheIdentityAndReportsIt) {
    test::ScratchDir dir;
    uint8_t table[256];
    // Prefilled so that an entry the loader leaves alone shows up as 7 instead of its own index.
    std::fill(std::begin(table), std::end(table), uint8_t{7});
    EXPECT_EQ(LoadGrayGammaTable(dir.path("none.txt").c_str(), table), 0);
    for (int n = 0; n < 256; ++n) ASSERT_EQ(table[n], n);
}

TEST(GammaTable, AppliesToEveryByte) {
    uint8_t table[256];
    for (int n = 0; n < 256; ++n) table[n] = static_cast<uint8_t>(n ^ 0x5A);
    // One byte longer than the count passed below, to catch a write past the end. The largest
    // value is 36 * 7 = 252, so nothing wraps and the checks can compare plain ints.
    uint8_t row[37];
    for (int i = 0; i < 37; ++i) row[i] = static_cast<uint8_t>(i * 7);
    apply_gamma(table, row, 36);
    for (int i = 0; i < 36; ++i) ASSERT_EQ(row[i], (i * 7) ^ 0x5A) << i;
    EXPECT_EQ(row[36], 36 * 7) << "past the count";
}

// Every lookup kernel of this architecture against the table itself: every
// byte value under tables whose rows differ everywhere, and lengths around
// the 16- and 32-byte steps.
TEST(GammaTable, EveryLookupKernelGivesEveryEntry) {
    using Kernel = void (*)(const uint8_t*, uint8_t*, uint32_t);
    std::vector<Kernel> kernels = {byte_lookup::apply_plain};
#if defined(__x86_64__)
    // Asked at run time, since an x86-64 processor without AVX2 would stop on an illegal
    // instruction.
    if (byte_lookup::avx2_supported()) kernels.push_back(byte_lookup::apply_avx2);
#elif defined(__aarch64__)
    kernels.push_back(byte_lookup::apply_neon);
#endif
    std::mt19937 random(4242);
    std::vector<std::vector<uint8_t>> tables(4, std::vector<uint8_t>(256));
    for (int n = 0; n < 256; ++n) {
        tables[0][n] = static_cast<uint8_t>(random());
        tables[1][n] = static_cast<uint8_t>(255 - n);
        tables[2][n] = static_cast<uint8_t>(n);
        // Jumps between 127 and 128, so an index taken as signed gives the wrong half.
        tables[3][n] = n < 128 ? 0 : 255;
    }
    for (const Kernel kernel : kernels) {
        for (const auto& table : tables) {
            for (const uint32_t count : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 33u, 255u, 256u, 1027u}) {
                std::vector<uint8_t> row(count + 1);
                // 151 is odd, so any 256 consecutive positions hold every byte value once; the
                // lengths 256 and 1027 therefore look up the whole table.
                for (uint32_t i = 0; i <= count; ++i) row[i] = static_cast<uint8_t>(i * 151 + 7);
                // The kernel overwrites the row in place, so the indexes have to be kept for the
                // check.
                const std::vector<uint8_t> before = row;
                kernel(table.data(), row.data(), count);
                for (uint32_t i = 0; i < count; ++i) ASSERT_EQ(row[i], table[before[i]]) << i;
                EXPECT_EQ(row[count], before[count]) << "past the count";
            }
        }
    }
}

}  // namespace
