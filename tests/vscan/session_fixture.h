// A virtual scanner and one host connection to it, driven as bytes.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "tests/vscan/vscan_test_util.h"
#include "tools/virtual-scanner/core/session.h"

namespace velmo::vscan::test {

// Tests call make() first, since both pointers are null until then. Sending only hands bytes to
// the session; replies and page data wait there until a read collects them.
class SessionTest : public ::testing::Test {
  protected:
    void make(ScannerConfig config = {}) {
        // The session was built on the old scanner, so it has to go before that scanner is
        // replaced.
        session_.reset();
        scanner_ = std::make_unique<VirtualScanner>(std::move(config));
        log_path_ = ::testing::TempDir() + "vscan_wire_" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".jsonl";
        // Removing the old log means log_has() sees only what was written since the latest make().
        std::remove(log_path_.c_str());
        ASSERT_TRUE(scanner_->wire_log().open(log_path_));
        reconnect();
    }
    void reconnect() {
        // Ends the old connection before the new one is built, so the scanner never has two at
        // once. The scanner itself is kept, and jobs and fault counts with it.
        session_.reset();
        session_ = std::make_unique<Session>(*scanner_, "test-host");
    }
    void send(const Bytes& b) { session_->host_sent(b.data(), b.size()); }
    // Everything the scanner has ready now, read in pieces of `chunk` bytes.
    Bytes read_all(std::size_t chunk = 65536, Clock::time_point now = Clock::now()) {
        Bytes out;
        Bytes buf(chunk);
        // A zero read ends the loop. It means nothing is due at this fixed `now`, which can be a
        // pause as well as the end of a page.
        while (std::size_t n = session_->device_read(buf.data(), chunk, now))
            out.insert(out.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n));
        return out;
    }
    StatusReply status() {
        send(packet(CommandCode::Get_Scanner_Status));
        Bytes r = read_all();
        EXPECT_EQ(r.size(), kStatusReplySize);
        return r.size() == kStatusReplySize ? decode_status_reply(r.data()) : StatusReply{};
    }
    JobId request_job() {
        send(code_only(CommandCode::Get_Scanner_Parameter));
        Bytes r = read_all();
        EXPECT_EQ(r.size(), kJobReplySize);
        // A reply of the wrong size fails the test and then looks like a busy answer, so it is not
        // decoded.
        return r.size() == kJobReplySize ? decode_job_reply(r.data()) : kBusyJobId;
    }
    // Parameters and start of one page; returns the bytes of the stream.
    void start_page(const JobId& job, const ScanParams& p) {
        send(params_command(job, p));
        send(packet(CommandCode::Scanner_Start_Scan, job));
    }
    Bytes scan_page(const JobId& job, const ScanParams& p, std::size_t chunk = 65536) {
        start_page(job, p);
        return read_all(chunk);
    }
    bool log_has(const std::string& needle) const {
        // Reads the whole log again on each call and matches plain substrings, so a needle may be
        // just part of a line.
        for (const auto& line : read_lines(log_path_)) {
            if (line.find(needle) != std::string::npos) return true;
        }
        return false;
    }

    // Declared before session_ so that it is destroyed after it, the order make() also keeps.
    std::unique_ptr<VirtualScanner> scanner_;
    std::unique_ptr<Session> session_;
    std::string log_path_;
};

}  // namespace velmo::vscan::test
