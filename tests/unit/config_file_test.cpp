// ReadConfigFile against real files found through sanei_config_open.
#include "backend/device/config_file.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/unit/log_capture.h"

namespace {

namespace fs = std::filesystem;
using namespace velmo;

// The settings as one comparable line; only set usb pairs are shown.
std::string settings() {
    std::string s = "n_list=" + std::to_string(g_n_list) + " ids=";
    // Only trailing zero pairs are dropped. With an all-zero list, last ends at -1 and nothing is
    // printed after "ids=".
    int last = kIdListSize - 1;
    while (last >= 0 && g_id_list[last].vendor == 0 && g_id_list[last].product == 0) --last;
    char pair[32];
    for (int i = 0; i <= last; ++i) {
        std::snprintf(pair, sizeof pair, "%s%x:%x", i ? "," : "", g_id_list[i].vendor,
                      g_id_list[i].product);
        s += pair;
    }
    auto record = [](int i) {
        const NetListRecord& r = g_net_iplist[i];
        // A tag such as "ipv4" fills all four bytes and leaves no room for a terminator, so the
        // search is bounded by the array and not by a NUL.
        return std::string(r.tag, std::find(r.tag, r.tag + 4, '\0')) + ":" + r.address;
    };
    s += " r0=" + record(0) + " r1=" + record(1) + " netlist=" + std::to_string(g_n_netlist);
    s += " mem=" + std::to_string(g_rawdata_mem_limit) + "/" + std::to_string(g_image_mem_limit);
    s += " name=" + std::string(g_model_name);
    return s;
}

// Puts back what settings() prints, and nothing more. The standard-values flag, the silences, the
// tick-echo addresses and the option defaults are left alone; their tests set them up themselves
// or rely on the reading to start them afresh.
void reset_settings() {
    g_n_list = 0;
    std::fill(std::begin(g_id_list), std::end(g_id_list), UsbId{});
    std::fill(std::begin(g_net_iplist), std::end(g_net_iplist), NetListRecord{});
    g_n_netlist = 0;
    // The two limits are 30 MiB and 20 MiB, the same 3/5 and 2/5 split that a memlimit line makes,
    // here of 50 MiB.
    g_rawdata_mem_limit = 31457280;
    g_image_mem_limit = 20971520;
    g_model_name[0] = '\0';
}

std::string repeat(const std::string& line, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += line;
    return text;
}

// The tail of the settings line when no address, memory or name line took effect. Cases that
// change one of these spell out the whole tail instead.
const std::string kDefaults = " netlist=0 mem=31457280/20971520 name=";

// Each case overwrites the one velmo.conf in the shared directory and reads it again, so the cases
// depend on a reading that carries nothing over. The settings are globals, hence the reset before
// every test.
class ConfigFile : public ::testing::Test {
  protected:
    // The SANE helper fixes its search path at its first use, so the whole
    // process shares one directory.
    static void SetUpTestSuite() {
        // mkdtemp writes the generated name over the X characters, so the pattern must be a
        // writable array and not a pointer to a literal.
        char pattern[] = "/tmp/velmo-config-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        setenv("SANE_CONFIG_DIR", dir_.c_str(), 1);
        // The reading ends by loading the network plug-in: the one the build
        // stages, if any. Its result is the binding's business, so the cases
        // here look only at the settings and the log.
        setenv("VELMO_ROOT", VELMO_STAGE_DIR, 1);
    }
    static void TearDownTestSuite() { fs::remove_all(dir_); }
    void SetUp() override { reset_settings(); }

    static void write(const std::string& text) {
        // The stream is a temporary: it is flushed and closed at the end of this statement, before
        // the file is read. Binary mode keeps the CRLF cases byte for byte.
        std::ofstream(dir_ + "/velmo.conf", std::ios::binary) << text;
    }
    static inline std::string dir_;
};

// The expected text is the complete line from settings(), so a case also fails when its file
// changes a setting it shouldn't touch.
struct GrammarCase {
    const char* what;
    std::string file;
    std::string expected;
};

TEST_F(ConfigFile, GrammarSetsTheSettings) {
    const std::string long_address(200, 'a');
    // Numbers are cut to their field: nID 300 keeps 300 - 256 = 44 and is then capped at 10, and
    // product 0x123456 keeps 0x3456. For memlimit 0x100 the raw share is 256 * 3 / 5 = 153 and the
    // image share is the remaining 103, so the two still add up to 256. Lines are read in pieces
    // of at most 511 characters: a comment of 511 leaves "default" whole at the start of the next
    // piece, while one of 510 takes its "d" along and leaves "efault", which is no key.
    const GrammarCase cases[] = {
        {"nID and two usb lines", "nID 2\nusb 0x2ad9 0x0101\nusb 0x04b8 0x0142\n",
         "n_list=2 ids=2ad9:101,4b8:142 r0=: r1=:" + kDefaults},
        {"usb lines alone count nothing", "usb 0x2ad9 0x0101\n",
         "n_list=0 ids=2ad9:101 r0=: r1=:" + kDefaults},
        {"nID keeps the low byte, then at most 10", "nID 300\n",
         "n_list=10 ids= r0=: r1=:" + kDefaults},
        {"nID 256 is 0", "nID 256\n", "n_list=0 ids= r0=: r1=:" + kDefaults},
        {"nID octal", "nID 012\n", "n_list=10 ids= r0=: r1=:" + kDefaults},
        {"nID without value is 0", "nID 4\nnID\n", "n_list=0 ids= r0=: r1=:" + kDefaults},
        {"nID value right after the key", "nID3\n", "n_list=3 ids= r0=: r1=:" + kDefaults},
        {"non-numbers read as 0", "nID x\nusb vendor product\nmemlimit lots\n",
         "n_list=0 ids= r0=: r1=: netlist=0 mem=0/0 name="},
        {"missing product is 0", "usb 0x1234\nusb 5 0x123456\n",
         "n_list=0 ids=1234:0,5:3456 r0=: r1=:" + kDefaults},
        {"memlimit splits 3/5 and 2/5", "memlimit 10000000\n",
         "n_list=0 ids= r0=: r1=: netlist=0 mem=6000000/4000000 name="},
        {"memlimit drops the fraction", "memlimit 0x100\n",
         "n_list=0 ids= r0=: r1=: netlist=0 mem=153/103 name="},
        {"memlimit without value changes nothing", "memlimit\n",
         "n_list=0 ids= r0=: r1=:" + kDefaults},
        {"the last ipv4 line wins", "ipv4 10.0.0.1\nipv4 10.0.0.2\n",
         "n_list=0 ids= r0=ipv4:10.0.0.2 r1=: netlist=2 mem=31457280/20971520 name="},
        {"default line", "default 10.0.0.7\nipv6 fe80::1\n",
         "n_list=0 ids= r0=: r1=defa:10.0.0.7 netlist=1 mem=31457280/20971520 name="},
        {"indented comment is discarded", "   # default 10.0.0.7\n",
         "n_list=0 ids= r0=: r1=:" + kDefaults},
        {"quoted name keeps its blank", "name \"LX 150W\"\n",
         "n_list=0 ids= r0=: r1=:" + std::string(" netlist=0 mem=31457280/20971520 name=LX 150W")},
        {"unterminated quote is an empty token", "name first\nname \"LX 150W\n",
         "n_list=0 ids= r0=: r1=:" + kDefaults},
        {"keys are case-sensitive", "Name x\nNID 3\nDefault 1.2.3.4\n",
         "n_list=0 ids= r0=: r1=:" + kDefaults},
        {"whitespace and CRLF around the line", "\t nID\t3 \r\n\r\n\v\n",
         "n_list=3 ids= r0=: r1=:" + kDefaults},
        {"address cut at 127 characters", "ipv4 " + long_address + "\n",
         "n_list=0 ids= r0=ipv4:" + long_address.substr(0, 127) +
             " r1=: netlist=1 mem=31457280/20971520 name="},
        {"the rest of a 511-character line is the next line",
         "#" + std::string(510, 'x') + "default 10.0.0.9\n",
         "n_list=0 ids= r0=: r1=defa:10.0.0.9 netlist=1 mem=31457280/20971520 name="},
        {"one character less and the key is split",
         "#" + std::string(509, 'x') + "default 10.0.0.9\n", "n_list=0 ids= r0=: r1=:" + kDefaults},
        {"the tenth usb line stops the reading",
         repeat("usb 1 2\n", 10) + "memlimit 10000000\nusb 3 4\n",
         "n_list=0 ids=1:2,1:2,1:2,1:2,1:2,1:2,1:2,1:2,1:2,1:2 r0=: r1=:" + kDefaults},
        {"more address lines than records",
         repeat("ipv4 10.0.0.1\n", 11) + repeat("default 10.0.0.2\n", 3),
         "n_list=0 ids= r0=ipv4:10.0.0.1 r1=defa:10.0.0.2 netlist=14 mem=31457280/20971520 name="},
        {"the line counter stops at its top", repeat("default 10.0.0.2\n", 300),
         "n_list=0 ids= r0=: r1=defa:10.0.0.2 netlist=255 mem=31457280/20971520 name="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Needed for each case, since SetUp runs only once for the whole table and a value from
        // the case before could hide a line that was not read.
        reset_settings();
        write(c.file);
        ReadConfigFile();
        EXPECT_EQ(settings(), c.expected);
    }
}

// The key is one whole word: it turns the standard values off only when
// its value says so, a file without it turns them back on, and no other key
// reads it (nor does it read theirs).
TEST_F(ConfigFile, StandardValuesKeyTurnsTheAdditionsOff) {
    // The last line wins, and a key without a value means on. Quotes and blanks around the value
    // don't count, but a longer word that merely begins with the key is a different key.
    const struct {
        const char* file;
        bool standard_values;
    } cases[] = {
        {"standard_values off\n", false},
        {"  standard_values\t\"off\" \r\n", false},
        {"standard_values off\nstandard_values on\n", true},
        {"standard_values\n", true},
        {"standard_valuesoff\n", true},
        {"standard_values_list off\n", true},
        {"Standard_values off\n", true},
        {"# standard_values off\n", true},
        {"name standard_values off\n", true},
        {"", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        reset_settings();
        // Starts from the opposite of the expected value, so a reading that leaves the flag
        // untouched fails in every case, including the empty file.
        g_standard_values = !c.standard_values;
        write(c.file);
        ReadConfigFile();
        EXPECT_EQ(g_standard_values, c.standard_values);
        // The name line changes the model name, so its settings can't equal the defaults.
        if (!std::string_view(c.file).starts_with("name")) {
            EXPECT_EQ(settings(), "n_list=0 ids= r0=: r1=:" + kDefaults);
        }
    }
    // The flag is global to the process; later tests find it on.
    g_standard_values = true;
}

// The scanners whose status answers need not echo the tick count, one
// address per line; a reading without such lines names none.
TEST_F(ConfigFile, NoTickEchoNamesScannersByAddress) {
    // A host name is not accepted as an address and adds nothing. The first case fills the list
    // and the others expect it empty, which also shows that each reading starts it again.
    const struct {
        const char* file;
        std::vector<std::string> addresses;
    } cases[] = {
        {"no_tick_echo 10.0.0.9\nno_tick_echo \"10.0.0.10\"\n", {"10.0.0.9", "10.0.0.10"}},
        {"no_tick_echo scanner.example\n", {}},
        {"no_tick_echo\n", {}},
        {"no_tick_echo_all 10.0.0.9\n", {}},
        {"# no_tick_echo 10.0.0.9\n", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        reset_settings();
        write(c.file);
        ReadConfigFile();
        std::vector<std::string> read;
        for (int i = 0; i < g_n_no_tick_echo; ++i) {
            // The stored word goes into in_addr unchanged, so the list holds addresses in network
            // byte order.
            in_addr address{g_no_tick_echo[i]};
            // inet_ntoa returns a static buffer that its next call overwrites; emplace_back copies
            // the text into a string first.
            read.emplace_back(inet_ntoa(address));
        }
        EXPECT_EQ(read, c.addresses);
        EXPECT_EQ(settings(), "n_list=0 ids= r0=: r1=:" + kDefaults);
    }
}

// The two silences between feeder pages: whole-word keys, milliseconds in
// any of the file's number forms; a value that is no number of
// milliseconds keeps the default, and every reading starts from the
// defaults again.
TEST_F(ConfigFile, SilenceKeysSetTheWaitsBetweenPages) {
    // Zero is a valid wait and must not be taken for a missing value. A number followed by other
    // characters, such as 10ms, is refused as a whole and not read as 10.
    const struct {
        const char* file;
        uint64_t drain;
        uint64_t clear;
    } cases[] = {
        {"drain_silence_ms 1000\nclear_silence_ms 500\n", 1000, 500},
        {"  drain_silence_ms\t0x20 \r\nclear_silence_ms 0\n", 32, 0},
        {"drain_silence_ms -5\nclear_silence_ms 10ms\n", kDefaultDrainSilenceMs,
         kDefaultClearSilenceMs},
        {"drain_silence_ms\nclear_silence_ms \"\"\n", kDefaultDrainSilenceMs,
         kDefaultClearSilenceMs},
        {"drain_silence_ms_x 7\n# clear_silence_ms 7\n", kDefaultDrainSilenceMs,
         kDefaultClearSilenceMs},
        {"", kDefaultDrainSilenceMs, kDefaultClearSilenceMs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        reset_settings();
        // None of the files sets 1, so a silence that the reading neither set nor put back to its
        // default shows up.
        g_drain_silence_ms = 1;
        g_clear_silence_ms = 1;
        write(c.file);
        ReadConfigFile();
        EXPECT_EQ(g_drain_silence_ms, c.drain);
        EXPECT_EQ(g_clear_silence_ms, c.clear);
        EXPECT_EQ(settings(), "n_list=0 ids= r0=: r1=:" + kDefaults);
    }
}

// "option NAME VALUE" lines are kept in file order with their line, and
// nothing else: the key is a whole word, a line without a value is
// discarded, the default-device line stays the default device, and every
// reading starts the list afresh.
TEST_F(ConfigFile, OptionLinesAreSiteDefaults) {
    const struct {
        const char* what;
        std::string file;
        std::string defaults;  // name=value@line, in order
        std::string other;     // the other settings
    } cases[] = {
        {"three defaults",
         "option resolution 300\n# option mode Color\n  option\tsource \"ARDF(Top to Top)\"\n"
         "option swdeskew yes\n",
         "resolution=300@1 source=ARDF(Top to Top)@3 swdeskew=yes@4", "r1=:"},
        {"no value, no name", "option resolution\noption\noption \"\" 3\n", "", "r1=:"},
        {"not the key", "options mode Color\noptionmode Color\nOption mode Color\n", "", "r1=:"},
        {"the default device is no option", "default 10.0.0.7\noption default 300\n",
         "default=300@2", "r1=defa:10.0.0.7"},
        {"a key's value", "name option mode\n", "", "r1=:"},
        {"no file lines", "", "", "r1=:"},
    };
    // An entry from an earlier reading, which the first case must not find in the list.
    g_option_defaults.push_back({"left", "from before", 9});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset_settings();
        write(c.file);
        ReadConfigFile();
        std::string defaults;
        for (const OptionDefault& d : g_option_defaults)
            defaults += (defaults.empty() ? "" : " ") + d.name + "=" + d.value + "@" +
                        std::to_string(d.line);
        EXPECT_EQ(defaults, c.defaults);
        // Only a fragment is looked for, because the case with the name line changes the model
        // name as well.
        EXPECT_NE(settings().find(c.other), std::string::npos) << settings();
    }
}

TEST_F(ConfigFile, LogsDiscardedLinesAndTheSettingsBlock) {
    // The memory figures in the log follow from the last line: 10000000 * 3 / 5 = 6000000, and
    // 4000000 for the image.
    write(
        "nID 2\n# a comment\nusb 0x2ad9 0x0101\nusb 0x04b8 0x0142\n  #default 1.1.1.1\n"
        "ipv4 10.0.0.9\ndefault 10.0.0.7\nname \"LX 150W\"\nmemlimit 10000000\n");
    test::LogCapture log;
    ReadConfigFile();
    std::vector<std::string> messages = log.messages();
    // Discarded lines are reported during the reading, so they come before the block. The block
    // prints IDs in capitals without leading zeros: 0x04b8 appears as 0x4B8.
    const std::vector<std::string> expected = {
        "Discarding line 2\n",
        "Discarding line 5\n",
        "VID/PID list:\n",
        "0x2AD9  0x101\n",
        "0x4B8  0x142\n",
        "NETid[ipv410.0.0.9]---ip[10.0.0.9]\n",
        "NETid[defa10.0.0.7]---ip[10.0.0.7]\n",
        "Module name: LX 150W\n",
        "Memory limitation(rawdata): 6000000\n",
        "Memory limitation(image): 4000000\n",
        "B&W factor: 128\n",
    };
    // Must come before the resize, which would fill a shorter list with empty strings and blur the
    // reason for the failure.
    ASSERT_GE(messages.size(), expected.size());
    messages.resize(expected.size());  // the network plug-in's binding logs after the block
    EXPECT_EQ(messages, expected);
}

TEST_F(ConfigFile, PrintsAtMostTheTenRecords) {
    // The counter counts lines and not filled records, so it reaches 14 here. Printing has to stop
    // at the size of the record array, or it would read past its end.
    write(repeat("ipv4 10.0.0.1\n", 14));
    test::LogCapture log;
    ReadConfigFile();
    auto messages = log.messages();
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                            [](const std::string& m) { return m.starts_with("NETid["); }),
              kNetListSize);
    EXPECT_EQ(g_n_netlist, 14);
}

TEST_F(ConfigFile, MissingFileFailsWithItsMessage) {
    // Earlier tests leave a file in the shared directory. Removing one that isn't there is no
    // error, so the test also works when run alone.
    fs::remove(dir_ + "/velmo.conf");
    // A count from before must not survive a failed open: the reading clears it even though it
    // gets no line. The log then holds the one message and no settings block.
    g_n_list = 5;
    test::LogCapture log;
    EXPECT_EQ(ReadConfigFile(), 4);
    EXPECT_EQ(g_n_list, 0);
    EXPECT_EQ(log.messages(),
              std::vector<std::string>{"Open configuration file velmo.conf failed.\n"});
}

}  // namespace
