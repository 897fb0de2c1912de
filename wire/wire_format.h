// The scanner's command protocol as bytes: command codes, the 8-byte command
// packet, the 12-byte status reply, the 36-byte job reply and the 32-byte
// scan parameter block. Shared by the backend and the virtual scanner.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace velmo {

enum class CommandCode : uint32_t {
    Get_Scanner_Status = 1,
    Get_Scanner_Parameter = 2,
    Set_Scanner_Parameter = 3,
    Scanner_Start_Scan = 4,
    Scanner_Stop_Scan = 5,
    Get_Scanner_Image = 6,
    WakeUp_Scanner = 7,
    Sleep_Scanner = 8,
    Set_Gamma = 9,
    Set_Cancel_scan = 0x0C,
    Set_Close_job = 0x0D,
    Get_BufferReadyOrNot = 0x10,
    Set_Scanning_finish = 0x1E,
    Reset = 0x32,
};

inline constexpr std::size_t kCommandCodeSize = 4;
inline constexpr std::size_t kCommandPacketSize = 8;
inline constexpr std::size_t kStatusReplySize = 12;
inline constexpr std::size_t kJobReplySize = 36;
inline constexpr std::size_t kScanParamsSize = 32;

using JobId = std::array<uint8_t, 4>;  // raw bytes as the scanner sent them
inline constexpr JobId kBusyJobId = {0xFF, 0xFF, 0xFF, 0xFF};

using CommandCodeBytes = std::array<uint8_t, kCommandCodeSize>;
using CommandPacketBytes = std::array<uint8_t, kCommandPacketSize>;

CommandCodeBytes encode_command_code(CommandCode code);
CommandPacketBytes encode_command_packet(CommandCode code, const JobId& job);
// The code of the first 4 bytes (any value; unknown codes included).
uint32_t decode_command_code(const uint8_t* bytes);

struct StatusReply {
    uint8_t LockSwitch = 1;
    uint8_t ButtonNum = 0;
    uint8_t DetectButton = 0;
    uint8_t Behavior = 0;
    uint8_t WarmUpRemainTime = 0;
    uint8_t SupportMechanicalType = 0;
    uint8_t ADFPaperExistence = 0;
    uint8_t ADFStatus = 0;
};
std::array<uint8_t, kStatusReplySize> encode_status_reply(const StatusReply& reply);
StatusReply decode_status_reply(const uint8_t* bytes);

std::array<uint8_t, kJobReplySize> encode_job_reply(const JobId& job);
JobId decode_job_reply(const uint8_t* bytes);

// Values of ScanParams.PaperSource and ScanParams.DataType.
inline constexpr uint8_t kPaperFlatbed = 1;
inline constexpr uint8_t kPaperAdf = 2;
inline constexpr uint8_t kPaperArdf = 3;
inline constexpr uint8_t kDataGrey = 1;
inline constexpr uint8_t kDataColour = 2;

// The scan parameter record: the requested image and, adjusted, the block
// the scanner receives. All multi-byte fields little-endian, gaps zero.
struct ScanParams {
    uint8_t PaperSource = 0;  // 1 flatbed, 2 ADF, 3 reversing feeder
    uint8_t ScanMode = 0;     // always 1
    uint8_t DataType = 0;     // 0 black/white, 1 grey, 2 colour
    uint32_t XResolution = 0;
    uint32_t YResolution = 0;
    uint32_t WidthPixels = 0;
    uint32_t Lines = 0;
    uint32_t XPosition = 0;
    uint32_t YPosition = 0;
    uint8_t BitsPerPixel = 0;  // 1, 8 or 24
    uint8_t RGBSequence = 0;   // always 1
    bool operator==(const ScanParams&) const = default;
};
std::array<uint8_t, kScanParamsSize> encode_scan_params(const ScanParams& params);
ScanParams decode_scan_params(const uint8_t* bytes);

}  // namespace velmo
