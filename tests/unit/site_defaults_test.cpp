// The site defaults of velmo.conf as a freshly opened handle takes them:
// through the option-setting path, each checked against what the handle's
// scanner offers, a refusal leaving the option as it was with one line in
// the trace.
#include "backend/sane/site_defaults.h"

#include <cstdio>
#include <string>

#include "backend/sane/entry_points.h"
#include "tests/unit/log_capture.h"
#include "tests/unit/option_fixture.h"

namespace velmo::test {
namespace {

class SiteDefaults : public Options {
  protected:
    void TearDown() override {
        g_option_defaults.clear();
        Options::TearDown();
    }

    // The option's value as text, read as a front end reads it.
    static std::string read(SaneLayerDevice* h, const std::string& name) {
        for (SANE_Int i = 0;; ++i) {
            const SANE_Option_Descriptor* d = sane_velmo_get_option_descriptor(h, i);
            if (d == nullptr) return "(no option)";
            if (d->name == nullptr || name != d->name) continue;
            char buffer[64] = {};
            SANE_Word word = 0;
            void* cell = d->type == SANE_TYPE_STRING ? static_cast<void*>(buffer) : &word;
            EXPECT_EQ(sane_velmo_control_option(h, i, SANE_ACTION_GET_VALUE, cell, nullptr),
                      SANE_STATUS_GOOD);
            if (d->type == SANE_TYPE_STRING) return buffer;
            if (d->type == SANE_TYPE_FIXED) {
                std::snprintf(buffer, sizeof buffer, "%g", SANE_UNFIX(word));
                return buffer;
            }
            return std::to_string(word);
        }
    }
};

constexpr uint8_t kFlatbedOnly = 0x00, kDuplex = 0x06;

TEST_F(SiteDefaults, SetWhatTheScannerOffersAndRefuseTheRest) {
    const struct {
        const char* name;
        const char* value;
        uint8_t source_bits;
        const char* refused;  // null: set
        const char* reads;    // the option's value afterwards; null: the option count
    } cases[] = {
        {"resolution", "300", kFlatbedOnly, nullptr, "300"},
        {"resolution", "250", kDuplex, "not offered by this scanner", "100"},
        {"resolution", "3OO", kDuplex, "not a whole number", "100"},
        {"mode", "Grayscale", kFlatbedOnly, nullptr, "Grayscale"},
        {"mode", "Gray", kFlatbedOnly, nullptr, "Gray"},
        {"mode", "grayscale", kFlatbedOnly, "not offered by this scanner", "Full Color"},
        {"source", "ADF", kDuplex, nullptr, "ADF"},
        {"source", "ADF", kFlatbedOnly, "not offered by this scanner", "Flatbed"},
        {"source", "ADF Duplex", kDuplex, nullptr, "ADF Duplex"},
        {"source", "ARDF(Top to Top)", kFlatbedOnly, "not offered by this scanner", "Flatbed"},
        {"tl-x", "10.5", kFlatbedOnly, nullptr, "10.5"},
        {"br-y", "400", kDuplex, "not offered by this scanner", "279.4"},
        {"br-y", "a lot", kDuplex, "not a number", "279.4"},
        {"preview", "yes", kFlatbedOnly, nullptr, "1"},
        {"preview", "maybe", kFlatbedOnly, "not yes or no", "0"},
        {"bw_threshold", "90", kFlatbedOnly, nullptr, "90"},  // kept while inactive
        {"bw_threshold", "256", kFlatbedOnly, "not offered by this scanner", "128"},
        {"Orientation", "Landscape", kFlatbedOnly, nullptr, "Landscape"},
        {"swdeskew", "yes", kFlatbedOnly, nullptr, "1"},
        {"swskip", "0.5", kFlatbedOnly, nullptr, "0.5"},  // kept while inactive
        {"swskip", "101", kDuplex, "not offered by this scanner", "0"},
        {"swdespeck", "10", kDuplex, "not offered by this scanner", "0"},
        {"", "3", kFlatbedOnly, "the option cannot be set", nullptr},
        {"colour", "yes", kFlatbedOnly, "no such option", "(no option)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.value);
        g_option_defaults = {{c.name, c.value, 12}};
        SaneLayerDevice* handle = open(c.source_bits);
        LogCapture log;
        apply_site_defaults(handle);
        std::string line = std::string("velmo.conf line 12: default ") + c.name + " \"" + c.value +
                           "\"" + (c.refused ? std::string(" refused: ") + c.refused : "") + "\n";
        EXPECT_EQ(log.messages(), std::vector<std::string>{line});
        EXPECT_EQ(read(handle, c.name), c.reads ? c.reads : std::to_string(kOptionCount));
    }
}

// The defaults go in file order, so a later one sees what an earlier one
// set (the source decides how long the area may be); one refused default
// stops none of the others; and two scanners in one process each take what
// they offer.
TEST_F(SiteDefaults, InFileOrderAndPerScanner) {
    g_option_defaults = {{"source", "ADF", 1},
                         {"br-y", "350", 2},
                         {"mode", "Black & White", 3},
                         {"resolution", "300", 4}};
    SaneLayerDevice* feeder = open(kDuplex);
    SaneLayerDevice* flatbed = open(kFlatbedOnly);
    LogCapture log;
    apply_site_defaults(feeder);
    apply_site_defaults(flatbed);
    EXPECT_EQ(read(feeder, "source"), "ADF");
    EXPECT_EQ(read(feeder, "br-y"), "350");
    EXPECT_EQ(read(flatbed, "source"), "Flatbed");
    EXPECT_EQ(read(flatbed, "br-y"), "279.4");
    for (SaneLayerDevice* handle : {feeder, flatbed}) {
        EXPECT_EQ(read(handle, "mode"), "Black & White");
        EXPECT_EQ(read(handle, "resolution"), "300");
        EXPECT_EQ(handle->opt[OPT_BW_THRESHOLD].cap, kCapSettable);
    }
    EXPECT_EQ(log.messages().size(), 8u);
    EXPECT_TRUE(log.contains(
        "velmo.conf line 1: default source \"ADF\" refused: not offered by this scanner\n"));
    EXPECT_TRUE(log.contains(
        "velmo.conf line 2: default br-y \"350\" refused: not offered by this scanner\n"));
}

}  // namespace
}  // namespace velmo::test
