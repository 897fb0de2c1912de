#include "transport/common/opened_device_list.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "transport/common/unique_fd.h"

namespace {

std::string contents(FILE* f) {
    std::string text;
    std::rewind(f);
    for (int c; (c = std::fgetc(f)) != EOF;) text.push_back(static_cast<char>(c));
    return text;
}

TEST(OpenedDeviceList, AddLookupDeleteWithTheirMessages) {
    FILE* log = std::tmpfile();
    yv_dbg_start(log, log, log);
    {
        velmo::OpenedDeviceList<int, uint32_t> list("brisa_usb");
        EXPECT_EQ(list.lookup_opened_list(5), nullptr);
        ASSERT_TRUE(list.add_opened_list(50, 5));
        ASSERT_TRUE(list.add_opened_list(70, 7));
        EXPECT_EQ(list.count(), 2);
        ASSERT_NE(list.lookup_opened_list(5), nullptr);
        EXPECT_EQ(*list.lookup_opened_list(5), 50);
        EXPECT_EQ(*list.lookup_opened_list(7), 70);

        EXPECT_TRUE(list.delete_opened_list(5));  // not the head: count logged
        EXPECT_TRUE(list.delete_opened_list(7));  // the head: not logged
        EXPECT_FALSE(list.delete_opened_list(7));
        EXPECT_EQ(list.count(), 0);
        EXPECT_EQ(list.lookup_opened_list(7), nullptr);
    }
    velmo::log::stop();
    std::string text = contents(log);
    std::fclose(log);

    auto count = [&](const std::string& needle) {
        int n = 0;
        for (std::size_t p = text.find(needle); p != std::string::npos;
             p = text.find(needle, p + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("] : 1 devices opened\n"), 2);  // after the first add and the first delete
    EXPECT_EQ(count("] : 2 devices opened\n"), 1);
    EXPECT_EQ(count("] : 0 devices opened\n"), 0);
    EXPECT_EQ(count("] : Run into delete_opened_list\n"), 3);
    EXPECT_NE(text.find("INFO: File[ brisa_usb ]"), std::string::npos);
}

bool descriptor_open(int fd) {
    return fcntl(fd, F_GETFD) != -1;
}

// The list owns the descriptors it holds: deleting a node closes its socket,
// and so does the list's end for the nodes left; a failed add would leave
// the descriptor with the caller.
TEST(OpenedDeviceList, ReleasesTheHandlesItOwns) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    {
        velmo::OpenedDeviceList<velmo::UniqueFd, uint32_t> list("corvex_net");
        velmo::UniqueFd first(ends[0]), second(ends[1]);
        ASSERT_TRUE(list.add_opened_list(std::move(first), 1));
        ASSERT_TRUE(list.add_opened_list(std::move(second), 2));
        EXPECT_FALSE(first.valid());
        EXPECT_EQ(list.lookup_opened_list(1)->get(), ends[0]);

        ASSERT_TRUE(list.delete_opened_list(1));
        EXPECT_FALSE(descriptor_open(ends[0]));
        EXPECT_TRUE(descriptor_open(ends[1]));
    }
    EXPECT_FALSE(descriptor_open(ends[1]));
}

// Scanners open, read and close on threads of their own: each thread finds
// its own handle while the others add and delete theirs beside it.
TEST(OpenedDeviceList, ThreadsOpeningAndClosingTheirOwnDevicesFindTheirOwn) {
    velmo::OpenedDeviceList<int, uint32_t> list("brisa_usb");
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (uint32_t number = 1; number <= 4; ++number) {
        threads.emplace_back([&, number] {
            for (int round = 0; round < 500; ++round) {
                int handle = static_cast<int>(number * 1000) + round;
                if (!list.add_opened_list(std::move(handle), number)) wrong.fetch_add(1);
                int* found = list.lookup_opened_list(number);
                if (found == nullptr || *found != static_cast<int>(number * 1000) + round)
                    wrong.fetch_add(1);
                if (!list.delete_opened_list(number)) wrong.fetch_add(1);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(list.count(), 0);
}

}  // namespace
