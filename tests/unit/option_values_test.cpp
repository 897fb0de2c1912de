// Reading and writing option values: info bits, the threshold's activity and
// the scan area limits per source.
#include "backend/options/cleanup_options.h"
#include "tests/unit/option_fixture.h"

namespace {

using namespace velmo;

// Writes options on handles from the fixture and checks the status, the info bits, the value read
// back and what the write does to other options. A mode or source change reaches furthest: it
// switches the threshold or blank-side skipping on and off, and the source also moves the length
// limits and corrects the corners. Many tests run a table of steps on one handle, so the order of
// the rows matters. Lengths are SANE_Fixed, millimetres times 65536 with the fraction cut off:
// 355.6 mm gives 23304601.
constexpr SANE_Fixed mm(double millimetres) {
    return static_cast<SANE_Fixed>(millimetres * 65536.0);
}
// Expected where a write changes other options as well as the scan parameters: the threshold's
// activity follows the mode, while the length limits and the activity of skipping follow the
// source.
constexpr SANE_Int kReloadBoth = SANE_INFO_RELOAD_OPTIONS | SANE_INFO_RELOAD_PARAMS;

class OptionValues : public test::Options {};

TEST_F(OptionValues, SetAnswersStatusAndInfoBits) {
    struct Case {
        int option;
        const char* text;  // a string value, else word is used
        SANE_Word word;
        SANE_Status status;
        SANE_Int info;
    } cases[] = {
        {OPT_MODE, "Black & White", 0, SANE_STATUS_GOOD, kReloadBoth},
        {OPT_MODE, "black & white", 0, SANE_STATUS_INVAL, 0},
        {OPT_RESOLUTION, nullptr, 250, SANE_STATUS_GOOD, 0},
        {OPT_SOURCE, "ADF", 0, SANE_STATUS_GOOD, kReloadBoth},
        {OPT_SOURCE, "ARDF", 0, SANE_STATUS_INVAL, 0},
        {OPT_TL_X, nullptr, mm(1), SANE_STATUS_GOOD, SANE_INFO_RELOAD_PARAMS},
        {OPT_BR_Y, nullptr, mm(200), SANE_STATUS_GOOD, SANE_INFO_RELOAD_PARAMS},
        {OPT_PREVIEW, nullptr, SANE_TRUE, SANE_STATUS_GOOD, 0},
        {OPT_ORIENTATION, "Landscape", 0, SANE_STATUS_GOOD, 0},
        {OPT_BW_THRESHOLD, nullptr, 200, SANE_STATUS_GOOD, SANE_INFO_RELOAD_PARAMS},
        {OPT_BRIGHTNESS, nullptr, 40, SANE_STATUS_GOOD, 0},
        {OPT_CONTRAST, nullptr, -100, SANE_STATUS_GOOD, 0},
        {OPT_NUM_OPTS, nullptr, 3, SANE_STATUS_INVAL, 0},
        {OPT_STANDARD_GROUP, nullptr, 0, SANE_STATUS_INVAL, 0},
        {OPT_GEOMETRY_GROUP, nullptr, 0, SANE_STATUS_INVAL, 0},
        {OPT_ADVANCED_GROUP, nullptr, 0, SANE_STATUS_INVAL, 0},
        {OPT_ENHANCEMENT_GROUP, nullptr, 0, SANE_STATUS_INVAL, 0},
        {OPT_CLEANUP_GROUP, nullptr, 0, SANE_STATUS_INVAL, 0},
        {OPT_SWDESKEW, nullptr, SANE_TRUE, SANE_STATUS_GOOD, 0},
        {OPT_SWCROP, nullptr, 2, SANE_STATUS_INVAL, 0},
        {OPT_SWSKIP, nullptr, mm(0.5), SANE_STATUS_GOOD, 0},
        {OPT_SWDESPECK, nullptr, 9, SANE_STATUS_GOOD, 0},
        {OPT_SWROTATE, nullptr, SANE_TRUE, SANE_STATUS_GOOD, 0},
        {kOptionCount, nullptr, 0, SANE_STATUS_INVAL, 0},
        {-1, nullptr, 0, SANE_STATUS_INVAL, 0},
    };
    SaneLayerDevice* h = open(0x02);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "option " << c.option << " " << (c.text ? c.text : ""));
        // Starts at 0 for each row, so the bits seen afterwards come from this write alone; a
        // refused write must leave none.
        SANE_Int info = 0;
        SANE_Status status =
            c.text ? set_string(h, c.option, c.text, &info) : set_word(h, c.option, c.word, &info);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(info, c.info);
        // A refused write is not read back: GetValue refuses a group or an index past the end as
        // well, and get_word would report that as a failure of its own.
        if (status != SANE_STATUS_GOOD) continue;
        if (c.text)
            EXPECT_EQ(get_string(h, c.option), c.text);
        else
            EXPECT_EQ(get_word(h, c.option), c.word);
    }
    EXPECT_EQ(set_word(h, OPT_RESOLUTION, 300, nullptr), SANE_STATUS_GOOD);  // info is optional
    SANE_Word word = 0;
    EXPECT_EQ(GetValue(h, OPT_GEOMETRY_GROUP, &word), SANE_STATUS_INVAL);
    EXPECT_EQ(GetValue(h, kOptionCount, &word), SANE_STATUS_INVAL);
    // A null value is refused even for an option that can be set.
    EXPECT_EQ(SetValue(h, OPT_MODE, nullptr, nullptr), SANE_STATUS_INVAL);
}

// Brightness and contrast outside -100..100 are pulled to the nearer end
// and say so; they never wrap around to the other end.
TEST_F(OptionValues, EnhancementLevelsStayInTheirRange) {
    // 356 is 256 + 100, so keeping its low byte would also store 100; in that row only the inexact
    // bit tells a clamped value from a wrapped one. The lowest value is written as a subtraction
    // because 2147483648 does not fit an int.
    struct Case {
        int option;
        SANE_Word set, stored;
        SANE_Int info;
    } cases[] = {
        {OPT_BRIGHTNESS, 100, 100, 0},
        {OPT_BRIGHTNESS, 101, 100, SANE_INFO_INEXACT},
        {OPT_BRIGHTNESS, -2147483647 - 1, -100, SANE_INFO_INEXACT},
        {OPT_CONTRAST, -101, -100, SANE_INFO_INEXACT},
        {OPT_CONTRAST, 356, 100, SANE_INFO_INEXACT},
        {OPT_CONTRAST, 0, 0, 0},
    };
    SaneLayerDevice* h = open(0x02);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "option " << c.option << " set " << c.set);
        SANE_Int info = 0;
        EXPECT_EQ(set_word(h, c.option, c.set, &info), SANE_STATUS_GOOD);
        EXPECT_EQ(info, c.info);
        EXPECT_EQ(get_word(h, c.option), c.stored);
    }
}

TEST_F(OptionValues, ThresholdIsActiveOnlyInBlackAndWhite) {
    SaneLayerDevice* h = open();
    SANE_Int info = 0;
    // Black & White comes twice to show that the threshold gets its select and detect bits back
    // after being inactive. The whole cap is compared, so an inactive threshold must hold neither
    // of them.
    struct Step {
        const char* mode;
        SANE_Int cap;
    } steps[] = {{"Black & White", SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT},
                 {"Grayscale", SANE_CAP_INACTIVE},
                 {"Black & White", SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT},
                 {"Full Color", SANE_CAP_INACTIVE}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.mode);
        ASSERT_EQ(set_string(h, OPT_MODE, s.mode, &info), SANE_STATUS_GOOD);
        EXPECT_EQ(h->opt[OPT_BW_THRESHOLD].cap, s.cap);
    }
    // Reading the mode brings the threshold in line with this handle's mode.
    SaneLayerDevice* other = open();
    // The second handle goes to black and white while the first stays in Full Color, so an
    // activity shared between handles would show as active in the first.
    ASSERT_EQ(set_string(other, OPT_MODE, "Black & White", &info), SANE_STATUS_GOOD);
    EXPECT_EQ(get_string(h, OPT_MODE), "Full Color");
    EXPECT_EQ(h->opt[OPT_BW_THRESHOLD].cap, SANE_CAP_INACTIVE);
}

// Two handles scanning black/white with their own thresholds: each page is
// packed by its handle's threshold, which keeps only its low byte.
TEST_F(OptionValues, ThresholdKeepsItsLowByteForItsHandleOnly) {
    SaneLayerDevice* a = open();
    SaneLayerDevice* b = open();
    EXPECT_EQ(get_word(b, OPT_BW_THRESHOLD), 128);
    // Writes and reads alternate between the handles so that a shared value would show: b must
    // still read 128 after a takes 200, and a must still read 200 after b takes 90.
    ASSERT_EQ(set_word(a, OPT_BW_THRESHOLD, 200, nullptr), SANE_STATUS_GOOD);
    EXPECT_EQ(get_word(b, OPT_BW_THRESHOLD), 128);
    ASSERT_EQ(set_word(b, OPT_BW_THRESHOLD, 90, nullptr), SANE_STATUS_GOOD);
    EXPECT_EQ(get_word(a, OPT_BW_THRESHOLD), 200);
    // 300 is 256 + 44, so 44 is kept. The write still answers good, and the scan setting and the
    // option's value must agree on the result.
    ASSERT_EQ(set_word(a, OPT_BW_THRESHOLD, 300, nullptr), SANE_STATUS_GOOD);
    EXPECT_EQ(a->scan.bw_threshold, 44);
    EXPECT_EQ(get_word(a, OPT_BW_THRESHOLD), 44);
    EXPECT_EQ(b->scan.bw_threshold, 90);
}

TEST_F(OptionValues, SourceSetsTheAreaLimits) {
    SaneLayerDevice* h = open(0x06);
    // Each step starts from the corners the one before left. A corner write corrects what earlier
    // writes left outside the limits but stores its own value as given: br-y stays at 400 mm until
    // the write of tl-x brings it to 19464336, and the -5 mm in tl-x lasts until tl-y is written.
    // A change of source corrects at once, so the feeder's 23304601 drops to 19464336 on the
    // flatbed.
    struct Step {
        const char* what;
        int option;
        const char* source;  // else the corner gets word
        SANE_Word word;
        SANE_Fixed y_max;
        SANE_Fixed tl_x, br_y;  // stored afterwards
    } steps[] = {
        {"ADF raises the length", OPT_SOURCE, "ADF", 0, mm(355.6), 0, 18310758},
        {"br-y at the feeder length", OPT_BR_Y, nullptr, 23304601, mm(355.6), 0, 23304601},
        {"flatbed pulls br-y down", OPT_SOURCE, "Flatbed", 0, 19464336, 0, 19464336},
        {"br-y beyond is stored as given", OPT_BR_Y, nullptr, mm(400), 19464336, 0, mm(400)},
        {"tl-x below is stored as given", OPT_TL_X, nullptr, mm(-5), 19464336, mm(-5), 19464336},
        {"the next corner write pulls both in", OPT_TL_Y, nullptr, mm(2), 19464336, 0, 19464336},
        {"duplex sources take the feeder length", OPT_SOURCE, "ARDF(Top to Bottom)", 0, mm(355.6),
         0, 19464336},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        SANE_Status status = s.source ? set_string(h, s.option, s.source, nullptr)
                                      : set_word(h, s.option, s.word, nullptr);
        // A refusal ends the test here, since the later steps build on the corners this one
        // leaves.
        ASSERT_EQ(status, SANE_STATUS_GOOD);
        EXPECT_EQ(h->opt[OPT_TL_Y].constraint.range->max, s.y_max);
        EXPECT_EQ(h->opt[OPT_BR_Y].constraint.range->max, s.y_max);
        EXPECT_EQ(h->opt[OPT_BR_Y].constraint.range->min, 0);
        EXPECT_EQ(h->val[OPT_TL_X].w, s.tl_x);
        EXPECT_EQ(h->val[OPT_BR_Y].w, s.br_y);
    }
    // 14149222 is 215.9 mm, the limit that br-x is also held to when the feeder is selected.
    EXPECT_EQ(x_range.max, 14149222);  // the width never changes
}

TEST_F(OptionValues, OnlyCornersOutsideOnTheirOwnSideAreMoved) {
    SaneLayerDevice* h = open();
    // The corners are put straight into val, because a corner write through SetValue can correct
    // the ones set before it.
    h->val[OPT_TL_X].w = mm(300);  // top-left beyond the maximum
    h->val[OPT_BR_X].w = mm(-3);   // bottom-right below the minimum
    h->val[OPT_TL_Y].w = mm(-1);
    // A top-left corner is only raised to the minimum and a bottom-right one only lowered to the
    // maximum. 300 mm and -3 mm are out of range on the opposite side, so they stay, while tl-y
    // goes from -1 mm to 0.
    yvHandleSource(h, kFlatbedSource);
    EXPECT_EQ(h->val[OPT_TL_X].w, mm(300));
    EXPECT_EQ(h->val[OPT_BR_X].w, mm(-3));
    EXPECT_EQ(h->val[OPT_TL_Y].w, 0);
}

TEST_F(OptionValues, SetPaperSourceToAdfSelectsTheFeeder) {
    SaneLayerDevice* h = open(0x02);
    // 300 mm is wider than the limit of 215.9 mm, so this shows that selecting the feeder corrects
    // the corners as well as changing the source and its length limit.
    h->val[OPT_BR_X].w = mm(300);
    SetPaperSourceToAdf(h);
    EXPECT_EQ(get_string(h, OPT_SOURCE), "ADF");
    EXPECT_EQ(h->opt[OPT_BR_Y].constraint.range->max, mm(355.6));
    EXPECT_EQ(h->val[OPT_BR_X].w, 14149222);
    // With no handle there is nothing to compare afterwards; the call only has to return.
    SetPaperSourceToAdf(nullptr);
}

// Values outside a clean-up option's range are brought to its nearest end
// and said to be inexact, as every ranged option of the handle does; the
// settings of a scan follow the stored values.
TEST_F(OptionValues, CleanupValuesAreCorrectedAndBecomeTheScanSettings) {
    // The row below the range comes last for each option, so both values are 0 after the loop. The
    // check that no clean-up is wanted relies on that order.
    struct Case {
        int option;
        SANE_Word word;
        SANE_Word stored;
    } cases[] = {
        {OPT_SWSKIP, mm(150), mm(100)},
        {OPT_SWSKIP, mm(-1), 0},
        {OPT_SWDESPECK, 12, 9},
        {OPT_SWDESPECK, -3, 0},
    };
    SaneLayerDevice* h = open(0x02);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "option " << c.option << " value " << c.word);
        SANE_Int info = 0;
        EXPECT_EQ(set_word(h, c.option, c.word, &info), SANE_STATUS_GOOD);
        EXPECT_EQ(info, SANE_INFO_INEXACT);
        EXPECT_EQ(get_word(h, c.option), c.stored);
    }
    EXPECT_FALSE(cleanup_settings(h).any());
    // Here mm() serves only as the conversion to SANE_Fixed: the value is a percentage, so 0.5 is
    // written as 32768 and must come back as 0.5 in skip_percent.
    ASSERT_EQ(set_word(h, OPT_SWSKIP, mm(0.5), nullptr), SANE_STATUS_GOOD);
    ASSERT_EQ(set_word(h, OPT_SWDESPECK, 3, nullptr), SANE_STATUS_GOOD);
    ASSERT_EQ(set_word(h, OPT_SWROTATE, SANE_TRUE, nullptr), SANE_STATUS_GOOD);
    const cleanup::CleanupSettings settings = cleanup_settings(h);
    EXPECT_TRUE(settings.any());
    EXPECT_FALSE(settings.deskew);
    EXPECT_FALSE(settings.crop);
    EXPECT_NEAR(settings.skip_percent, 0.5, 1e-4);
    EXPECT_EQ(settings.despeck, 3);
    EXPECT_TRUE(settings.rotate);
}

// Skipping blank sides is a feeder's matter: inactive on the flatbed,
// active for every feeder source, and inactive again back on the flatbed.
TEST_F(OptionValues, SkipIsActiveOnlyForFeederSources) {
    SaneLayerDevice* h = open(0x06);
    // Holds the handle's pointer, so each call reads the cap as it is at that moment. Only the
    // inactive bit is tested, whatever else the cap holds.
    auto inactive = [h] { return (h->opt[OPT_SWSKIP].cap & SANE_CAP_INACTIVE) != 0; };
    EXPECT_TRUE(inactive());
    for (const char* source : {"ADF", "ARDF(Top to Top)", "ARDF(Top to Bottom)"}) {
        ASSERT_EQ(set_string(h, OPT_SOURCE, source, nullptr), SANE_STATUS_GOOD);
        EXPECT_FALSE(inactive()) << source;
    }
    ASSERT_EQ(set_string(h, OPT_SOURCE, "Flatbed", nullptr), SANE_STATUS_GOOD);
    EXPECT_TRUE(inactive());
    // After the round through the sources, these clean-up options must still have exactly the
    // settable cap: unlike skipping, they stay active on the flatbed.
    for (int option : {OPT_SWDESKEW, OPT_SWCROP, OPT_SWDESPECK, OPT_SWROTATE})
        EXPECT_EQ(h->opt[option].cap, kCapSettable) << option;
}

}  // namespace
