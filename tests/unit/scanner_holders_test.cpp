/*
 * Runs scripted holds and releases against ScannerHolders, checking after each step who holds one
 * chosen scanner, and then lets four threads compete for that scanner. A holder is just an
 * address, so elements of an int array serve as handles. Steps of a scenario share one record and
 * build on each other; scenarios do not.
 */
#include "backend/device/scanner_holders.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using velmo::ScannerHolders;
using velmo::ScannerKey;

constexpr ScannerKey kUsb5{0, 5};
constexpr ScannerKey kUsb6{0, 6};
// Shares its number with kUsb5, so a record that compared numbers alone would refuse the second
// hold of the last scenario.
constexpr ScannerKey kNet5{1, 5};

// One step of a scenario: hold (expecting the answer) or release, then the
// holder of kUsb5 (0: none) as it must be afterwards.
struct Step {
    enum { hold, release } action;
    // Unused by a release, which names only the handle; per_device and held are likewise read for
    // holds alone.
    ScannerKey key;
    int holder;
    // When false, one holder takes the whole plug-in: handle 2 is refused kUsb6 while handle 1 has
    // kUsb5, and gets it after the release.
    bool per_device;
    bool held;
    int holder_of_usb5;
};

struct Scenario {
    const char* name;
    std::vector<Step> steps;
};

TEST(ScannerHolders, OneHolderPerScannerAndWithoutPerDeviceOperationsPerPlugIn) {
    const Scenario scenarios[] = {
        {"a second handle of a held scanner is refused",
         {{Step::hold, kUsb5, 1, true, true, 1}, {Step::hold, kUsb5, 2, true, false, 1}}},
        {"the holder holds again",
         {{Step::hold, kUsb5, 1, true, true, 1}, {Step::hold, kUsb5, 1, false, true, 1}}},
        {"a release by another handle changes nothing",
         {{Step::hold, kUsb5, 1, true, true, 1}, {Step::release, {}, 2, true, true, 1}}},
        {"after the holder's release the other handle holds",
         {{Step::hold, kUsb5, 1, true, true, 1},
          {Step::release, {}, 1, true, true, 0},
          {Step::hold, kUsb5, 2, true, true, 2}}},
        {"another scanner of the plug-in with per-device operations",
         {{Step::hold, kUsb5, 1, true, true, 1}, {Step::hold, kUsb6, 2, true, true, 1}}},
        {"another scanner of the plug-in without them",
         {{Step::hold, kUsb5, 1, false, true, 1},
          {Step::hold, kUsb6, 2, false, false, 1},
          {Step::release, {}, 1, false, true, 0},
          {Step::hold, kUsb6, 2, false, true, 0}}},
        {"the same number on the other plug-in is another scanner",
         {{Step::hold, kUsb5, 1, false, true, 1}, {Step::hold, kNet5, 2, false, true, 1}}},
    };
    // Entry 0 stays unused because holder 0 means none; a scenario with a third handle needs a
    // longer array.
    int handles[3] = {};
    auto address = [&](int holder) -> const void* {
        return holder == 0 ? nullptr : &handles[holder];
    };
    for (const Scenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        ScannerHolders record;
        for (const Step& step : scenario.steps) {
            if (step.action == Step::hold) {
                EXPECT_EQ(record.hold(step.key, address(step.holder), step.per_device), step.held);
            } else {
                record.release(address(step.holder));
            }
            EXPECT_EQ(record.holder_of(kUsb5), address(step.holder_of_usb5));
        }
    }
}

// Handles on several threads race for one scanner: never two hold it.
TEST(ScannerHolders, ThreadsRacingForOneScannerNeverHoldItTogether) {
    ScannerHolders record;
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> turns{0};
    std::vector<std::thread> threads;
    int handles[4] = {};
    for (int& handle : handles) {
        // The pointer is captured by value, since the loop's reference is gone by the time the
        // thread may use it.
        threads.emplace_back([&, self = &handle] {
            for (int i = 0; i < 2000; ++i) {
                // A refused attempt still uses up an iteration, so the number of turns varies from
                // run to run.
                if (!record.hold(kUsb5, self, true)) continue;
                if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
                EXPECT_EQ(record.holder_of(kUsb5), self);
                // Must come before the release: otherwise the next holder could enter first and be
                // counted as an overlap.
                inside.fetch_sub(1);
                turns.fetch_add(1);
                record.release(self);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(overlaps.load(), 0);
    // Without this, a record that refused every hold would pass.
    EXPECT_GT(turns.load(), 0);
    EXPECT_EQ(record.holder_of(kUsb5), nullptr);
}

}  // namespace
