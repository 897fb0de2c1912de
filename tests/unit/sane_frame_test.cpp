// The entry points' own logic: return_status, the parameter arithmetic,
// option bounds, I/O mode, the version code and the cancel protocol.
#include <gtest/gtest.h>

#include <cstdint>

#include "backend/core/backend_state.h"
#include "backend/core/handle.h"
#include "backend/sane/entry_points.h"
#include "backend/sane/return_status.h"
#include "tests/unit/backend_tree.h"

namespace {

using velmo::SaneLayerDevice;

// A status passes through unchanged when there is no handle or the handle is not cancelled. Once
// the handle is cancelled, even GOOD and EOF come back as CANCELLED, so a cut-off page cannot be
// taken for a finished one.
TEST(ReturnStatus, CancelledHandleTurnsEveryStatusIntoCancelled) {
    struct Case {
        bool with_handle;
        int cancelled;
        SANE_Status status;
        SANE_Status expected;
        // Expected next_cancel_closes_job after the call: 1 once CANCELLED has been reported,
        // which lets the following sane_velmo_cancel close the job.
        int cancel_calling_after;
    } cases[] = {
        {false, 0, SANE_STATUS_GOOD, SANE_STATUS_GOOD, 0},
        {false, 0, SANE_STATUS_IO_ERROR, SANE_STATUS_IO_ERROR, 0},
        {true, 0, SANE_STATUS_EOF, SANE_STATUS_EOF, 0},
        {true, 0, SANE_STATUS_NO_MEM, SANE_STATUS_NO_MEM, 0},
        {true, 1, SANE_STATUS_GOOD, SANE_STATUS_CANCELLED, 1},
        {true, 1, SANE_STATUS_EOF, SANE_STATUS_CANCELLED, 1},
        {true, 1, SANE_STATUS_JAMMED, SANE_STATUS_CANCELLED, 1},
    };
    for (const Case& c : cases) {
        // A fresh device for each case keeps the cancel state and the flag of one row out of the
        // next.
        SaneLayerDevice device;
        if (c.cancelled != 0) velmo::cancel_phase(device.scan);
        EXPECT_EQ(velmo::return_status(c.with_handle ? &device : nullptr, c.status), c.expected)
            << c.status;
        EXPECT_EQ(device.scan.next_cancel_closes_job, c.cancel_calling_after);
    }
}

// SANE_Fixed has 16 fraction bits, and 215.9 * 65536 = 14149222.4 loses its fraction here. The
// width is therefore a hair under 8.5 inches, and at 100 dpi it truncates to 849 pixels, not 850.
constexpr SANE_Fixed kLetterWidth = 14149222;   // just below 215.9 mm
// Cut the same way from 18310758.4, so 11 inches at 100 dpi come out as 1099 lines and at 300 dpi
// as 3299.
constexpr SANE_Fixed kLetterLength = 18310758;  // 279.4 mm

// Writes the option cells directly, without sane_velmo_control_option, so a test can plant values
// that are out of range. OPT_SOURCE is not set here; a test that depends on the source has to set
// it itself.
void set_area(SaneLayerDevice& device, SANE_Fixed tl_x, SANE_Fixed tl_y, SANE_Fixed br_x,
              SANE_Fixed br_y, SANE_Int resolution, SANE_Int mode, SANE_Int orientation) {
    device.val[velmo::OPT_TL_X].f = tl_x;
    device.val[velmo::OPT_TL_Y].f = tl_y;
    device.val[velmo::OPT_BR_X].f = br_x;
    device.val[velmo::OPT_BR_Y].f = br_y;
    device.val[velmo::OPT_RESOLUTION].w = resolution;
    device.val[velmo::OPT_MODE].w = mode;
    device.val[velmo::OPT_ORIENTATION].w = orientation;
}

// Orientation 1 swaps pixels and lines after the area has been converted. The row size follows
// from the swapped width: black and white packs eight pixels to a byte and rounds up, so 849
// pixels need 107 bytes and 1099 need 138.
TEST(GetParameters, ComputesThePageFromTheOptionCells) {
    struct Case {
        const char* what;
        SANE_Int resolution, mode, orientation;
        SANE_Frame format;
        SANE_Int depth, pixels, lines, bytes;
    } cases[] = {
        {"grey", 100, 1, 0, SANE_FRAME_GRAY, 8, 849, 1099, 849},
        {"black and white", 100, 0, 0, SANE_FRAME_GRAY, 1, 849, 1099, 107},
        {"colour", 100, 2, 0, SANE_FRAME_RGB, 8, 849, 1099, 3 * 849},
        {"grey landscape", 100, 1, 1, SANE_FRAME_GRAY, 8, 1099, 849, 1099},
        {"black and white landscape", 100, 0, 1, SANE_FRAME_GRAY, 1, 1099, 849, 138},
        {"colour 300 dpi", 300, 2, 0, SANE_FRAME_RGB, 8, 2549, 3299, 3 * 2549},
    };
    for (const Case& c : cases) {
        SaneLayerDevice device;
        set_area(device, 0, 0, kLetterWidth, kLetterLength, c.resolution, c.mode, c.orientation);
        SANE_Parameters p{};
        ASSERT_EQ(sane_velmo_get_parameters(&device, &p), SANE_STATUS_GOOD) << c.what;
        EXPECT_EQ(p.format, c.format) << c.what;
        EXPECT_EQ(p.depth, c.depth) << c.what;
        EXPECT_EQ(p.pixels_per_line, c.pixels) << c.what;
        EXPECT_EQ(p.lines, c.lines) << c.what;
        EXPECT_EQ(p.bytes_per_line, c.bytes) << c.what;
        // Colour too arrives as one interleaved RGB frame, so no mode announces a further frame.
        EXPECT_EQ(p.last_frame, SANE_TRUE) << c.what;
    }
}

// The bottom right corner must lie strictly beyond the top left one on both axes; equal
// coordinates count as empty and are refused like inverted ones.
TEST(GetParameters, EmptyOrInvertedAreaIsRejectedAndLeavesTheParametersAlone) {
    const SANE_Fixed mm10 = 10 << 16, mm20 = 20 << 16;
    struct Case {
        SANE_Fixed tl_x, tl_y, br_x, br_y;
    } cases[] = {
        {mm10, 0, mm10, mm20},  // tl-x == br-x
        {mm20, 0, mm10, mm20},  // tl-x > br-x
        {0, mm10, mm20, mm10},  // tl-y == br-y
        {0, mm20, mm20, mm10},  // tl-y > br-y
    };
    for (const Case& c : cases) {
        SaneLayerDevice device;
        set_area(device, c.tl_x, c.tl_y, c.br_x, c.br_y, 100, 1, 0);
        SANE_Parameters p{};
        // A marker no case would compute: if it survives, the failing call returned before it
        // wrote any line count.
        p.lines = 4242;
        EXPECT_EQ(sane_velmo_get_parameters(&device, &p), SANE_STATUS_INVAL);
        EXPECT_EQ(p.lines, 4242);
    }
}

// Values no check stopped on the way in: outside their range there is no
// page size, and none of them may reach an undefined conversion or overflow.
TEST(GetParameters, ValuesOutsideTheirRangeAreRejectedAndLeaveTheParametersAlone) {
    // Millimetres in 16.16 fixed point. 300 mm is too wide for the device, while 350 mm is too
    // long for source 0 but allowed for source 1.
    const SANE_Fixed mm10 = 10 << 16, mm300 = 300 << 16, mm350 = 350 << 16;
    struct Case {
        const char* what;
        SANE_Fixed tl_x, tl_y, br_x, br_y;
        // Resolution is checked as a range, not against the list: 99 and 601 fail, yet 250 passes
        // although it is not a listed value.
        SANE_Int resolution, source;
        SANE_Status expected;
    } cases[] = {
        {"negative resolution", 0, 0, mm10, mm10, -100, 0, SANE_STATUS_INVAL},
        {"resolution 0", 0, 0, mm10, mm10, 0, 0, SANE_STATUS_INVAL},
        {"resolution below the list", 0, 0, mm10, mm10, 99, 0, SANE_STATUS_INVAL},
        {"resolution above the list", 0, 0, mm10, mm10, 601, 0, SANE_STATUS_INVAL},
        {"largest resolution", 0, 0, kLetterWidth, kLetterLength, INT32_MAX, 0, SANE_STATUS_INVAL},
        {"resolution between two listed ones", 0, 0, mm10, mm10, 250, 0, SANE_STATUS_GOOD},
        {"tl-x at INT_MIN", INT32_MIN, 0, mm10, mm10, 100, 0, SANE_STATUS_INVAL},
        {"tl-y below 0", 0, -(1 << 16), mm10, mm10, 100, 0, SANE_STATUS_INVAL},
        {"br-x beyond the width", 0, 0, mm300, mm10, 100, 0, SANE_STATUS_INVAL},
        {"br-y beyond the flatbed", 0, 0, mm10, mm350, 100, 0, SANE_STATUS_INVAL},
        {"br-y within the feeder's length", 0, 0, mm10, mm350, 100, 1, SANE_STATUS_GOOD},
        {"br-y at INT_MAX on the feeder", 0, 0, mm10, INT32_MAX, 100, 1, SANE_STATUS_INVAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SaneLayerDevice device;
        set_area(device, c.tl_x, c.tl_y, c.br_x, c.br_y, c.resolution, 1, 0);
        // The source picks the length limit, so it has to be set after set_area, which leaves that
        // cell alone.
        device.val[velmo::OPT_SOURCE].w = c.source;
        SANE_Parameters p{};
        p.lines = 4242;
        EXPECT_EQ(sane_velmo_get_parameters(&device, &p), c.expected);
        if (c.expected != SANE_STATUS_GOOD) {
            EXPECT_EQ(p.lines, 4242);
        } else {
            EXPECT_GT(p.lines, 0);
            // This field starts at 0, so a positive value shows that the accepted call really
            // filled in the structure.
            EXPECT_GT(p.pixels_per_line, 0);
        }
    }
}

// An index outside 0 .. kOptionCount - 1 is refused before info is touched, so the 77 stays. With
// a valid index info is cleared first and the action judged afterwards, which is why SET_AUTO
// leaves 0 behind although it fails.
TEST(ControlOption, BoundsAndActions) {
    SaneLayerDevice device;
    SANE_Int value = 0;
    struct Case {
        SANE_Int option;
        SANE_Action action;
        SANE_Status expected;
        SANE_Int info_after;  // 77: untouched
    } cases[] = {
        {-1, SANE_ACTION_GET_VALUE, SANE_STATUS_INVAL, 77},
        {velmo::kOptionCount, SANE_ACTION_SET_VALUE, SANE_STATUS_INVAL, 77},
        {3, SANE_ACTION_SET_AUTO, SANE_STATUS_UNSUPPORTED, 0},
    };
    for (const Case& c : cases) {
        SANE_Int info = 77;
        EXPECT_EQ(sane_velmo_control_option(&device, c.option, c.action, &value, &info), c.expected)
            << c.option;
        EXPECT_EQ(info, c.info_after) << c.option;
    }
    // A caller may pass no info pointer; the clearing step has to allow for null.
    EXPECT_EQ(sane_velmo_control_option(&device, 3, SANE_ACTION_SET_AUTO, &value, nullptr),
              SANE_STATUS_UNSUPPORTED);
}

TEST(OptionDescriptor, OutsideTheTableIsNull) {
    SANE_Option_Descriptor table[velmo::kOptionCount] = {};
    SaneLayerDevice device;
    // The handle only points at this array. The array is declared before the device and so
    // outlives it.
    device.opt = table;
    EXPECT_EQ(sane_velmo_get_option_descriptor(&device, -1), nullptr);
    EXPECT_EQ(sane_velmo_get_option_descriptor(&device, velmo::kOptionCount), nullptr);
    // The result is the address inside the handle's own table, not a copy, so the pointers
    // themselves are compared.
    EXPECT_EQ(sane_velmo_get_option_descriptor(&device, 0), &table[0]);
    constexpr int last = velmo::kOptionCount - 1;
    EXPECT_EQ(sane_velmo_get_option_descriptor(&device, last), &table[last]);
}

TEST(IoMode, OnlyBlockingIsSupportedAndThereIsNoSelectFd) {
    SaneLayerDevice device;
    EXPECT_EQ(sane_velmo_set_io_mode(&device, SANE_FALSE), SANE_STATUS_GOOD);
    EXPECT_EQ(sane_velmo_set_io_mode(&device, SANE_TRUE), SANE_STATUS_UNSUPPORTED);
    // A marker again: the refusal must not store a descriptor that a frontend might then poll.
    SANE_Int fd = 55;
    EXPECT_EQ(sane_velmo_get_select_fd(&device, &fd), SANE_STATUS_UNSUPPORTED);
    EXPECT_EQ(fd, 55);
}

TEST(Init, StoresTheVersionCodeEvenWhenThePlugInsAreMissing) {
    // Nothing is installed into this tree, so init finds no plug-ins and fails. The version must
    // be stored before that point, and a null version pointer must be accepted.
    velmo::test::BackendTree tree;
    EXPECT_EQ(sane_velmo_init(nullptr, nullptr), SANE_STATUS_INVAL);
    SANE_Int version = 0;
    EXPECT_EQ(sane_velmo_init(&version, nullptr), SANE_STATUS_INVAL);
    // SANE packs the version as major in the top 8 bits, minor in the next 8 and build in the low
    // 16: 1, 3 and 1.
    EXPECT_EQ(version, 0x01030001);
    EXPECT_EQ(SANE_VERSION_MAJOR(version), 1);
    sane_velmo_exit();
}

// A cancel of a page that has all its data ends the page; the CANCELLED
// that the next read reports arms the second cancel, which closes the job.
TEST(Cancel, TheSecondCallAfterACancelledReadClosesTheJob) {
    SaneLayerDevice device;
    device.scan.ardf_page_count = 3;
    device.scan.page.set(velmo::kProducing);
    sane_velmo_cancel(&device);
    EXPECT_TRUE(device.cancelled());
    EXPECT_EQ(device.scan.page.scan_status, 2);
    // Already armed when the first cancel returns, before any read.
    EXPECT_EQ(device.scan.next_cancel_closes_job, 1);
    EXPECT_EQ(device.scan.ardf_page_count, -1);  // Portrait: the job ends with the page

    SANE_Byte buffer[16];
    // The 9 must be overwritten: a cancelled read reports zero bytes, so the caller does not
    // consume stale buffer contents.
    SANE_Int length = 9;
    EXPECT_EQ(sane_velmo_read(&device, buffer, sizeof buffer, &length), SANE_STATUS_CANCELLED);
    EXPECT_EQ(length, 0);

    // Set away from -1 again, so that the -1 below can only come from the second cancel.
    device.scan.ardf_page_count = 2;
    sane_velmo_cancel(&device);
    // Closing the job uses up the flag, so a later cancel starts over as a first one.
    EXPECT_EQ(device.scan.next_cancel_closes_job, 0);
    EXPECT_EQ(device.scan.ardf_page_count, -1);
}

// No plug-in is bound here, so the device cannot be opened.
TEST(Start, ClearsTheCancelAndStopsAtTheFirstFailingStep) {
    SaneLayerDevice device;
    // The handle is built by hand here, so its link pointer is aimed at the record it contains.
    device.link_layer_dev = &device.link_record;
    velmo::cancel_phase(device.scan);
    device.scan.page.scan_status = 2;
    device.scan.next_cancel_closes_job = 1;
    EXPECT_EQ(sane_velmo_start(&device), SANE_STATUS_IO_ERROR);
    // The cancel state and scan_status are reset before the device is opened, so they stay cleared
    // even though the open fails and start returns IO_ERROR.
    EXPECT_FALSE(device.cancelled());
    EXPECT_EQ(device.scan.page.scan_status, 0);
    EXPECT_EQ(device.device_opened, 0);
    EXPECT_EQ(device.scan.next_cancel_closes_job, 1);  // only a successful start resets it
}

}  // namespace
