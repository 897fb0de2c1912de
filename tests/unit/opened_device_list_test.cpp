#include "transport/common/opened_device_list.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
