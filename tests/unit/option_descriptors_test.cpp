// The descriptor table, the source list per scanner and the defaults of a handle.
#include <cstring>

#include "backend/device/config_file.h"
#include "tests/unit/option_fixture.h"

namespace {

using namespace velmo;
using velmo::test::strings;

// What one descriptor should hold, with the constraint's kind but not its contents, which are
// checked separately. A null name marks a group heading; option 0 is different and has an empty
// string as its name.
struct Expected {
    const char* name;
    const char* title;
    const char* desc;
    SANE_Value_Type type;
    SANE_Unit unit;
    SANE_Int size;
    SANE_Int cap;
    SANE_Constraint_Type constraint;
};

class OptionDescriptors : public test::Options {};

// With the standard values turned off the table is exactly the system's.
TEST_F(OptionDescriptors, TableIsAsOffered) {
    // Must be set before open(): a handle takes its lists from this switch when it is opened and
    // keeps them when the switch changes later.
    g_standard_values = false;
    SaneLayerDevice* h = open();
    ASSERT_NE(h->opt, nullptr);
// The same closing text ends both the brightness and the contrast description, joined on as a
// string literal. By its formula, a value of 200 at contrast 50 becomes 128 + 72 * 1.5 = 236, and
// brightness 10 adds 12.8, so the result is rounded to 249.
#define CURVE                                                                           \
    "Each value v of 0-255 becomes 128 + (v - 128) * (100 + contrast) / 100 + 1.28 * "  \
    "brightness, rounded and clamped to 0-255, after the scanner's own correction; in " \
    "Black & White the threshold moves so that the same pixels turn black."
    // Rows stand in option order, since the loop below compares them by index. A string option's
    // size is its longest entry plus the terminating zero: 14 for "Black & White", 8 for
    // "Flatbed", 10 for "Landscape". In the capabilities, 4 is SANE_CAP_SOFT_DETECT, 5 adds
    // SANE_CAP_SOFT_SELECT, 32 is SANE_CAP_INACTIVE, and 37 is all three.
    const Expected expected[kOptionCount] = {
        {"", "Number of options",
         "Read-only option that specifies how many options a specific devices supports.",
         SANE_TYPE_INT, SANE_UNIT_NONE, 4, 4, SANE_CONSTRAINT_NONE},
        {nullptr, "Standard", "Source, mode and resolution options", SANE_TYPE_GROUP,
         SANE_UNIT_NONE, 4, 0, SANE_CONSTRAINT_NONE},
        {"mode", "Scan mode", "Selects the scan mode (e.g., lineart, monochrome, or color).",
         SANE_TYPE_STRING, SANE_UNIT_NONE, 14, 5, SANE_CONSTRAINT_STRING_LIST},
        {"resolution", "Scan resolution", "Sets the resolution of the scanned image.",
         SANE_TYPE_INT, SANE_UNIT_DPI, 4, 5, SANE_CONSTRAINT_WORD_LIST},
        {"source", "Scan source", "Selects the scan source (such as a document-feeder).",
         SANE_TYPE_STRING, SANE_UNIT_NONE, 8, 5, SANE_CONSTRAINT_STRING_LIST},
        {nullptr, "Geometry", "Scan area and media size options", SANE_TYPE_GROUP, SANE_UNIT_NONE,
         4, 0, SANE_CONSTRAINT_NONE},
        {"tl-x", "Top-left x", "Top-left x position of scan area.", SANE_TYPE_FIXED, SANE_UNIT_MM,
         4, 5, SANE_CONSTRAINT_RANGE},
        {"tl-y", "Top-left y", "Top-left y position of scan area.", SANE_TYPE_FIXED, SANE_UNIT_MM,
         4, 5, SANE_CONSTRAINT_RANGE},
        {"br-x", "Bottom-right x", "Bottom-right x position of scan area.", SANE_TYPE_FIXED,
         SANE_UNIT_MM, 4, 5, SANE_CONSTRAINT_RANGE},
        {"br-y", "Bottom-right y", "Bottom-right y position of scan area.", SANE_TYPE_FIXED,
         SANE_UNIT_MM, 4, 5, SANE_CONSTRAINT_RANGE},
        {"preview", "Preview", "Request a preview-quality scan.", SANE_TYPE_BOOL, SANE_UNIT_NONE, 4,
         5, SANE_CONSTRAINT_NONE},
        {nullptr, "Advanced", "Hardware specific options", SANE_TYPE_GROUP, SANE_UNIT_NONE, 4, 0,
         SANE_CONSTRAINT_NONE},
        {"Orientation", "Orientation", "Orientation(portrait or landscape)", SANE_TYPE_STRING,
         SANE_UNIT_NONE, 10, 5, SANE_CONSTRAINT_STRING_LIST},
        {"bw_threshold", "Threshold", "Threshold for B/W", SANE_TYPE_INT, SANE_UNIT_NONE, 4, 32,
         SANE_CONSTRAINT_RANGE},
        {"page-loaded", "Page loaded",
         "Whether the document feeder holds paper, as the scanner's last status reply said; "
         "refreshed at most every 5 s while the scanner is idle and the option is read",
         SANE_TYPE_BOOL, SANE_UNIT_NONE, 4,
         SANE_CAP_HARD_SELECT | SANE_CAP_SOFT_DETECT | SANE_CAP_INACTIVE, SANE_CONSTRAINT_NONE},
        {nullptr, "Enhancement", "Image modification options", SANE_TYPE_GROUP, SANE_UNIT_NONE, 4,
         0, SANE_CONSTRAINT_NONE},
        {"brightness", "Brightness", "Brightens (above 0) or darkens (below 0) the image. " CURVE,
         SANE_TYPE_INT, SANE_UNIT_NONE, 4, 5 | SANE_CAP_EMULATED, SANE_CONSTRAINT_RANGE},
        {"contrast", "Contrast",
         "Spreads (above 0) or flattens (below 0) the tones around mid-grey. " CURVE, SANE_TYPE_INT,
         SANE_UNIT_NONE, 4, 5 | SANE_CAP_EMULATED, SANE_CONSTRAINT_RANGE},
        {nullptr, "Document clean-up",
         "Corrections the driver makes to each whole page before it is delivered", SANE_TYPE_GROUP,
         SANE_UNIT_NONE, 4, 0, SANE_CONSTRAINT_NONE},
        {"swdeskew", "Straighten pages",
         "Straighten a page whose paper edge or text lines are skewed by up to 10 degrees. A page "
         "with nothing to measure is left as it is.",
         SANE_TYPE_BOOL, SANE_UNIT_NONE, 4, 5, SANE_CONSTRAINT_NONE},
        {"swcrop", "Crop to the paper",
         "Cut the page to the paper's edge where the scan area shows the backing around a "
         "narrower page; never into the paper.",
         SANE_TYPE_BOOL, SANE_UNIT_NONE, 4, 5, SANE_CONSTRAINT_NONE},
        // Inactive: a new handle starts on the flatbed.
        {"swskip", "Skip blank sides",
         "Leave out a side from the document feeder whose share of ink, after noise is removed "
         "and away from the paper's edges, is below this percentage; 0 turns it off. 0.005 % suits "
         "ordinary office paper. Only for the document feeder.",
         SANE_TYPE_FIXED, SANE_UNIT_PERCENT, 4, 37, SANE_CONSTRAINT_RANGE},
        {"swdespeck", "Remove specks",
         "Remove isolated specks up to this many pixels across at the page's resolution; 0 turns "
         "it off. At 300 dpi 9 pixels are 0.8 mm; at 100 dpi they are 2.3 mm, enough to take "
         "punctuation as well.",
         SANE_TYPE_INT, SANE_UNIT_PIXEL, 4, 5, SANE_CONSTRAINT_RANGE},
        {"swrotate", "Turn pages upright",
         "Turn a text page that was fed upside down or sideways upright when its orientation is "
         "certain. Only at 150 dpi or more; below that a page is left as it is.",
         SANE_TYPE_BOOL, SANE_UNIT_NONE, 4, 5, SANE_CONSTRAINT_NONE},
    };
    for (int i = 0; i < kOptionCount; ++i) {
        SCOPED_TRACE(i);
        const SANE_Option_Descriptor& d = h->opt[i];
        // A group must have no name at all; an empty string would not do.
        if (expected[i].name == nullptr)
            EXPECT_EQ(d.name, nullptr);
        else
            EXPECT_STREQ(d.name, expected[i].name);
        EXPECT_STREQ(d.title, expected[i].title);
        EXPECT_STREQ(d.desc, expected[i].desc);
        EXPECT_EQ(d.type, expected[i].type);
        EXPECT_EQ(d.unit, expected[i].unit);
        EXPECT_EQ(d.size, expected[i].size);
        EXPECT_EQ(d.cap, expected[i].cap);
        EXPECT_EQ(d.constraint_type, expected[i].constraint);
    }
    using Strings = std::vector<std::string>;
    EXPECT_EQ(strings(h->opt[OPT_MODE].constraint.string_list),
              (Strings{"Black & White", "Grayscale", "Full Color"}));
    EXPECT_EQ(strings(h->opt[OPT_ORIENTATION].constraint.string_list),
              (Strings{"Portrait", "Landscape"}));
    // The first word of a SANE word list is the number of values after it, so eight words are read
    // for seven resolutions.
    const SANE_Word* dpi = h->opt[OPT_RESOLUTION].constraint.word_list;
    EXPECT_EQ(std::vector<SANE_Word>(dpi, dpi + 8),
              (std::vector<SANE_Word>{7, 100, 150, 200, 300, 400, 500, 600}));
    // The scan area limits are SANE fixed-point numbers, millimetres times 65536: 14149222 is
    // 215.9 mm and 19464336 is about 297 mm. A quant of 0 sets no step, while 1 allows whole
    // numbers only. The threshold, brightness and contrast limits are plain integers.
    struct RangeCase {
        int option;
        SANE_Word min, max, quant;
    } ranges[] = {{OPT_TL_X, 0, 14149222, 0},    {OPT_BR_X, 0, 14149222, 0},
                  {OPT_TL_Y, 0, 19464336, 0},    {OPT_BR_Y, 0, 19464336, 0},
                  {OPT_BW_THRESHOLD, 0, 255, 1}, {OPT_BRIGHTNESS, -100, 100, 1},
                  {OPT_CONTRAST, -100, 100, 1}};
    for (const auto& r : ranges) {
        SCOPED_TRACE(r.option);
        const SANE_Range* range = h->opt[r.option].constraint.range;
        EXPECT_EQ(range->min, r.min);
        EXPECT_EQ(range->max, r.max);
        EXPECT_EQ(range->quant, r.quant);
    }
    // One range for both, rewritten per source.
    EXPECT_EQ(h->opt[OPT_TL_Y].constraint.range, h->opt[OPT_BR_Y].constraint.range);
    EXPECT_EQ(resolution_range.min, 100);
    EXPECT_EQ(resolution_range.max, 600);
    // 355.6 mm in the same fixed-point form, longer than the flatbed's 297 mm.
    EXPECT_EQ(adf_y_range.max, 23304601);
}

TEST_F(OptionDescriptors, SourceListFollowsThePaperPaths) {
    // Bit 0x02 adds "ADF". Bit 0x04 adds both ARDF entries and also "ADF", even when 0x02 is not
    // set. A status result of -1 leaves the flatbed alone, whatever the bits say. The standard
    // values add "ADF Duplex" only where the ARDF entries are offered.
    struct Case {
        bool standard_values;
        uint8_t bits;
        int status_result;
        int capability;
        std::vector<std::string> list;
        SANE_Int size;
    } cases[] = {
        {false, 0x00, 0, 1, {"Flatbed"}, 8},
        {false, 0x02, 0, 2, {"Flatbed", "ADF"}, 8},
        {false, 0x04, 0, 4, {"Flatbed", "ADF", "ARDF(Top to Top)", "ARDF(Top to Bottom)"}, 20},
        {false, 0x06, 0, 4, {"Flatbed", "ADF", "ARDF(Top to Top)", "ARDF(Top to Bottom)"}, 20},
        {false, 0x06, -1, 1, {"Flatbed"}, 8},
        {true, 0x00, 0, 1, {"Flatbed"}, 8},
        {true, 0x02, 0, 2, {"Flatbed", "ADF"}, 8},
        {true,
         0x06,
         0,
         4,
         {"Flatbed", "ADF", "ARDF(Top to Top)", "ARDF(Top to Bottom)", "ADF Duplex"},
         20},
        {true, 0x06, -1, 1, {"Flatbed"}, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "standard " << c.standard_values << " bits "
                                        << int{c.bits} << " status " << c.status_result);
        g_standard_values = c.standard_values;
        SaneLayerDevice* h = open(c.bits, c.status_result);
        EXPECT_EQ(yvCheckSupportSource(h), c.capability);
        EXPECT_EQ(strings(h->opt[OPT_SOURCE].constraint.string_list), c.list);
        // The size follows the longest entry in the list: "ARDF(Top to Bottom)" has 19 characters
        // and needs 20 bytes, and the shorter "ADF Duplex" does not change that. Without it
        // "Flatbed" sets the size, 8.
        EXPECT_EQ(h->opt[OPT_SOURCE].size, c.size);
    }
}

TEST_F(OptionDescriptors, UnboundStatusRequestOffersFlatbedOnly) {
    SaneLayerDevice* h = open(0x06);
    // Cleared after open(), when the feeder bits 0x06 have already been reported. The result 1
    // therefore shows that the check goes back to the transport table on each call, and that a
    // null entry there counts as a scanner with a flatbed only.
    g_transport_ops[kLinkUsb].LGetStatusFromSpecialPort = nullptr;
    EXPECT_EQ(yvCheckSupportSource(h), 1);
}

TEST_F(OptionDescriptors, NewHandleHasTheDefaults) {
    SaneLayerDevice* h = open(0x06);
    // Set to a value other than the expected one, so that the reset by initOptions can be seen.
    h->device_opened = 1;
    initOptions(h);
    EXPECT_EQ(h->device_opened, 0);
    // The count takes in option 0 itself and the group headings.
    EXPECT_EQ(get_word(h, OPT_NUM_OPTS), 24);
    EXPECT_EQ(get_string(h, OPT_MODE), "Full Color");
    EXPECT_EQ(get_word(h, OPT_RESOLUTION), 100);
    EXPECT_EQ(get_string(h, OPT_SOURCE), "Flatbed");
    EXPECT_EQ(get_word(h, OPT_TL_X), 0);
    EXPECT_EQ(get_word(h, OPT_TL_Y), 0);
    EXPECT_EQ(get_word(h, OPT_BR_X), 14149222);
    // 279.4 mm, shorter than the flatbed's limit of about 297 mm, whereas the right edge starts at
    // its maximum.
    EXPECT_EQ(get_word(h, OPT_BR_Y), 18310758);
    EXPECT_EQ(get_word(h, OPT_PREVIEW), SANE_FALSE);
    EXPECT_EQ(get_string(h, OPT_ORIENTATION), "Portrait");
    EXPECT_EQ(get_word(h, OPT_BRIGHTNESS), 0);
    EXPECT_EQ(get_word(h, OPT_CONTRAST), 0);
    EXPECT_EQ(get_word(h, OPT_BW_THRESHOLD), 128);
    // The threshold is usable only in black and white. A new handle starts in colour, so the
    // option is inactive and its select and detect bits are gone as well.
    EXPECT_EQ(h->opt[OPT_BW_THRESHOLD].cap, SANE_CAP_INACTIVE);
    // Every clean-up is off until asked for.
    for (int option : {OPT_SWDESKEW, OPT_SWCROP, OPT_SWSKIP, OPT_SWDESPECK, OPT_SWROTATE})
        EXPECT_EQ(get_word(h, option), 0) << option;
    EXPECT_EQ(get_word(h, OPT_PAGE_LOADED), SANE_FALSE);
}

// The paper sensor is a feeder's: read only, active only where a feeder
// is, and FALSE until a status reply said otherwise.
TEST_F(OptionDescriptors, PageLoadedIsAReadOnlySensorOfFeederScanners) {
    const struct {
        uint8_t source_bits;
        bool active;
    } cases[] = {{0x00, false}, {0x02, true}, {0x06, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int{c.source_bits});
        SaneLayerDevice* h = open(c.source_bits);
        const SANE_Int cap = h->opt[OPT_PAGE_LOADED].cap;
        // The inactive bit is masked out, as it depends on the scanner; the other bits must be the
        // same for all three cases.
        EXPECT_EQ(cap & ~SANE_CAP_INACTIVE, SANE_CAP_HARD_SELECT | SANE_CAP_SOFT_DETECT);
        EXPECT_EQ((cap & SANE_CAP_INACTIVE) == 0, c.active);
        // Neither SANE_TRUE nor SANE_FALSE, so a successful read that wrote nothing would be
        // noticed.
        SANE_Word value = -1;
        EXPECT_EQ(GetValue(h, OPT_PAGE_LOADED, &value),
                  c.active ? SANE_STATUS_GOOD : SANE_STATUS_INVAL);
        if (c.active) {
            EXPECT_EQ(value, SANE_FALSE);
        }
        // Puts the sensor state straight into the handle, in place of a status reply. Where the
        // option is active, the next read has to report it.
        h->paper_sensor.loaded = 1;
        if (c.active) {
            EXPECT_EQ(GetValue(h, OPT_PAGE_LOADED, &value), SANE_STATUS_GOOD);
            EXPECT_EQ(value, SANE_TRUE);
        }
        // Setting is refused whether the option is active or not: the capability has no
        // SANE_CAP_SOFT_SELECT, so software may only read it.
        EXPECT_EQ(set_word(h, OPT_PAGE_LOADED, SANE_FALSE, nullptr), SANE_STATUS_INVAL);
    }
}

// A new handle starts on the flatbed, so it offers the flatbed's length
// whatever an earlier (even a closed) handle chose, and a feeder chosen on
// one handle lengthens only that handle's area.
TEST_F(OptionDescriptors, NewHandleOffersTheFlatbedLengthAfterAFeederWasChosen) {
    SaneLayerDevice* feeder = open(0x06);
    ASSERT_EQ(set_string(feeder, OPT_SOURCE, "ADF", nullptr), SANE_STATUS_GOOD);
    // Makes sure the feeder's longer range is really in force; otherwise the checks on the second
    // handle would prove nothing.
    ASSERT_EQ(feeder->opt[OPT_BR_Y].constraint.range->max, adf_y_range.max);
    SaneLayerDevice* flatbed = open(0x06);
    EXPECT_EQ(flatbed->opt[OPT_BR_Y].constraint.range->max, fb_y_range.max);
    EXPECT_EQ(flatbed->opt[OPT_TL_Y].constraint.range->max, fb_y_range.max);
    // Checked again after the second open, which must not shorten the range of a handle that has a
    // feeder selected.
    EXPECT_EQ(feeder->opt[OPT_BR_Y].constraint.range->max, adf_y_range.max);
}

// Two handles on scanners with different paper paths: neither open nor
// setting on one changes what the other lists, reads or activates.
TEST_F(OptionDescriptors, EachHandleKeepsTheListsOfItsOwnScanner) {
    SaneLayerDevice* duplex = open(0x06);
    // Opened while the standard values are on, which is why "ADF Duplex" is expected in this
    // handle's list further down.
    ASSERT_EQ(set_string(duplex, OPT_SOURCE, "ARDF(Top to Top)", nullptr), SANE_STATUS_GOOD);
    // Switched between the two opens, so the handles differ in their standard values as well as in
    // their paper paths.
    g_standard_values = false;
    SaneLayerDevice* flatbed = open(0x00);
    ASSERT_EQ(set_string(flatbed, OPT_MODE, "Black & White", nullptr), SANE_STATUS_GOOD);
    EXPECT_EQ(strings(duplex->opt[OPT_SOURCE].constraint.string_list),
              (std::vector<std::string>{"Flatbed", "ADF", "ARDF(Top to Top)", "ARDF(Top to Bottom)",
                                        "ADF Duplex"}));
    // The last mode tells which list a handle holds: "Color" with the standard values, "Full
    // Color" without them.
    EXPECT_EQ(strings(duplex->opt[OPT_MODE].constraint.string_list).back(), "Color");
    EXPECT_EQ(get_string(duplex, OPT_SOURCE), "ARDF(Top to Top)");
    EXPECT_EQ(duplex->opt[OPT_BR_Y].constraint.range->max, adf_y_range.max);
    // This handle is still in colour, so choosing black and white on the other one must not
    // activate its threshold.
    EXPECT_EQ(duplex->opt[OPT_BW_THRESHOLD].cap, SANE_CAP_INACTIVE);
    EXPECT_EQ(strings(flatbed->opt[OPT_SOURCE].constraint.string_list),
              std::vector<std::string>{"Flatbed"});
    EXPECT_EQ(strings(flatbed->opt[OPT_MODE].constraint.string_list).back(), "Full Color");
    EXPECT_EQ(flatbed->opt[OPT_BR_Y].constraint.range->max, fb_y_range.max);
    // Choosing "Black & White" replaced the inactive bit with select and detect, on this handle
    // alone.
    EXPECT_EQ(flatbed->opt[OPT_BW_THRESHOLD].cap, SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT);
}

}  // namespace
