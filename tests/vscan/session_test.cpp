#include "tests/vscan/session_fixture.h"

namespace velmo::vscan::test {
namespace {

TEST_F(SessionTest, StatusJobParametersStartStreamTheChart) {
    make();
    StatusReply st = status();
    EXPECT_EQ(st.LockSwitch, 1);
    EXPECT_EQ(st.Behavior, 0);
    EXPECT_EQ(st.ADFPaperExistence, 1);
    EXPECT_EQ(st.ADFStatus, 0);
    JobId job = request_job();
    EXPECT_EQ(job, (JobId{1, 0, 0, 0}));
    for (uint8_t type : {uint8_t{1}, uint8_t{2}}) {
        ScanParams p = small_area(type, 37, 5);
        EXPECT_EQ(scan_page(job, p, 1000), expected_page(type - 1u, p)) << int{type};
        send(packet(CommandCode::Set_Scanning_finish, job));
        EXPECT_TRUE(read_all().empty());
    }
    EXPECT_TRUE(log_has(R"("name":"Set_Scanner_Parameter","bytes":"0300000001000000)"));
    EXPECT_TRUE(log_has(R"("WidthPixels":37)"));
    EXPECT_TRUE(log_has(R"("event":"page_sent","page":1,"line":5)"));
}

// A command may arrive in pieces or together with the next ones; the bytes
// the scanner sends do not depend on how the host's writes were cut.
TEST_F(SessionTest, SplitAndCoalescedCommandsGiveTheSameStream) {
    ScanParams p = small_area(2, 16, 3);
    Bytes all = packet(CommandCode::Get_Scanner_Status);
    Bytes job_request = code_only(CommandCode::Get_Scanner_Parameter);
    all.insert(all.end(), job_request.begin(), job_request.end());
    Bytes rest = params_command({1, 0, 0, 0}, p);
    Bytes start = packet(CommandCode::Scanner_Start_Scan, {1, 0, 0, 0});
    rest.insert(rest.end(), start.begin(), start.end());
    all.insert(all.end(), rest.begin(), rest.end());

    make();
    send(all);
    Bytes together = read_all();
    make();
    for (uint8_t b : all) send({b});
    Bytes piecewise = read_all(7);
    EXPECT_EQ(together, piecewise);
    ASSERT_EQ(together.size(), kStatusReplySize + kJobReplySize + 16 * 3 * 3);
    Bytes image(together.begin() + kStatusReplySize + kJobReplySize, together.end());
    EXPECT_EQ(image, expected_page(0, p));
}

// The host closes its connection between pages and for the close command;
// the job and its parameters stay with the scanner.
TEST_F(SessionTest, JobSurvivesReconnection) {
    make();
    JobId job = request_job();
    ScanParams p = small_area(1, 8, 2);
    scan_page(job, p);
    send(packet(CommandCode::Set_Scanning_finish, job));
    reconnect();
    EXPECT_EQ(scan_page(job, p), expected_page(1, p));
    reconnect();
    send(packet(CommandCode::Set_Close_job, job));
    EXPECT_TRUE(
        log_has(R"("name":"Set_Close_job","bytes":"0d00000001000000","result":"job closed")"));
    // The closed job's identifier no longer starts anything.
    send(packet(CommandCode::Scanner_Start_Scan, job));
    EXPECT_TRUE(read_all().empty());
    EXPECT_EQ(request_job(), (JobId{2, 0, 0, 0}));
}

TEST_F(SessionTest, CancelStopsTheStreamAtOnce) {
    make();
    JobId job = request_job();
    ScanParams p = small_area(2, 100, 50);
    start_page(job, p);
    Bytes some(1000);
    ASSERT_EQ(session_->device_read(some.data(), some.size()), some.size());
    send(packet(CommandCode::Set_Cancel_scan, job));
    EXPECT_TRUE(read_all().empty());
    EXPECT_TRUE(log_has(R"("event":"page_stopped","reason":"cancel","page":0,"lines_sent":3)"));
    // Still in the job: the next page scans.
    EXPECT_EQ(scan_page(job, small_area(1, 4, 1)).size(), 4u);
}

// A status request during a page is answered between two lines, never in the
// middle of one.
TEST_F(SessionTest, StatusDuringAPageComesBetweenLines) {
    make();
    JobId job = request_job();
    ScanParams p = small_area(1, 10, 3);
    start_page(job, p);
    Bytes first(4);
    ASSERT_EQ(session_->device_read(first.data(), first.size()), 4u);
    send(packet(CommandCode::Get_Scanner_Status));
    Bytes rest = read_all();
    ASSERT_EQ(rest.size(), 30u - 4 + kStatusReplySize);
    Bytes expected = expected_page(0, p);
    EXPECT_TRUE(std::equal(rest.begin(), rest.begin() + 6, expected.begin() + 4));
    EXPECT_EQ(rest[6], 1);  // LockSwitch: the reply follows line 0
    EXPECT_TRUE(std::equal(rest.begin() + 6 + kStatusReplySize, rest.end(), expected.begin() + 10));
}

TEST_F(SessionTest, FeederStackAndDuplexSides) {
    ScannerConfig config;
    config.sheets = 2;
    make(config);
    JobId job = request_job();
    ScanParams duplex = small_area(1, 4, 1, 3);
    ScanParams simplex = small_area(1, 4, 1, 2);
    EXPECT_EQ(scan_page(job, duplex).size(), 4u);  // front of sheet 1
    EXPECT_EQ(scan_page(job, duplex).size(), 4u);  // its back
    EXPECT_EQ(status().ADFPaperExistence, 1);
    EXPECT_EQ(scan_page(job, simplex).size(), 4u);  // sheet 2
    EXPECT_EQ(status().ADFPaperExistence, 0);
    EXPECT_TRUE(scan_page(job, simplex).empty());
    EXPECT_TRUE(log_has(R"("event":"no_page","reason":"no paper")"));
    EXPECT_EQ(scan_page(job, small_area(1, 4, 1, 1)).size(), 4u);  // the glass needs no paper
}

TEST_F(SessionTest, BadCommandsAreLoggedAndTheLinkStaysUsable) {
    make();
    JobId job = request_job();
    // An unknown code: the rest of that write is discarded.
    Bytes junk = {0x77, 0, 0, 0, 1, 0, 0, 0};
    Bytes status_request = packet(CommandCode::Get_Scanner_Status);
    junk.insert(junk.end(), status_request.begin(), status_request.end());
    send(junk);
    EXPECT_TRUE(read_all().empty());
    EXPECT_TRUE(log_has(R"("code":119,"bytes":"770000000100000001000000)"));
    // Codes the scanner knows but has no use for are consumed and ignored.
    send(packet(CommandCode::WakeUp_Scanner, job));
    EXPECT_TRUE(log_has(
        R"("name":"WakeUp_Scanner","bytes":"0700000001000000","result":"ignored: not supported")"));
    // Another job's identifier is ignored.
    send(packet(CommandCode::Scanner_Start_Scan, {9, 0, 0, 0}));
    EXPECT_TRUE(log_has(R"("result":"ignored: not the current job")"));
    EXPECT_EQ(status().LockSwitch, 1);
}

TEST_F(SessionTest, BlocksTheScannerCannotServeStartNothing) {
    struct Case {
        const char* why;
        ScanParams p;
    };
    ScanParams res = small_area(), zero = small_area(), type = small_area(), wide = small_area(),
               bpp = small_area(), source = small_area();
    res.XResolution = res.YResolution = 400;
    zero.Lines = 0;
    type.DataType = 0;
    wide.XPosition = 2550 - 39;
    bpp.BitsPerPixel = 8;
    source.PaperSource = 4;
    for (const Case& c :
         {Case{"unsupported resolution", res}, Case{"empty area", zero},
          Case{"unsupported data type", type}, Case{"area wider than the glass", wide},
          Case{"bits per pixel do not match data type", bpp},
          Case{"unknown paper source", source}}) {
        make();
        JobId job = request_job();
        EXPECT_EQ(scan_page(job, small_area(2, 4, 1)).size(), 12u);
        EXPECT_TRUE(scan_page(job, c.p).empty()) << c.why;
        EXPECT_TRUE(log_has(std::string(R"("result":"rejected: )") + c.why)) << c.why;
        EXPECT_TRUE(log_has(R"("reason":"no parameters")")) << c.why;
    }
    ScannerConfig flatbed_only;
    flatbed_only.model = "LX 100A";
    make(flatbed_only);
    EXPECT_TRUE(scan_page(request_job(), small_area(1, 4, 1, 2)).empty());
    EXPECT_TRUE(log_has(R"("result":"rejected: no document feeder")"));
}

}  // namespace
}  // namespace velmo::vscan::test
