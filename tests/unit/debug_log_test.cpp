/*
 * Drives the debug log through its macros and compares the text that reaches a temporary file or
 * the captured standard streams. The fixture stops the log and clears g_print2std before and after
 * a test, since the bound streams and that flag are process-wide state that would leak into the
 * next one. Tests bind streams with yv_dbg_start, errors first and info last, write entries and
 * read them back. The last test does so with several writer threads while the streams are swapped
 * under them.
 */
#include "log/debug_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// The DBG_ macros take no source argument and pick up this name from the enclosing scope; DBG_INFO
// below prints it after "File[".
constexpr char kLogSource[] = "orvane_brisa";

// Rewinds first because the stream, or a duplicate sharing its file offset, stands at the end
// after writing.
std::string contents(FILE* f) {
    std::string text;
    std::rewind(f);
    for (int c; (c = std::fgetc(f)) != EOF;) text.push_back(static_cast<char>(c));
    return text;
}

class DebugLog : public ::testing::Test {
  protected:
    void SetUp() override {
        velmo::log::stop();
        g_print2std = 0;
        file_ = std::tmpfile();
        ASSERT_NE(file_, nullptr);
    }
    void TearDown() override {
        // The log has to let go of file_ before fclose, or a later entry could reach a closed
        // stream.
        velmo::log::stop();
        g_print2std = 0;
        std::fclose(file_);
    }
    FILE* file_ = nullptr;
};

// The number is padded to five columns: 110 gets two blanks inside the field, while the six digits
// of 123456 widen it uncut.
TEST_F(DebugLog, EachLevelWritesItsPrefixAndPadsTheLineNumber) {
    yv_dbg_start(file_, file_, file_);
    __DBG_INFO("orvane_brisa", 110, "Run into sane_init\n");
    __DBG_WARN("brisa_usb", 89, "w %d\n", 7);
    __DBG_ERR("corvex_net", 12345, "e\n");
    __DBG_ERR("corvex_net", 123456, "wide\n");
    EXPECT_EQ(contents(file_),
              "INFO: File[ orvane_brisa ], at Line[ 110   ] : Run into sane_init\n"
              "WARN: File[ brisa_usb ], at Line[ 89    ] : w 7\n"
              "ERR : File[ corvex_net ], at Line[ 12345 ] : e\n"
              "ERR : File[ corvex_net ], at Line[ 123456 ] : wide\n");
}

TEST_F(DebugLog, MacrosFillSourceAndLine) {
    yv_dbg_start(nullptr, nullptr, file_);
    // Keep this directly above the DBG_INFO call: it computes the number of the next line, so
    // anything put between them breaks the comparison.
    int line = __LINE__ + 1;
    DBG_INFO("x\n");
    char expected[80];
    std::snprintf(expected, sizeof expected, "INFO: File[ orvane_brisa ], at Line[ %-5d ] : x\n",
                  line);
    EXPECT_EQ(contents(file_), expected);
}

TEST_F(DebugLog, NullArgumentsLeaveTheirLevelAlone) {
    yv_dbg_start(file_, nullptr, nullptr);  // errors only
    __DBG_INFO("s", 1, "info dropped\n");
    __DBG_WARN("s", 1, "warn dropped\n");
    __DBG_ERR("s", 1, "err kept\n");
    yv_dbg_start(nullptr, nullptr, file_);  // now info too; errors stay bound
    __DBG_INFO("s", 2, "info kept\n");
    __DBG_ERR("s", 2, "err still kept\n");
    EXPECT_EQ(contents(file_),
              "ERR : File[ s ], at Line[ 1     ] : err kept\n"
              "INFO: File[ s ], at Line[ 2     ] : info kept\n"
              "ERR : File[ s ], at Line[ 2     ] : err still kept\n");
}

TEST_F(DebugLog, WithoutStreamsNothingIsWritten) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    __DBG_INFO("s", 1, "a\n");
    __DBG_ERR("s", 1, "b\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// The entry that finds its level without a stream binds one and is itself lost. This happens once
// per level: warnings and errors both go to stderr, yet each loses its own first entry.
TEST_F(DebugLog, Print2StdBindsTheStandardStreamAndDropsTheFirstEntry) {
    g_print2std = 1;
    testing::internal::CaptureStdout();
    __DBG_INFO("s", 1, "first\n");
    __DBG_INFO("s", 2, "second\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "INFO: File[ s ], at Line[ 2     ] : second\n");
    testing::internal::CaptureStderr();
    __DBG_WARN("s", 3, "first\n");
    __DBG_WARN("s", 4, "second\n");
    __DBG_ERR("s", 5, "first\n");
    __DBG_ERR("s", 6, "second\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "WARN: File[ s ], at Line[ 4     ] : second\n"
              "ERR : File[ s ], at Line[ 6     ] : second\n");
}

TEST_F(DebugLog, StopDropsLaterEntries) {
    yv_dbg_start(file_, file_, file_);
    velmo::log::stop();
    __DBG_INFO("s", 1, "gone\n");
    EXPECT_EQ(contents(file_), "");
}

// Writers on several threads while the streams are switched and each
// replaced stream is closed at once: every entry lands whole in one stream,
// and none touches a closed one (ASan and TSan watch this test). A replaced
// file is read through a duplicate of its descriptor, after the writers.
TEST_F(DebugLog, EntriesStayWholeWhileTheStreamsAreSwitchedAndClosed) {
    const std::string payload(700, 'x');  // longer than a short entry's buffer
    constexpr int kWriters = 4;
    constexpr int kEntries = 2000;
    std::atomic<int> finished{0};
    FILE* current = std::tmpfile();
    yv_dbg_start(current, current, current);
    std::vector<std::thread> writers;
    for (int t = 0; t < kWriters; ++t) {
        writers.emplace_back([&, t] {
            for (int i = 0; i < kEntries; ++i) __DBG_INFO("writer", t, "%s\n", payload.c_str());
            ++finished;
        });
    }
    std::vector<FILE*> replaced;
    while (finished < kWriters) {
        FILE* next = std::tmpfile();
        yv_dbg_start(next, next, next);
        // The duplicate descriptor keeps the nameless temporary file alive past fclose, which
        // flushes what the old stream still buffers.
        replaced.push_back(fdopen(dup(fileno(current)), "r"));
        std::fclose(current);
        current = next;
    }
    for (std::thread& writer : writers) writer.join();
    velmo::log::stop();
    replaced.push_back(current);

    int entries = 0;
    for (FILE* file : replaced) {
        std::istringstream lines(contents(file));
        std::fclose(file);
        for (std::string line; std::getline(lines, line); ++entries) {
            // Searching backwards from position 0 can match only there, so this is a starts-with
            // test.
            ASSERT_EQ(line.rfind("INFO: File[ writer ], at Line[ ", 0), 0u) << line.substr(0, 80);
            // " ] : " is five characters long, so the text begins at +5.
            ASSERT_EQ(line.substr(line.find(" ] : ") + 5), payload) << line.substr(0, 80);
        }
    }
    // 4 writers times 2000 entries: 8000 lines, none lost or doubled.
    EXPECT_EQ(entries, kWriters * kEntries);
}

}  // namespace
