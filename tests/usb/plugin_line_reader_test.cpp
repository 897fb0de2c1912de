/*
 * Checks how the plug-in's Read hands out scanner input line by line while fetching it in larger
 * chunks. The fixture opens device 2; tests queue bulk IN bytes on the emulated scanner, call
 * Read, and compare the bytes returned, the transfer sizes the device saw and the raw dump. Reads
 * of up to 16 bytes become single transfers, while longer ones go through the line reader, which
 * keeps the rest of a chunk for later calls.
 */
#include <chrono>
#include <future>
#include <thread>

#include "tests/usb/usb_bed_fixture.h"

namespace velmo::usbbed {
namespace {

constexpr int kLine = 32;

class LineReader : public OneScannerTest {
  protected:
    void SetUp() override {
        OneScannerTest::SetUp();
        ASSERT_EQ(plugin_->Open_device(2, 1), 0);
    }
    // Sizes are in lines, so they only make sense for reads of kLine bytes. The list covers the
    // device's whole event history, across reopens.
    std::vector<int> chunk_requests() {
        std::vector<int> sizes;
        for (const Event& e : events(2, Event::BulkIn)) sizes.push_back(e.requested / kLine);
        return sizes;
    }
    // An empty result stands for every outcome but a full line: an error, a time-out or a short
    // count.
    Bytes read_line(int length = kLine) {
        Bytes line(static_cast<std::size_t>(length));
        int got = plugin_->Read(2, line.data(), length);
        if (got != length) return {};
        return line;
    }
};

struct ChunkCase {
    int64_t total_lines;  // 0: total never set
    int lines_read;
    std::vector<int> chunks;
};

// A page streams in as one run of bytes; the reader asks for 64-line chunks,
// except that 65 to 127 remaining lines come in one transfer.
TEST_F(LineReader, ChunksFollowThePageSize) {
    const ChunkCase cases[] = {
        {200, 200, {64, 64, 72}},
        {100, 100, {100}},
        {0, 192, {64, 64, 64}},
    };
    for (const ChunkCase& c : cases) {
        SCOPED_TRACE(c.total_lines);
        ASSERT_EQ(plugin_->Close_device(2, 1), 0);
        ASSERT_EQ(plugin_->Open_device(2, 1), 0);
        // Counted after the reopen, so that neither earlier cases nor the drain transfers of the
        // close show up in this case's chunks.
        size_t seen = events(2, Event::BulkIn).size();
        if (c.total_lines > 0) plugin_->USB_SetDataTotalSize(c.total_lines * kLine);
        Bytes page = pattern(static_cast<std::size_t>(c.lines_read * kLine), 1);
        // For 200 lines this is one 6400-byte entry, used up by transfers of 2048, 2048 and 2304
        // bytes.
        queue(page);
        Bytes delivered;
        for (int i = 0; i < c.lines_read; ++i) {
            Bytes line = read_line();
            ASSERT_EQ(line.size(), static_cast<std::size_t>(kLine)) << "line " << i;
            delivered.insert(delivered.end(), line.begin(), line.end());
        }
        EXPECT_EQ(delivered, page);
        std::vector<int> chunks = chunk_requests();
        EXPECT_EQ(
            std::vector<int>(chunks.begin() + static_cast<std::ptrdiff_t>(seen), chunks.end()),
            c.chunks);
        // Every byte fetched is in the raw dump, once.
        EXPECT_EQ(raw_dump(), std::string(page.begin(), page.end()));
    }
}

TEST_F(LineReader, PartialLastLineIsDroppedAndTheNextReadFetchesAgain) {
    // 80 bytes: two whole lines and 16 bytes over. The device does not join queue entries, so the
    // first 64-line request ends after these 80 bytes and the third read has to fetch from the
    // second entry.
    Bytes first = pattern(kLine * 5 / 2, 10);
    Bytes second = pattern(kLine * 64, 90);
    queue(first);
    queue(second);
    EXPECT_EQ(read_line(), Bytes(first.begin(), first.begin() + kLine));
    EXPECT_EQ(read_line(), Bytes(first.begin() + kLine, first.begin() + 2 * kLine));
    EXPECT_EQ(read_line(), Bytes(second.begin(), second.begin() + kLine));
    EXPECT_EQ(chunk_requests(), (std::vector<int>{64, 64}));
}

TEST_F(LineReader, ChunkShorterThanALineFailsAndTheNextReadStartsAfresh) {
    Bytes runt = pattern(kLine / 2, 3);
    Bytes next = pattern(kLine * 64, 40);
    queue(runt);
    queue(next);
    EXPECT_TRUE(read_line().empty());
    EXPECT_EQ(read_line(), Bytes(next.begin(), next.begin() + kLine));
    EXPECT_EQ(chunk_requests(), (std::vector<int>{64, 64}));
    Bytes both = runt;
    both.insert(both.end(), next.begin(), next.end());
    // The dump takes what was fetched, not what was delivered: 16 + 2048 bytes, the failed chunk
    // included.
    EXPECT_EQ(raw_dump(), std::string(both.begin(), both.end()));
}

TEST_F(LineReader, NullDestinationFetchesAndDiscardsAChunk) {
    Bytes a = pattern(kLine * 64, 1), b = pattern(kLine * 64, 2), c = pattern(kLine * 64, 3);
    queue(a);
    queue(b);
    queue(c);
    EXPECT_EQ(read_line(), Bytes(a.begin(), a.begin() + kLine));
    // This throws away the 63 unread lines of a as well as all of b, so the next line comes from
    // c.
    EXPECT_EQ(plugin_->Read(2, nullptr, kLine), -1);
    EXPECT_EQ(read_line(), Bytes(c.begin(), c.begin() + kLine));
    EXPECT_EQ(chunk_requests(), (std::vector<int>{64, 64, 64}));
    EXPECT_EQ(raw_dump().size(), 3u * 64 * kLine);
}

TEST_F(LineReader, ShortReadsAreSingleTransfersAndLongerOnesWholeLines) {
    queue(pattern(10, 5));
    unsigned char buffer[17];
    EXPECT_EQ(plugin_->Read(2, buffer, 16), 10);
    // 17 bytes is the shortest read that asks for 64 lines at once, here 17 * 64 = 1088 bytes.
    queue(pattern(17 * 64, 6));
    EXPECT_EQ(plugin_->Read(2, buffer, 17), 17);
    std::vector<Event> in = events(2, Event::BulkIn);
    ASSERT_EQ(in.size(), 2u);
    EXPECT_EQ(in[0].requested, 16);
    EXPECT_EQ(in[1].requested, 17 * 64);
    EXPECT_EQ(raw_dump().size(), 17u * 64);  // short reads are not dumped
}

// The first-read limit applies once: the first line read may wait for the
// slow start of a page, the next one gets the plain read limit.
TEST_F(LineReader, FirstReadLimitLengthensOnlyTheNextLineRead) {
    ASSERT_EQ(plugin_->set_timeout(0, 20000), 1);
    ASSERT_EQ(plugin_->set_timeout(1, 300), 1);
    // Without the hold, an empty queue would end the transfer at once with zero bytes and no limit
    // would come into play. The data arrives after 1500 ms, beyond the plain 300 ms but within the
    // first-read 20000 ms.
    device(2).update([&](DeviceFunction&) { function_->hold_reads = true; });
    auto late = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        queue(pattern(kLine, 7));
    });
    EXPECT_EQ(read_line(), pattern(kLine, 7));
    late.get();
    EXPECT_EQ(plugin_->get_timeout(0), 300u);
    EXPECT_TRUE(read_line().empty());  // nothing comes: the 300 ms limit ends it
}

// The backend's cancel: a Write from the front end's thread while its read
// thread waits inside Read on the same device.
TEST_F(LineReader, WriteWhileAReadWaitsDoesNotDisturbTheRead) {
    device(2).update([&](DeviceFunction&) { function_->hold_reads = true; });
    auto reader = std::async(std::launch::async, [&] { return read_line(); });
    // Wait (boundedly) until the read's transfer is with the device.
    for (int i = 0; i < 400 && device(2).waiting_transfers() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(device(2).waiting_transfers(), 1);
    unsigned char cancel[8] = {0x0C, 0, 0, 0, 1, 2, 3, 4};
    EXPECT_EQ(plugin_->Write(2, cancel, 8), 8);
    std::vector<Event> out = events(2, Event::BulkOut);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].endpoint, 0x02);
    EXPECT_EQ(out[0].data, Bytes(cancel, cancel + 8));
    // Still waiting 100 ms after the Write: the cancel packet neither ended the read nor gave it
    // data.
    EXPECT_EQ(reader.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    queue(pattern(kLine, 9));
    ASSERT_EQ(reader.wait_for(std::chrono::seconds(4)), std::future_status::ready);
    EXPECT_EQ(reader.get(), pattern(kLine, 9));
}

TEST_F(LineReader, TransfersOnADeviceNotOpenFail) {
    unsigned char buffer[64] = {};
    // Lengths 8 and 64 take the two different paths through Read, and both must refuse the
    // address.
    EXPECT_EQ(plugin_->Read(5, buffer, 8), -1);
    EXPECT_EQ(plugin_->Read(5, buffer, 64), -1);
    EXPECT_EQ(plugin_->Write(5, buffer, 8), -1);
    EXPECT_NE(log_text().find("read: Device not found or cancelled!\n"), std::string::npos);
    EXPECT_NE(log_text().find("write: Device not found\n"), std::string::npos);
}

}  // namespace
}  // namespace velmo::usbbed
