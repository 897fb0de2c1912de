// CorrectValue on each kind of constraint.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "backend/options/option_constraints.h"
#include "backend/options/options.h"

namespace {

using namespace velmo;

// These tests hand CorrectValue a descriptor and a value, and compare the status, the value it
// leaves in place and the info bits. Numbers are clamped, rounded to a step or moved to the
// nearest listed word, and strings are replaced by the list entry they match. Descriptors are
// built by hand around the backend's own ranges and lists, so a change to those tables can change
// the expected results.
SANE_Option_Descriptor with_range(const SANE_Range* range) {
    SANE_Option_Descriptor d{};
    d.type = SANE_TYPE_INT;
    d.constraint_type = SANE_CONSTRAINT_RANGE;
    d.constraint.range = range;
    return d;
}

TEST(CorrectValue, WordsToRangesAndWordLists) {
    // Steps count from the minimum and not from zero: 10, 30, 50, 70, 90. So 39 lies 29 above the
    // minimum and goes to 30, while 40 lies exactly halfway and goes up to 50.
    const SANE_Range stepped = {10, 100, 20};
    SANE_Option_Descriptor dpi{};
    dpi.type = SANE_TYPE_INT;
    dpi.constraint_type = SANE_CONSTRAINT_WORD_LIST;
    dpi.constraint.word_list = dpi_list;
    const SANE_Option_Descriptor threshold = with_range(&threshold_range);
    // The upper end, 14149222, is 215.9 in SANE's 16.16 fixed point. A value one raw unit above it
    // is still clamped, but not reported as inexact.
    const SANE_Option_Descriptor width = with_range(&x_range);
    const SANE_Option_Descriptor steps = with_range(&stepped);
    SANE_Option_Descriptor boolean{};
    boolean.type = SANE_TYPE_BOOL;
    struct Case {
        const char* what;
        const SANE_Option_Descriptor* d;
        SANE_Word in, out;
        SANE_Status status;
        SANE_Int info;
    } cases[] = {
        {"below the range", &threshold, -3, 0, SANE_STATUS_GOOD, SANE_INFO_INEXACT},
        {"above the range", &threshold, 300, 255, SANE_STATUS_GOOD, SANE_INFO_INEXACT},
        {"inside the range", &threshold, 17, 17, SANE_STATUS_GOOD, 0},
        {"one raw unit over is exact enough", &width, 14149223, 14149222, SANE_STATUS_GOOD, 0},
        {"two raw units over are not", &width, 14149224, 14149222, SANE_STATUS_GOOD,
         SANE_INFO_INEXACT},
        {"rounded to the nearest step", &steps, 39, 30, SANE_STATUS_GOOD, SANE_INFO_INEXACT},
        {"half a step rounds up", &steps, 40, 50, SANE_STATUS_GOOD, SANE_INFO_INEXACT},
        {"on a step", &steps, 70, 70, SANE_STATUS_GOOD, 0},
        {"extreme value", &steps, INT32_MIN, 10, SANE_STATUS_GOOD, SANE_INFO_INEXACT},
        {"tie in the word list: the first wins", &dpi, 125, 100, SANE_STATUS_GOOD,
         SANE_INFO_INEXACT},
        {"nearest word", &dpi, 460, 500, SANE_STATUS_GOOD, SANE_INFO_INEXACT},
        {"a listed word", &dpi, 600, 600, SANE_STATUS_GOOD, 0},
        {"far below the list", &dpi, INT32_MIN, 100, SANE_STATUS_GOOD, SANE_INFO_INEXACT},
        {"boolean true", &boolean, 1, 1, SANE_STATUS_GOOD, 0},
        {"boolean out of its two values", &boolean, 2, 2, SANE_STATUS_INVAL, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // CorrectValue writes its result over the input, so it gets a copy and the table stays as
        // it is. A refused value, such as boolean 2, must come back unchanged.
        SANE_Word value = c.in;
        SANE_Int info = 0;
        EXPECT_EQ(CorrectValue(c.d, &value, &info), c.status);
        EXPECT_EQ(value, c.out);
        EXPECT_EQ(info, c.info);
    }
}

TEST(CorrectValue, StringsMatchCaseInsensitivelyByPrefix) {
    SANE_Option_Descriptor source{};
    source.type = SANE_TYPE_STRING;
    source.size = static_cast<SANE_Int>(max_string_size(source_list_ardf));
    source.constraint_type = SANE_CONSTRAINT_STRING_LIST;
    source.constraint.string_list = source_list_ardf;
    // Case is ignored when matching, but a spelling that differs from the entry is still reported
    // as inexact. An input longer than an entry can match too, as Flatbeds does. ARDF alone is
    // refused, although the longer "ardf(top to b" finds its entry.
    struct Case {
        const char* in;
        const char* out;
        SANE_Status status;
        SANE_Int info;
    } cases[] = {
        {"adf", "ADF", SANE_STATUS_GOOD, SANE_INFO_INEXACT},
        {"ADF", "ADF", SANE_STATUS_GOOD, 0},
        {"ARDF", "ARDF", SANE_STATUS_INVAL, 0},
        {"ardf(top to b", "ARDF(Top to Bottom)", SANE_STATUS_GOOD, SANE_INFO_INEXACT},
        {"flat", "Flatbed", SANE_STATUS_GOOD, SANE_INFO_INEXACT},
        {"Flatbeds", "Flatbed", SANE_STATUS_GOOD, SANE_INFO_INEXACT},
        {"tray", "tray", SANE_STATUS_INVAL, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        // The buffer must hold the entry and not just the input: "ardf(top to b" grows to 19
        // characters and a terminator.
        char value[32] = {};
        std::strcpy(value, c.in);
        SANE_Int info = 0;
        EXPECT_EQ(CorrectValue(&source, value, &info), c.status);
        EXPECT_STREQ(value, c.out);
        EXPECT_EQ(info, c.info);
    }
    char value[32] = "adf";
    EXPECT_EQ(CorrectValue(&source, value, nullptr), SANE_STATUS_GOOD);  // info is optional
    EXPECT_EQ(CorrectValue(nullptr, value, nullptr), SANE_STATUS_INVAL);
}

}  // namespace
