/*
 * Checks how configured timeouts in milliseconds become the time allowed for a network read, a
 * write and a drain.
 */
#include <gtest/gtest.h>

#include "transport/net/time_budget.h"

namespace {

TEST(NetTimeBudget, ReadTakesSubSecondValuesAsTheyAreAndWholeSecondsOtherwise) {
    struct Case {
        uint64_t settled, read, budget;
    };
    // 40000 with a read value of 5000 gives 40000, but with 500 gives 500: a read value under one
    // second wins. 1500 is cut to 1000.
    const Case cases[] = {
        {500, 500, 500},   {1500, 1500, 1000}, {5000, 5000, 5000}, {40000, 5000, 40000},
        {40000, 500, 500}, {999, 999, 999},    {1000, 1000, 1000}, {0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(velmo::net::read_budget_ms(c.settled, c.read), c.budget)
            << c.settled << "/" << c.read;
    }
}

TEST(NetTimeBudget, WriteWorksInWholeSeconds) {
    EXPECT_EQ(velmo::net::write_budget_ms(500), 0u);
    EXPECT_EQ(velmo::net::write_budget_ms(1999), 1000u);
    EXPECT_EQ(velmo::net::write_budget_ms(5000), 5000u);
}

TEST(NetTimeBudget, DrainNeverWaitsWithoutALimit) {
    struct Case {
        uint64_t ms;
        long sec, usec;
    };
    // Zero becomes 1000 microseconds, because a zero socket receive timeout means waiting for
    // ever.
    const Case cases[] = {{5000, 5, 0}, {1999, 1, 0}, {500, 0, 500000}, {0, 0, 1000}};
    for (const Case& c : cases) {
        timeval tv = velmo::net::drain_receive_timeout(c.ms);
        EXPECT_EQ(tv.tv_sec, c.sec) << c.ms;
        EXPECT_EQ(tv.tv_usec, c.usec) << c.ms;
    }
}

}  // namespace
