// The page's one wait scheme: a waiter that says what it waits for, a
// publisher that wakes it only when its progress reached that, and a state
// change (here: a flag a signal handler sets) that wakes any wait. A lost
// wake shows as a hang, which the generous bounds turn into a failure.
#include "backend/core/page_wake.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;
using velmo::PageWake;

// Two threads hand a counter back and forth through two words, one wake
// each way, many times: any lost wake stops the exchange.
TEST(PageWake, APingPongOfManyRoundsLosesNoWake) {
    constexpr int32_t kRounds = 20000;
    PageWake to_odd, to_even;
    std::atomic<int32_t> turn{0};
    auto player = [&](int32_t parity, PageWake& mine, PageWake& other) {
        for (int32_t n = parity; n < kRounds; n += 2) {
            mine.wait(n, [&] { return turn.load() >= n; });
            turn.store(n + 1);
            other.wake_if([&](int32_t wanted) { return turn.load() >= wanted; });
        }
    };
    auto even = std::async(std::launch::async, [&] { player(0, to_even, to_odd); });
    auto odd = std::async(std::launch::async, [&] { player(1, to_odd, to_even); });
    ASSERT_EQ(even.wait_for(60s), std::future_status::ready) << "turn " << turn.load();
    ASSERT_EQ(odd.wait_for(60s), std::future_status::ready) << "turn " << turn.load();
    EXPECT_EQ(turn.load(), kRounds);
}

// A publisher whose progress does not reach what the waiter wants leaves
// it asleep; the bound then ends the wait with the condition unmet.
TEST(PageWake, ProgressShortOfTheWantDoesNotEndTheWaitAndTheBoundDoes) {
    PageWake word;
    std::atomic<int32_t> lines{0};
    auto waiter = std::async(std::launch::async, [&] {
        return word.wait(
            100, [&] { return lines.load() >= 100; }, 300ms);
    });
    for (int32_t n = 1; n < 100; n += 10) {
        lines.store(n);
        word.wake_if([&](int32_t wanted) { return lines.load() >= wanted; });
    }
    ASSERT_EQ(waiter.wait_for(30s), std::future_status::ready);
    EXPECT_FALSE(waiter.get());
}

TEST(PageWake, ProgressThatReachesTheWantEndsAnUnboundedWait) {
    PageWake word;
    std::atomic<int32_t> lines{0};
    auto waiter =
        std::async(std::launch::async, [&] { return word.wait(5, [&] { return lines >= 5; }); });
    for (int32_t n = 1; n <= 5; ++n) {
        std::this_thread::sleep_for(1ms);
        lines.store(n);
        word.wake_if([&](int32_t wanted) { return lines.load() >= wanted; });
    }
    ASSERT_EQ(waiter.wait_for(30s), std::future_status::ready);
    EXPECT_TRUE(waiter.get());
}

std::atomic<bool> g_cancelled{false};
PageWake* g_word = nullptr;

void cancel_from_handler(int) {
    g_cancelled.store(true);
    g_word->wake();
}

// A signal handler on another thread -- the front end's, interrupted --
// ends a wait that has no bound, as a cancel of the page must.
TEST(PageWake, AWakeFromASignalHandlerEndsAWaitWithoutBound) {
    PageWake word;
    g_word = &word;
    g_cancelled = false;
    struct sigaction action {};
    struct sigaction previous {};
    action.sa_handler = cancel_from_handler;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);

    std::atomic<bool> front_end_ready{false};
    std::atomic<bool> front_end_done{false};
    std::thread front_end([&] {
        front_end_ready = true;
        while (!front_end_done.load()) std::this_thread::sleep_for(1ms);
    });
    while (!front_end_ready.load()) std::this_thread::sleep_for(1ms);
    // SIGUSR1 only reaches the front end's thread.
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
    auto waiter = std::async(std::launch::async,
                             [&] { return word.wait(0, [&] { return g_cancelled.load(); }); });
    std::this_thread::sleep_for(50ms);
    pthread_kill(front_end.native_handle(), SIGUSR1);
    const auto ended = waiter.wait_for(30s);
    front_end_done = true;
    front_end.join();
    pthread_sigmask(SIG_UNBLOCK, &blocked, nullptr);
    sigaction(SIGUSR1, &previous, nullptr);
    ASSERT_EQ(ended, std::future_status::ready);
    EXPECT_TRUE(waiter.get());
}

}  // namespace
