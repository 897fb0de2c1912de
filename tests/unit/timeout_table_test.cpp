#include "transport/common/timeout_table.h"

#include <gtest/gtest.h>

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

}  // namespace
