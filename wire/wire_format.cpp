/*
 * Converts commands, replies and scan parameters between structs and fixed-size byte arrays, field
 * by field, so that struct padding and host byte order do not reach the wire. Bytes without a
 * field are sent as zero. Decoders get a bare pointer, so the caller must supply at least as many
 * bytes as the layout reads.
 */
#include "wire/wire_format.h"

#include <cstring>

#include "transport/common/byte_order.h"

namespace velmo {

CommandCodeBytes encode_command_code(CommandCode code) {
    CommandCodeBytes bytes{};
    put_le32(bytes.data(), static_cast<uint32_t>(code));
    return bytes;
}

CommandPacketBytes encode_command_packet(CommandCode code, const JobId& job) {
    CommandPacketBytes bytes{};
    put_le32(bytes.data(), static_cast<uint32_t>(code));
    std::memcpy(bytes.data() + 4, job.data(), job.size());
    return bytes;
}

uint32_t decode_command_code(const uint8_t* bytes) {
    return get_le32(bytes);
}

std::array<uint8_t, kStatusReplySize> encode_status_reply(const StatusReply& r) {
    return {r.LockSwitch,
            r.ButtonNum,
            r.DetectButton,
            r.Behavior,
            r.WarmUpRemainTime,
            r.SupportMechanicalType,
            r.ADFPaperExistence,
            r.ADFStatus,
            0,
            0,
            0,
            0};
}

// Fills the fields by position, so their declaration order in StatusReply must match bytes 0 to 7;
// the four trailing bytes are ignored.
StatusReply decode_status_reply(const uint8_t* b) {
    return {b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7]};
}

// The job id starts at byte 32; the bytes before it stay zero.
std::array<uint8_t, kJobReplySize> encode_job_reply(const JobId& job) {
    std::array<uint8_t, kJobReplySize> bytes{};
    std::memcpy(bytes.data() + 32, job.data(), job.size());
    return bytes;
}

JobId decode_job_reply(const uint8_t* bytes) {
    JobId job{};
    std::memcpy(job.data(), bytes + 32, job.size());
    return job;
}

// Byte 3 and any after 29 stay zero. An XResolution of 300 (0x12C) goes out as 2C 01 00 00 in
// bytes 4 to 7.
std::array<uint8_t, kScanParamsSize> encode_scan_params(const ScanParams& p) {
    std::array<uint8_t, kScanParamsSize> b{};
    b[0] = p.PaperSource;
    b[1] = p.ScanMode;
    b[2] = p.DataType;
    put_le32(&b[4], p.XResolution);
    put_le32(&b[8], p.YResolution);
    put_le32(&b[12], p.WidthPixels);
    put_le32(&b[16], p.Lines);
    put_le32(&b[20], p.XPosition);
    put_le32(&b[24], p.YPosition);
    b[28] = p.BitsPerPixel;
    b[29] = p.RGBSequence;
    return b;
}

ScanParams decode_scan_params(const uint8_t* b) {
    ScanParams p;
    p.PaperSource = b[0];
    p.ScanMode = b[1];
    p.DataType = b[2];
    p.XResolution = get_le32(&b[4]);
    p.YResolution = get_le32(&b[8]);
    p.WidthPixels = get_le32(&b[12]);
    p.Lines = get_le32(&b[16]);
    p.XPosition = get_le32(&b[20]);
    p.YPosition = get_le32(&b[24]);
    p.BitsPerPixel = b[28];
    p.RGBSequence = b[29];
    return p;
}

}  // namespace velmo
