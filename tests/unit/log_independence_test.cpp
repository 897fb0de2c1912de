// The three libraries in one process each keep their own log: the backend's
// stream does not reach a plug-in that was never handed one.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/plugins/plugin_library.h"

namespace {

using DbgStart = void (*)(FILE*, FILE*, FILE*);
using DbgEntry = int (*)(const char*, int, const char*, ...);

using velmo::test::PluginLibrary;

// Rewinding first returns the whole stream whatever was read before, and the file stays open for
// more writing. Reading on to EOF matters too: C allows a write straight after a read only when
// the read met the end of the file, and a library logs to this stream again after the first call.
std::string contents(FILE* f) {
    std::string text;
    std::rewind(f);
    for (int c; (c = std::fgetc(f)) != EOF;) text.push_back(static_cast<char>(c));
    return text;
}

TEST(LogIndependence, APlugInWithoutStreamWritesNothingWhileTheBackendLogs) {
    PluginLibrary backend(VELMO_BUILD_DIR "/lib/libsane-velmo.so.1");
    PluginLibrary usb(VELMO_STAGE_DIR "/usr/lib/orvane_yv/libtrvusb-ulmar.so");
    PluginLibrary net(VELMO_STAGE_DIR "/usr/lib/orvane_yv/libtrvnet-ulmar.so");
    ASSERT_TRUE(backend.loaded()) << backend.error();
    ASSERT_TRUE(usb.loaded()) << usb.error();
    ASSERT_TRUE(net.loaded()) << net.error();

    FILE* trace = std::tmpfile();
    ASSERT_NE(trace, nullptr);
    backend.bind<DbgStart>("yv_dbg_start")(trace, trace, trace);

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    for (const PluginLibrary* library : {&backend, &usb, &net}) {
        for (const char* level : {"__DBG_INFO", "__DBG_WARN", "__DBG_ERR"}) {
            auto entry = library->bind<DbgEntry>(level);
            ASSERT_NE(entry, nullptr) << level;
            // The message is the level's own name, so a line in the trace shows which of the three
            // functions wrote it.
            entry(library == &backend ? "orvane_brisa" : "plug_in", 7, "%s\n", level);
        }
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Nine calls were made but just the backend's three lines may appear; the exact comparison
    // fails if a plug-in's copy shares the backend's stream.
    EXPECT_EQ(contents(trace),
              "INFO: File[ orvane_brisa ], at Line[ 7     ] : __DBG_INFO\n"
              "WARN: File[ orvane_brisa ], at Line[ 7     ] : __DBG_WARN\n"
              "ERR : File[ orvane_brisa ], at Line[ 7     ] : __DBG_ERR\n");

    // Handing the USB plug-in the stream switches on that copy alone.
    usb.bind<DbgStart>("yv_dbg_start")(nullptr, nullptr, trace);
    // Only the third stream is given, and the INFO line is expected to arrive through it.
    usb.bind<DbgEntry>("__DBG_INFO")("brisa_usb", 8, "usb\n");
    net.bind<DbgEntry>("__DBG_INFO")("corvex_net", 9, "net\n");
    EXPECT_NE(contents(trace).find("INFO: File[ brisa_usb ], at Line[ 8     ] : usb\n"),
              std::string::npos);
    EXPECT_EQ(contents(trace).find("corvex_net"), std::string::npos);
    std::fclose(trace);
}

}  // namespace
