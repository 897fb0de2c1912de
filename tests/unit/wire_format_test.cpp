/*
 * Pins the byte layout of the commands, scan parameters and replies by comparing encoded
 * structures with literal bytes. Where a decoder is called, it reads encoded bytes back, so the
 * two directions must change together.
 */
#include "wire/wire_format.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using velmo::CommandCode;

std::vector<uint8_t> bytes(const auto& array) {
    return {array.begin(), array.end()};
}

TEST(WireFormat, CommandPackets) {
    EXPECT_EQ(bytes(velmo::encode_command_packet(CommandCode::Get_Scanner_Status, {0, 0, 0, 0})),
              (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(bytes(velmo::encode_command_packet(CommandCode::Set_Cancel_scan, {7, 0, 0, 0})),
              (std::vector<uint8_t>{0x0C, 0, 0, 0, 7, 0, 0, 0}));
    EXPECT_EQ(bytes(velmo::encode_command_code(CommandCode::Reset)),
              (std::vector<uint8_t>{0x32, 0, 0, 0}));
    const uint8_t finish[] = {0x1E, 0, 0, 0};
    EXPECT_EQ(velmo::decode_command_code(finish), 0x1Eu);
}

// Multi-byte numbers go out lowest byte first: 300 is 0x012C and becomes 2C 01, 2548 is 0x09F4 and
// becomes F4 09. Lines has four different bytes, so any swap would show.
TEST(WireFormat, ScanParamsLayout) {
    velmo::ScanParams p;
    p.PaperSource = 1;
    p.ScanMode = 1;
    p.DataType = 2;
    p.XResolution = 300;
    p.YResolution = 600;
    p.WidthPixels = 2548;
    p.Lines = 0x01020304;
    p.XPosition = 8;
    p.YPosition = 9;
    p.BitsPerPixel = 24;
    p.RGBSequence = 1;
    auto b = velmo::encode_scan_params(p);
    EXPECT_EQ(bytes(b),
              (std::vector<uint8_t>{1, 1, 2, 0, 0x2C, 1, 0, 0, 0x58, 2, 0, 0, 0xF4, 9, 0, 0,
                                    4, 3, 2, 1, 8,    0, 0, 0, 9,    0, 0, 0, 24,   1, 0, 0}));
    EXPECT_EQ(velmo::decode_scan_params(b.data()), p);
}

TEST(WireFormat, StatusAndJobReplies) {
    velmo::StatusReply s;
    s.LockSwitch = 1;
    s.Behavior = 2;
    s.ADFPaperExistence = 1;
    s.ADFStatus = 2;
    auto sb = velmo::encode_status_reply(s);
    // The four set fields land at offsets 0, 3, 6 and 7; the bytes between them stay zero.
    EXPECT_EQ(bytes(sb), (std::vector<uint8_t>{1, 0, 0, 2, 0, 0, 1, 2, 0, 0, 0, 0}));
    EXPECT_EQ(velmo::decode_status_reply(sb.data()).ADFStatus, 2);

    auto jb = velmo::encode_job_reply({1, 0, 0, 0});
    // The job id starts at offset 32 of the reply.
    EXPECT_EQ(jb[32], 1);
    EXPECT_EQ(velmo::decode_job_reply(jb.data()), (velmo::JobId{1, 0, 0, 0}));
}

}  // namespace
