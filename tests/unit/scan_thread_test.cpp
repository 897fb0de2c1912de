// An owned pipeline thread joined from two front-end threads at once: one
// joins, the other waits for that join, and neither waits past the end of
// the thread.
#include "backend/core/scan_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;

std::atomic<bool> g_release{false};

void* hold_until_released(void*) {
    while (!g_release.load()) std::this_thread::sleep_for(1ms);
    return nullptr;
}

TEST(ScanThread, TwoJoinersBothReturnOnceTheThreadEnded) {
    for (int round = 0; round < 20; ++round) {
        g_release = false;
        velmo::ScanThread thread;
        ASSERT_TRUE(thread.start(hold_until_released, nullptr));
        auto first = std::async(std::launch::async, [&] { thread.join(); });
        auto second = std::async(std::launch::async, [&] { thread.join(); });
        EXPECT_EQ(first.wait_for(50ms), std::future_status::timeout) << "joined a live thread";
        g_release = true;
        EXPECT_EQ(first.wait_for(10s), std::future_status::ready) << "round " << round;
        EXPECT_EQ(second.wait_for(10s), std::future_status::ready) << "round " << round;
        EXPECT_FALSE(thread.running());
        first.wait();
        second.wait();
    }
}

}  // namespace
