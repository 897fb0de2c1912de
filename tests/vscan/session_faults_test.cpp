/*
 * Gives a virtual scanner scripted faults and checks what a host would notice: reply fields, page
 * bytes, dropped links and wire log lines. A test turns fault strings into a config, hands it to
 * make() and then talks to the session as a host does, sending commands and reading bytes back.
 * Fault counts run on from one make() to the next, even across a reconnect, so the order of
 * requests in a test decides which reply or page is hit. Where timing matters the test passes its
 * own clock values, so half-minute pauses cost no real waiting.
 */
#include "tests/vscan/session_fixture.h"

namespace velmo::vscan::test {
namespace {

// apply_fault returns something that tests true when it refuses an item, so a misspelt fault fails
// the test under its own text instead of leaving a healthy scanner to be tested.
ScannerConfig with_faults(std::initializer_list<const char*> items) {
    ScannerConfig config;
    for (const char* item : items) EXPECT_FALSE(apply_fault(config.faults, item)) << item;
    return config;
}

TEST_F(SessionTest, StatusFaults) {
    // The two behaviour faults queue up rather than overlap: replies 1 and 2 report 2 for the
    // warm-up, reply 3 reports 3 for busy and reply 4 is back to 0. Given without a count, locked
    // holds for all four.
    make(with_faults({"warmup=2", "status_busy=1", "locked"}));
    std::vector<int> behaviour;
    for (int i = 0; i < 4; ++i) {
        StatusReply st = status();
        EXPECT_EQ(st.LockSwitch, 0);
        behaviour.push_back(st.Behavior);
    }
    EXPECT_EQ(behaviour, (std::vector<int>{2, 2, 3, 0}));
}

TEST_F(SessionTest, LockedForSomeReplies) {
    make(with_faults({"locked=2"}));
    std::vector<int> lock;
    for (int i = 0; i < 3; ++i) lock.push_back(status().LockSwitch);
    EXPECT_EQ(lock, (std::vector<int>{0, 0, 1}));
}

TEST_F(SessionTest, JobBusyThenGranted) {
    make(with_faults({"job_busy=2"}));
    EXPECT_EQ(request_job(), kBusyJobId);
    EXPECT_EQ(request_job(), kBusyJobId);
    // The two refusals used up no identifier, so the first job granted is still number 1.
    EXPECT_EQ(request_job(), (JobId{1, 0, 0, 0}));
    EXPECT_TRUE(log_has(R"("name":"Get_Scanner_Parameter","bytes":"02000000","result":"busy")"));
}

// Without the fault a new job request takes over a job the host lost; with
// it the job outlives the dropped connection until its close arrives over
// a new one.
TEST_F(SessionTest, KeepJobHoldsAJobAcrossADroppedLinkUntilItsClose) {
    make(with_faults({"keep_job", "drop=1"}));
    JobId job = request_job();
    ASSERT_NE(job, kBusyJobId);
    EXPECT_EQ(scan_page(job, small_area(1, 4, 2, 2)).size(), 4u);  // one line, then the drop
    EXPECT_TRUE(session_->drop_requested());
    reconnect();
    EXPECT_EQ(request_job(), kBusyJobId);
    send(packet(CommandCode::Set_Close_job, job));
    EXPECT_TRUE(
        log_has(R"("name":"Set_Close_job","bytes":"0d00000001000000","result":"job closed")"));
    // A closed job's identifier is not handed out again, so the next one is 2.
    EXPECT_EQ(request_job(), (JobId{2, 0, 0, 0}));
}

TEST_F(SessionTest, FeederFaultsAtAPage) {
    struct Case {
        const char* fault;
        uint8_t adf_status;
        uint8_t paper;
        const char* reason;
    };
    // The count is the number of pages that still pass: with 1, the first page delivers 2 lines of
    // 4 bytes and the second delivers nothing. A jam or an open cover leaves the paper flag at 1,
    // while an empty feeder clears it and keeps ADFStatus at 0.
    for (const Case& c :
         {Case{"jam=1", 1, 1, "paper jam"}, Case{"cover_open=1", 2, 1, "cover open"},
          Case{"empty=1", 0, 0, "no paper"}}) {
        // A new scanner and a new log for each case, so the reason looked up below cannot come
        // from an earlier one.
        make(with_faults({c.fault}));
        JobId job = request_job();
        ScanParams p = small_area(1, 4, 2, 2);
        EXPECT_EQ(scan_page(job, p).size(), 8u) << c.fault;
        EXPECT_TRUE(scan_page(job, p).empty()) << c.fault;
        StatusReply st = status();
        EXPECT_EQ(st.ADFStatus, c.adf_status) << c.fault;
        EXPECT_EQ(st.ADFPaperExistence, c.paper) << c.fault;
        EXPECT_TRUE(log_has(std::string(R"("event":"no_page","reason":")") + c.reason + "\""))
            << c.fault;
    }
}

TEST_F(SessionTest, ResetClearsAJam) {
    // With now in place of a count the jam is there before any page is fed, so the first status
    // already shows it.
    make(with_faults({"jam=now"}));
    EXPECT_EQ(status().ADFStatus, 1);
    send(code_only(CommandCode::Reset));
    EXPECT_EQ(status().ADFStatus, 0);
    EXPECT_EQ(scan_page(request_job(), small_area(1, 4, 1)).size(), 4u);
}

TEST_F(SessionTest, StallHoldsTheStreamBeforeTheLine) {
    make(with_faults({"stall=2:30"}));
    JobId job = request_job();
    ScanParams p = small_area(1, 10, 4);
    start_page(job, p);
    auto now = Clock::now();
    EXPECT_EQ(read_all(65536, now).size(), 20u);
    auto until = session_->blocked_until(now);
    ASSERT_TRUE(until);
    EXPECT_GT(*until, now + std::chrono::seconds(29));
    EXPECT_FALSE(session_->has_output(now));
    // Status requests are still answered while the stream stalls.
    send(packet(CommandCode::Get_Scanner_Status));
    EXPECT_EQ(read_all(65536, now).size(), kStatusReplySize);
    // Reading at the reported time itself is enough to resume, and the page goes on at byte 20
    // with nothing lost or repeated.
    Bytes rest = read_all(65536, *until);
    Bytes expected = expected_page(0, p);
    EXPECT_EQ(rest, Bytes(expected.begin() + 20, expected.end()));
    EXPECT_TRUE(log_has(R"("event":"stall","page":0,"line":2)"));
}

TEST_F(SessionTest, DropAfterExactlyKLinesFiresOnce) {
    make(with_faults({"drop=3"}));
    JobId job = request_job();
    ScanParams p = small_area(2, 5, 6);
    Bytes got = scan_page(job, p);
    Bytes expected = expected_page(0, p);
    // 5 pixels of 3 bytes make a 15-byte line, so 45 of the page's 90 bytes arrive.
    EXPECT_EQ(got, Bytes(expected.begin(), expected.begin() + 3 * 15));
    EXPECT_TRUE(session_->drop_requested());
    send(packet(CommandCode::Get_Scanner_Status));  // a dropped link takes nothing more
    EXPECT_TRUE(read_all().empty());
    reconnect();
    // The broken page used up index 0, so the retry carries chart page 1.
    EXPECT_EQ(scan_page(job, p), expected_page(1, p));
    EXPECT_FALSE(session_->drop_requested());
}

TEST_F(SessionTest, ShortLineLosesHalfItsBytes) {
    make(with_faults({"short_line=1"}));
    ScanParams p = small_area(1, 10, 3);
    Bytes got = scan_page(request_job(), p);
    Bytes expected = expected_page(0, p);
    Bytes want(expected.begin(), expected.begin() + 15);
    want.insert(want.end(), expected.begin() + 20, expected.end());
    EXPECT_EQ(got, want);
}

TEST_F(SessionTest, RateLimitMetersTheStream) {
    make(with_faults({"rate=10000"}));
    JobId job = request_job();
    ScanParams p = small_area(2, 1000, 20);  // 60000 bytes: six seconds at the rate
    start_page(job, p);
    auto t0 = Clock::now();
    Bytes first = read_all(65536, t0);
    // The checks are ranges, not exact sizes: less than one second's worth at t0, then under 30000
    // in total after two seconds, where the bare rate gives 20000.
    EXPECT_LT(first.size(), 10000u);
    EXPECT_GT(first.size(), 0u);
    ASSERT_TRUE(session_->blocked_until(t0));
    Bytes later = read_all(65536, t0 + std::chrono::seconds(2));
    EXPECT_GT(later.size(), 10000u);
    EXPECT_LT(first.size() + later.size(), 30000u);
    first.insert(first.end(), later.begin(), later.end());
    // Ten seconds is more than the six the page needs, so this read drains it. The joined pieces
    // must equal the page, as the limit delays bytes but does not change them.
    Bytes tail = read_all(65536, t0 + std::chrono::seconds(10));
    first.insert(first.end(), tail.begin(), tail.end());
    EXPECT_EQ(first, expected_page(0, p));
}

// The trail follows every page, after the page's own last byte and after
// the pause; the finish command does not stop it, the next page's start
// and a closed connection take it away.
TEST_F(SessionTest, TrailFollowsEveryPageAfterItsPause) {
    make(with_faults({"trail=7:30"}));
    JobId job = request_job();
    ScanParams p = small_area(1, 10, 3);
    for (uint32_t page = 0; page < 2; ++page) {
        SCOPED_TRACE(page);
        start_page(job, p);
        auto now = Clock::now();
        EXPECT_EQ(read_all(65536, now), expected_page(page, p));
        // Sent while the trail is still waiting, so the checks below show that it stays due.
        send(packet(CommandCode::Set_Scanning_finish, job));
        auto due = session_->blocked_until(now);
        ASSERT_TRUE(due);
        EXPECT_GT(*due, now + std::chrono::seconds(29));
        EXPECT_FALSE(session_->has_output(now));
        EXPECT_EQ(read_all(65536, *due), Bytes(7, 0xEE));
        EXPECT_FALSE(session_->blocked_until(*due));
    }
    EXPECT_TRUE(log_has(R"("event":"trail_sent","bytes":7)"));

    // These reads use the current time, well inside the 30-second pause, so they return the 30
    // page bytes and the trail is still owed when the next start or the reconnect discards it.
    start_page(job, p);
    EXPECT_EQ(read_all().size(), 30u);
    start_page(job, p);
    EXPECT_TRUE(log_has(R"("event":"trail_unsent","bytes":7,"reason":"next start")"));
    EXPECT_EQ(read_all().size(), 30u);
    reconnect();
    EXPECT_TRUE(log_has(R"("event":"trail_unsent","bytes":7,"reason":"disconnect")"));
}

TEST_F(SessionTest, TrailWithoutPauseComesRightAfterTheLastLine) {
    make(with_faults({"trail=4"}));
    ScanParams p = small_area(1, 10, 3);
    Bytes want = expected_page(0, p);
    // Without a pause the trail is due at once, so a single read returns the 30 page bytes and
    // these four.
    want.insert(want.end(), 4, 0xEE);
    EXPECT_EQ(scan_page(request_job(), p), want);
}

}  // namespace
}  // namespace velmo::vscan::test
