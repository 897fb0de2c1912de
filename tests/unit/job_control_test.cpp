// The job commands and the status tries of sane_start against the test
// plug-ins, whose log shows every byte written and every read asked for:
// the failing reads that only a time-out would end on a real link.
#include "backend/protocol/job_control.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "backend/feeder/feeder_read.h"
#include "backend/options/option_constraints.h"
#include "backend/pipeline/scan_start.h"
#include "backend/protocol/device_status.h"
#include "tests/unit/fake_link.h"

namespace {

using namespace velmo::test;
using velmo::SaneLayerDevice;

class JobControl : public FakeLink {};

TEST_F(JobControl, AFailedJobReplyIsReadThirtyTimesOnTheNetworkAndOnceOnUsb) {
    for (auto [link, reads] : {std::pair{velmo::kLinkNet, 30}, std::pair{velmo::kLinkUsb, 1}}) {
        use_link(static_cast<uint8_t>(link));
        std::size_t at = mark();
        EXPECT_EQ(velmo::yvGetJobID(&device_), SANE_STATUS_IO_ERROR);
        std::string log = since(at);
        EXPECT_EQ(occurrences(log, " : fake Write 02000000\n"), 1) << link;
        EXPECT_EQ(occurrences(log, " : fake Read 36\n"), reads) << link;
        EXPECT_EQ(occurrences(log, " : Get scanner status failed\n"), reads) << link;
        EXPECT_EQ(device_.scan.job_running, 0);
    }
}

TEST_F(JobControl, TheGrantedIdentifierIsKeptAndEchoedUntilTheJobCloses) {
    use_link(velmo::kLinkNet);
    setenv("VELMO_FAKE_NET_READ", ("0:" + kZeros32 + "ffffffff").c_str(), 1);
    EXPECT_EQ(velmo::yvGetJobID(&device_), SANE_STATUS_DEVICE_BUSY);
    EXPECT_EQ(device_.scan.JobID, (velmo::JobId{7, 0, 0, 0}));
    EXPECT_EQ(device_.scan.job_running, 0);

    // The second read of the network answers.
    setenv("VELMO_FAKE_NET_READ", ("1:" + kZeros32 + "01000000").c_str(), 1);
    EXPECT_EQ(velmo::yvGetJobID(&device_), SANE_STATUS_GOOD);
    EXPECT_EQ(device_.scan.JobID, (velmo::JobId{1, 0, 0, 0}));
    EXPECT_EQ(device_.scan.job_running, 1);

    std::size_t at = mark();
    EXPECT_EQ(velmo::yvGetJobID(&device_), SANE_STATUS_GOOD);  // held: nothing sent
    EXPECT_EQ(velmo::yvCancelScan(&device_), SANE_STATUS_GOOD);
    EXPECT_EQ(velmo::yvReset(&device_), SANE_STATUS_GOOD);
    std::string log = since(at);
    EXPECT_EQ(log.find("fake Write 02"), std::string::npos);
    EXPECT_NE(log.find(" : fake Write 0c00000001000000\n"), std::string::npos);
    EXPECT_NE(log.find(" : fake Write 32000000\n"), std::string::npos);
}

// A new job counts its duplex sides from a front, whatever count the last
// job left behind (the scanner ejects a sheet half read with its job); a
// held job counts on.
TEST_F(JobControl, ANewJobCountsItsSidesFromAFront) {
    use_link(velmo::kLinkNet);
    device_.val[velmo::OPT_SOURCE].w = velmo::kArdfTopToTopSource;
    for (int32_t left_behind : {-1, 0, 3}) {
        SCOPED_TRACE(left_behind);
        device_.scan.job_running = 0;
        device_.scan.ardf_page_count = left_behind;
        setenv("VELMO_FAKE_NET_READ", ("0:" + kZeros32 + "02000000").c_str(), 1);
        ASSERT_EQ(velmo::yvGetJobID(&device_), SANE_STATUS_GOOD);
        velmo::ARDF_SetCount(&device_);
        EXPECT_EQ(velmo::page_turn_angle(&device_), 0);            // a front
        EXPECT_EQ(velmo::yvGetJobID(&device_), SANE_STATUS_GOOD);  // held
        velmo::ARDF_SetCount(&device_);
        EXPECT_EQ(velmo::page_turn_angle(&device_), 180);  // its back
    }
}

TEST_F(JobControl, AfterTheFinishACancelSendsNothingUntilTheNextStart) {
    use_link(velmo::kLinkUsb);
    device_.scan.job_running = 1;
    device_.scan.page.set(velmo::kReaderFetching);
    std::size_t at = mark();
    EXPECT_EQ(velmo::yvScanFinish(&device_), SANE_STATUS_GOOD);
    EXPECT_FALSE(device_.scan.page.reading());
    EXPECT_EQ(device_.scan.page.scan_status, SANE_STATUS_EOF);
    EXPECT_EQ(velmo::yvCancelScan(&device_), SANE_STATUS_EOF);
    std::string log = since(at);
    EXPECT_NE(log.find(" : fake Write 1e00000007000000\n"), std::string::npos);
    EXPECT_EQ(log.find("fake Write 0c"), std::string::npos);

    at = mark();
    EXPECT_EQ(velmo::yvStartScan(&device_), SANE_STATUS_GOOD);
    EXPECT_EQ(velmo::yvCancelScan(&device_), SANE_STATUS_GOOD);
    log = since(at);
    EXPECT_LT(log.find(" : fake Write 0400000007000000\n"),
              log.find(" : fake Write 0c00000007000000\n"));
    EXPECT_NE(log.find(" : fake Write 0c00000007000000\n"), std::string::npos);

    // The close joins both threads before its command goes out.
    at = mark();
    EXPECT_EQ(velmo::yvCloseJob(&device_), SANE_STATUS_GOOD);
    EXPECT_FALSE(device_.scan.page.read_thread);
    EXPECT_FALSE(device_.scan.page.process_thread);
    EXPECT_EQ(device_.scan.job_running, 0);
    log = since(at);
    EXPECT_LT(log.find("Finish ......... Process Thread\n"),
              log.find(" : fake Write 0d00000007000000\n"));
    EXPECT_NE(log.find(" : fake Write 0d00000007000000\n"), std::string::npos);

    // No job: nothing to close.
    at = mark();
    EXPECT_EQ(velmo::yvCloseJob(&device_), SANE_STATUS_GOOD);
    EXPECT_EQ(since(at).find("fake Write"), std::string::npos);
}

// A write that moved nothing fails as one that reported an error does, and
// the log names the code the plug-in returned. A close that fails on USB
// has no fresh link to go over, which reports -1.
TEST_F(JobControl, FailedWritesAreIoErrors) {
    struct Case {
        const char* setting;  // of VELMO_FAKE_USB_WRITE; null: unset
        const char* code;
    };
    for (Case c : {Case{nullptr, "-1"}, Case{"stalled", "0"}}) {
        SCOPED_TRACE(c.code);
        use_link(velmo::kLinkUsb);
        if (c.setting != nullptr) {
            setenv("VELMO_FAKE_USB_WRITE", c.setting, 1);
        } else {
            unsetenv("VELMO_FAKE_USB_WRITE");
        }
        device_.scan.job_running = 1;
        std::size_t at = mark();
        EXPECT_EQ(velmo::yvScanFinish(&device_), SANE_STATUS_IO_ERROR);
        EXPECT_EQ(device_.scan.scan_finished, 0);
        EXPECT_EQ(velmo::yvCancelScan(&device_), SANE_STATUS_IO_ERROR);
        EXPECT_EQ(velmo::yvStartScan(&device_), SANE_STATUS_IO_ERROR);
        EXPECT_EQ(velmo::yvReset(&device_), SANE_STATUS_IO_ERROR);
        // A failed close command still forgets the job.
        EXPECT_EQ(velmo::yvCloseJob(&device_), SANE_STATUS_IO_ERROR);
        EXPECT_EQ(device_.scan.job_running, 0);
        const std::string log = since(at);
        const std::string code = c.code;
        EXPECT_EQ(occurrences(log, " : Sent cmd finishscan fail\n"), 1);
        EXPECT_EQ(occurrences(log, " : Sent cmd cancelscan fail--return " + code + "\n"), 1);
        EXPECT_EQ(occurrences(log, " : Sent cmd startscan fail\n"), 1);
        EXPECT_EQ(occurrences(log, " : Sent cmd Reset fail--return " + code + "\n"), 1);
        EXPECT_EQ(occurrences(log, " : Sent cmd CloseJob fail--return -1\n"), 1);
    }
    EXPECT_EQ(yvReset(static_cast<SANE_Handle>(nullptr)), SANE_STATUS_INVAL);
}

// The open drains the device with one read (failed here), then every
// status read counts: N failures before the ready reply.
TEST_F(JobControl, StartTriesTheStatusSixTimes) {
    struct Row {
        int failed_status_reads;
        bool ready;
    };
    setenv("VELMO_FAKE_USB_DEVICES", "5=LX 150W", 1);
    const SANE_Device** list = nullptr;
    ASSERT_EQ(sane_velmo_get_devices(&list, SANE_FALSE), SANE_STATUS_GOOD);
    for (Row row : {Row{5, true}, Row{6, false}}) {
        SANE_Handle handle = nullptr;
        ASSERT_EQ(sane_velmo_open("LX_150W-USB No 1", &handle), SANE_STATUS_GOOD);
        std::string script = std::to_string(row.failed_status_reads + 1) + ":" + kReadyStatus;
        setenv("VELMO_FAKE_USB_READ", script.c_str(), 1);
        std::size_t at = mark();
        SANE_Status result = sane_velmo_start(handle);
        std::string log = since(at);
        EXPECT_EQ(occurrences(log, " : yvCheckDeviceStatus SANE_STATUS_IO_ERROR\n"), 5);
        EXPECT_EQ(occurrences(log, " : Get scanner status failed\n"), row.failed_status_reads);
        if (row.ready) {
            // It goes on (and stops later, without table files in this tree).
            EXPECT_NE(log.find("-------------- Device is ready ----------------\n"),
                      std::string::npos);
            EXPECT_NE(result, SANE_STATUS_IO_ERROR);
        } else {
            EXPECT_EQ(result, SANE_STATUS_IO_ERROR);
            EXPECT_NE(log.find(" : yvCheckDeviceStatus failed status=9\n"), std::string::npos);
        }
        sane_velmo_close(handle);
    }
}

}  // namespace

// The test plug-ins report every time-out as 1000 ms.
TEST_F(JobControl, ClearingADeviceThatNeverStopsSendingEndsWithinTheDrainTimeout) {
    use_link(velmo::kLinkNet);
    setenv("VELMO_FAKE_NET_READ", "0:aa", 1);
    std::size_t at = mark();
    auto started = std::chrono::steady_clock::now();
    velmo::ClearData(&device_);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_NE(since(at).find("Clear data stopped after 1000 ms, the device keeps sending\n"),
              std::string::npos);
}
