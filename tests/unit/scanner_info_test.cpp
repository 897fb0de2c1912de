/*
 * Checks the NETA messages in both directions: a 12-byte request carrying a tick, and a record
 * carrying a scanner's state and model name. Byte 4 tells them apart, 0x10 for a request and 0x20
 * for a reply. Offsets are spelled out as numbers, so an encoder and a decoder that changed
 * together would still fail.
 */
#include "transport/common/scanner_info.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using velmo::ScannerInfo;

TEST(NetaRequest, EncodesMagicMarkerAndTickLittleEndian) {
    auto bytes = velmo::encode_neta_request(0x1'A1B2C3D4);  // bit 32 is dropped
    const uint8_t expected[12] = {'N', 'E', 'T', 'A', 0x10, 0, 0, 0, 0xD4, 0xC3, 0xB2, 0xA1};
    EXPECT_EQ(0, std::memcmp(bytes.data(), expected, sizeof expected));

    uint32_t tick = 0;
    ASSERT_TRUE(velmo::decode_neta_request(bytes.data(), bytes.size(), &tick));
    EXPECT_EQ(tick, 0xA1B2C3D4u);
}

TEST(NetaRequest, RejectsWhatIsNotARequest) {
    auto bytes = velmo::encode_neta_request(1);
    EXPECT_FALSE(velmo::decode_neta_request(bytes.data(), 7, nullptr));  // too short
    // Length and magic stay valid, so the marker alone must cause the refusal.
    bytes[4] = 0x20;                                                     // a reply
    EXPECT_FALSE(velmo::decode_neta_request(bytes.data(), bytes.size(), nullptr));
    EXPECT_FALSE(velmo::decode_neta_request(nullptr, 12, nullptr));
}

TEST(ScannerInfoRecord, EncodesEveryFieldAtItsOffset) {
    ScannerInfo info;
    info.busy = 1;
    // Four different bytes, so a swapped byte order shows at offsets 8 and 11.
    info.tick_echo = 0x04030201;
    info.source_bits = 0x06;
    info.error_bits = 0x05;
    info.model = "LX 150W";
    auto r = velmo::encode_scanner_info(info);
    EXPECT_EQ(0, std::memcmp(r.data(), "NETA", 4));
    EXPECT_EQ(r[4], 0x20);
    EXPECT_EQ(r[5], 1);
    EXPECT_EQ(r[8], 0x01);
    EXPECT_EQ(r[11], 0x04);
    EXPECT_EQ(r[12], 0x06);
    EXPECT_EQ(r[13], 0x05);
    EXPECT_EQ(r[15], 7);
    EXPECT_STREQ(reinterpret_cast<const char*>(&r[16]), "LX 150W");

    ScannerInfo back = velmo::decode_scanner_info(r.data());
    EXPECT_EQ(back.busy, 1);
    EXPECT_EQ(back.tick_echo, 0x04030201u);
    EXPECT_EQ(back.source_bits, 0x06);
    EXPECT_EQ(back.error_bits, 0x05);
    EXPECT_EQ(back.model, "LX 150W");
}

TEST(ScannerInfoRecord, ModelNameIsBoundedByTheRecord) {
    velmo::ScannerInfoBytes r{};
    // The length at offset 15 stays 0, yet 64 characters are expected: the field's size bounds the
    // name.
    std::memset(r.data() + 16, 'A', 64);  // no terminator
    EXPECT_EQ(velmo::decode_scanner_info(r.data()).model.size(), 64u);

    ScannerInfo info;
    info.model = std::string(100, 'B');
    auto encoded = velmo::encode_scanner_info(info);
    // One less than the decoder accepts, as the encoder keeps offset 16 + 63 = 79 for the
    // terminator.
    EXPECT_EQ(encoded[15], 63);
    EXPECT_EQ(encoded[79], 0);
}

}  // namespace
