// The SANE standard names beside the system's own: what each stores (the
// index the scan reads), what it reads back as, and the setting that
// turns them off.
#include <cstring>

#include "backend/device/config_file.h"
#include "backend/sane/entry_points.h"
#include "tests/unit/option_fixture.h"

namespace {

using namespace velmo;
using velmo::test::strings;

// Includes the bit of kAdfBits (0x06 is 0x02 plus 0x04). The cases below accept "ADF Duplex" with
// 0x06 and refuse it with 0x02, so the 0x04 bit makes the difference.
constexpr uint8_t kDuplexBits = 0x06;
constexpr uint8_t kAdfBits = 0x02;

class StandardValues : public test::Options {};

// Each row sets one option by name on a handle opened for it. The rows also pin that names match
// by exact case ("color" is refused), that a mode name does not work for another option, and that
// a duplex source needs a scanner that has one.
TEST_F(StandardValues, AliasStoresTheSystemIndexAndReadsBackAsSet) {
    struct Case {
        bool standard_values;
        uint8_t bits;
        int option;
        const char* text;
        SANE_Status status;
        SANE_Int stored;  // the index the scan reads
        // The source rows expect RGB because they leave the mode at its default, full colour.
        SANE_Frame frame;
    } cases[] = {
        {true, kDuplexBits, OPT_MODE, "Color", SANE_STATUS_GOOD, kModeFullColor, SANE_FRAME_RGB},
        {true, kDuplexBits, OPT_MODE, "Gray", SANE_STATUS_GOOD, kModeGrayscale, SANE_FRAME_GRAY},
        {true, kDuplexBits, OPT_MODE, "Lineart", SANE_STATUS_GOOD, kModeBlackWhite,
         SANE_FRAME_GRAY},
        {true, kDuplexBits, OPT_MODE, "Full Color", SANE_STATUS_GOOD, kModeFullColor,
         SANE_FRAME_RGB},
        {true, kDuplexBits, OPT_MODE, "color", SANE_STATUS_INVAL, 0, SANE_FRAME_RGB},
        {true, kDuplexBits, OPT_SOURCE, "ADF Duplex", SANE_STATUS_GOOD, kArdfTopToTopSource,
         SANE_FRAME_RGB},
        {true, kDuplexBits, OPT_SOURCE, "ARDF(Top to Bottom)", SANE_STATUS_GOOD,
         kArdfTopToBottomSource, SANE_FRAME_RGB},
        {true, kAdfBits, OPT_SOURCE, "ADF Duplex", SANE_STATUS_INVAL, 0, SANE_FRAME_RGB},
        {true, kDuplexBits, OPT_ORIENTATION, "Color", SANE_STATUS_INVAL, 0, SANE_FRAME_RGB},
        {false, kDuplexBits, OPT_MODE, "Color", SANE_STATUS_INVAL, 0, SANE_FRAME_RGB},
        {false, kDuplexBits, OPT_MODE, "Gray", SANE_STATUS_INVAL, 0, SANE_FRAME_RGB},
        {false, kDuplexBits, OPT_SOURCE, "ADF Duplex", SANE_STATUS_INVAL, 0, SANE_FRAME_RGB},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.standard_values << " " << c.text);
        // Set before open, so that the handle is both opened and set under the row's setting.
        g_standard_values = c.standard_values;
        SaneLayerDevice* h = open(c.bits);
        SANE_Int info = 0;
        ASSERT_EQ(set_string(h, c.option, c.text, &info), c.status);
        if (c.status != SANE_STATUS_GOOD) {
            // A refused set leaves info at the 0 it was given. The stored and frame values of such
            // a row are fillers and are not compared.
            EXPECT_EQ(info, 0);
            continue;
        }
        // An exact match, so an alias must not be flagged SANE_INFO_INEXACT although another name
        // has the same index.
        EXPECT_EQ(info, SANE_INFO_RELOAD_OPTIONS | SANE_INFO_RELOAD_PARAMS);
        EXPECT_EQ(h->val[c.option].w, c.stored);
        // "Color" and "Full Color" both store kModeFullColor, so the index alone cannot tell which
        // name to give back.
        EXPECT_EQ(get_string(h, c.option), c.text);
        SANE_Parameters p{};
        ASSERT_EQ(sane_velmo_get_parameters(h, &p), SANE_STATUS_GOOD);
        EXPECT_EQ(p.format, c.frame);
    }
}

// The name read back follows the last set of that option only: a corner
// written later keeps it, a listed name or the feeder export replaces it.
TEST_F(StandardValues, ReadBackNameFollowsTheLastSet) {
    SaneLayerDevice* h = open(kDuplexBits);
    ASSERT_EQ(set_string(h, OPT_SOURCE, "ADF Duplex", nullptr), SANE_STATUS_GOOD);
    ASSERT_EQ(set_string(h, OPT_MODE, "Lineart", nullptr), SANE_STATUS_GOOD);
    // Equality also proves that SANE_CAP_INACTIVE is clear: the alias switches the threshold on.
    EXPECT_EQ(h->opt[OPT_BW_THRESHOLD].cap, SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT);
    ASSERT_EQ(set_word(h, OPT_BR_Y, 23304601, nullptr), SANE_STATUS_GOOD);
    EXPECT_EQ(get_string(h, OPT_SOURCE), "ADF Duplex");
    EXPECT_EQ(h->opt[OPT_BR_Y].constraint.range->max, adf_y_range.max);
    // This name has the same index as "ADF Duplex", so only the remembered name changes here.
    ASSERT_EQ(set_string(h, OPT_SOURCE, "ARDF(Top to Top)", nullptr), SANE_STATUS_GOOD);
    EXPECT_EQ(get_string(h, OPT_SOURCE), "ARDF(Top to Top)");
    // Puts the alias back, so that the next call has a remembered name to replace.
    ASSERT_EQ(set_string(h, OPT_SOURCE, "ADF Duplex", nullptr), SANE_STATUS_GOOD);
    SetPaperSourceToAdf(h);
    EXPECT_EQ(get_string(h, OPT_SOURCE), "ADF");
    ASSERT_EQ(set_string(h, OPT_MODE, "Black & White", nullptr), SANE_STATUS_GOOD);
    EXPECT_EQ(get_string(h, OPT_MODE), "Black & White");
    initOptions(h);
    EXPECT_EQ(get_string(h, OPT_MODE), "Full Color");
    EXPECT_EQ(get_string(h, OPT_SOURCE), "Flatbed");
}

// Every value a front end can set or read back fits the size the
// descriptor promises, for every kind of scanner, with the additions on or off.
TEST_F(StandardValues, SizeHoldsEveryValue) {
    const char* const unlisted[] = {"Gray", "Lineart"};
    for (bool standard : {false, true}) {
        for (uint8_t bits : {uint8_t{0}, kAdfBits, kDuplexBits}) {
            // The int conversion prints the bits as a number; a uint8_t would be streamed as a
            // character.
            SCOPED_TRACE(testing::Message() << standard << " bits " << int{bits});
            g_standard_values = standard;
            SaneLayerDevice* h = open(bits);
            for (int option : {OPT_MODE, OPT_SOURCE, OPT_ORIENTATION}) {
                const SANE_Option_Descriptor& d = h->opt[option];
                for (const std::string& entry : strings(d.constraint.string_list)) {
                    // Strictly less, because a SANE string size counts the closing NUL: "Lineart"
                    // has 7 characters and needs a size of at least 8.
                    EXPECT_LT(static_cast<SANE_Int>(entry.size()), d.size) << entry;
                    EXPECT_EQ(set_string(h, option, entry.c_str(), nullptr), SANE_STATUS_GOOD);
                    EXPECT_EQ(get_string(h, option), entry);
                }
            }
            for (const char* name : unlisted) {
                // A refusal is no failure here, since these names are refused when the additions
                // are off; only an accepted name has to fit.
                if (set_string(h, OPT_MODE, name, nullptr) == SANE_STATUS_GOOD) {
                    EXPECT_LT(static_cast<SANE_Int>(std::strlen(name)), h->opt[OPT_MODE].size);
                }
            }
        }
    }
}

}  // namespace
