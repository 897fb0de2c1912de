// The waits between two pages of a job against the test plug-ins, which are
// built to the contract without the short close: whatever the page, the
// close drains in full there and the next clear waits in full. The clear's
// own silence window is judged by what it reads.
#include "backend/protocol/page_reconnect.h"

#include <gtest/gtest.h>

#include <string>

#include "backend/device/config_file.h"
#include "backend/protocol/device_status.h"
#include "tests/unit/fake_link.h"

namespace {

using namespace velmo::test;

class PageReconnect : public FakeLink {};

// A plug-in without Close_device_after_silence keeps its whole drain, so
// the next clear gets no window; USB, a page that did not come whole and a
// job no longer held do not even try the short close. The mark is taken
// in every case: it never outlives the connection it was set on.
TEST_F(PageReconnect, APlugInWithoutTheShortCloseKeepsTheWholeWaits) {
    struct Case {
        uint8_t link;
        bool whole;
        int job_running;
        bool tries_short_close;
    } cases[] = {
        {velmo::kLinkNet, true, 1, true},
        {velmo::kLinkNet, false, 1, false},
        {velmo::kLinkNet, true, 0, false},
        {velmo::kLinkUsb, true, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "link " << int{c.link} << " whole " << c.whole << " job " << c.job_running);
        use_link(c.link);
        device_.device_opened = 1;
        device_.page_whole_on_link = c.whole;
        device_.scan.job_running = c.job_running;
        std::size_t at = mark();
        EXPECT_EQ(velmo::close_before_next_page(&device_), 0u);
        std::string log = since(at);
        EXPECT_EQ(occurrences(log, "fake Close_device 7\n"), 1);
        EXPECT_EQ(occurrences(log, "The page came whole"), c.tries_short_close ? 1 : 0);
        EXPECT_EQ(occurrences(log, "The close drained in full"), c.tries_short_close ? 1 : 0);
        EXPECT_EQ(device_.device_opened, 0);
        EXPECT_FALSE(device_.page_whole_on_link.load());
    }
    device_.scan.job_running = 0;
}

// The clear with a window reads a single byte first, so that any stale
// byte is seen: silence ends the clear, a byte brings the whole clear back.
// No window, or one as long as the whole clear, is the whole clear.
TEST_F(PageReconnect, TheClearsWindowEndsItOnlyOnSilence) {
    struct Case {
        const char* what;
        uint64_t silence_ms;
        const char* reads;  // the test plug-in's read script; null: every read fails
        int single_byte_reads;
        bool whole_clear;
    } cases[] = {
        {"silent device, window", 20, nullptr, 1, false},
        {"stale byte, window", 20, "0:aa", 1, true},
        {"silent device, no window", 0, nullptr, 0, true},
        {"window as long as the whole clear", 500, nullptr, 0, true},
    };
    use_link(velmo::kLinkNet);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.reads != nullptr) {
            setenv("VELMO_FAKE_NET_READ", c.reads, 1);
        } else {
            unsetenv("VELMO_FAKE_NET_READ");
        }
        std::size_t at = mark();
        velmo::ClearData(&device_, c.silence_ms);
        std::string log = since(at);
        EXPECT_EQ(occurrences(log, "fake Read 1\n"), c.single_byte_reads);
        EXPECT_EQ(occurrences(log, "fake Read 15300\n") > 0, c.whole_clear);
        EXPECT_EQ(occurrences(log, "Clear data: silent for 20 ms\n"), c.whole_clear ? 0 : 1);
        if (c.single_byte_reads > 0) {
            EXPECT_NE(log.find("fake set_timeout 1 20\n"), std::string::npos);
        }
    }
}

}  // namespace
