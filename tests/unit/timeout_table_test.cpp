#include "transport/common/timeout_table.h"

#include <gtest/gtest.h>

#include "transport/common/device_timeouts.h"

namespace {

using velmo::TimeoutTable;

TEST(TimeoutTable, UnknownSelectorsChangeNothing) {
    TimeoutTable usb({40000, 5000, 5000, 1000}, 0);
    TimeoutTable net({5000, 5000, 5000, 5000}, 4294967295u);
    for (int selector : {-1, 4, 100}) {
        EXPECT_EQ(usb.set(selector, 7), 0);
        EXPECT_EQ(usb.get(selector), 0u);
        EXPECT_EQ(net.get(selector), 4294967295u);
    }
    EXPECT_EQ(usb.get(0), 40000u);
    EXPECT_EQ(usb.set(3, 1234), 1);
    EXPECT_EQ(usb.get(3), 1234u);
}

TEST(TimeoutTable, UsbFirstReadLengthensOnlyTheNextRead) {
    TimeoutTable t({40000, 5000, 5000, 1000}, 0);
    EXPECT_EQ(t.take_usb_read_limit(), 40000u);
    EXPECT_EQ(t.get(0), 5000u);
    EXPECT_EQ(t.take_usb_read_limit(), 5000u);
    // a first-read value below the read value is left as it is
    t.set(0, 100);
    EXPECT_EQ(t.take_usb_read_limit(), 5000u);
    EXPECT_EQ(t.get(0), 100u);
}

TEST(TimeoutTable, NetFirstReadAlwaysFollowsTheReadValue) {
    TimeoutTable t({40000, 5000, 5000, 5000}, 4294967295u);
    EXPECT_EQ(t.take_net_read_limit(), 40000u);
    EXPECT_EQ(t.get(0), 5000u);
    t.set(0, 100);
    EXPECT_EQ(t.take_net_read_limit(), 5000u);
    EXPECT_EQ(t.get(0), 5000u);
}

// A scanner given time-outs of its own keeps them whatever the process-wide
// table or another scanner's table is set to; one that never was follows
// the process-wide table.
TEST(DeviceTimeouts, EachScannerWithItsOwnTableKeepsIt) {
    TimeoutTable shared({40000, 5000, 5000, 1000}, 0);
    velmo::DeviceTimeouts tables(shared, {40000, 5000, 5000, 1000}, 0);
    tables.own(5).set(1, 5000);
    tables.own(6).set(1, 2000);
    shared.set(1, 1000);
    tables.own(6).set(1, 1000);
    EXPECT_EQ(tables.of(5).get(1), 5000u);
    EXPECT_EQ(tables.of(6).get(1), 1000u);
    EXPECT_EQ(tables.of(7).get(1), 1000u);
    EXPECT_EQ(&tables.of(7), &shared);
    // A new table starts from the defaults, not from the process-wide values.
    EXPECT_EQ(tables.own(8).get(1), 5000u);
    // A first read on one scanner lowers only its own first-read limit.
    EXPECT_EQ(tables.of(5).take_usb_read_limit(), 40000u);
    EXPECT_EQ(tables.of(5).get(0), 5000u);
    EXPECT_EQ(tables.of(6).get(0), 40000u);
}

}  // namespace
