// Helpers of the virtual scanner's tests: the host side of the command
// protocol as bytes, and the chart bytes a page must carry.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "tools/virtual-scanner/core/param_check.h"
#include "tools/virtual-scanner/core/test_chart.h"
#include "wire/wire_format.h"

namespace velmo::vscan::test {

using Bytes = std::vector<uint8_t>;

inline Bytes packet(CommandCode code, const JobId& job = {}) {
    auto p = encode_command_packet(code, job);
    return {p.begin(), p.end()};
}

inline Bytes code_only(CommandCode code) {
    auto c = encode_command_code(code);
    return {c.begin(), c.end()};
}

inline Bytes params_command(const JobId& job, const ScanParams& params) {
    Bytes out = packet(CommandCode::Set_Scanner_Parameter, job);
    auto block = encode_scan_params(params);
    out.insert(out.end(), block.begin(), block.end());
    return out;
}

// A small grey or colour flatbed area.
inline ScanParams small_area(uint8_t data_type = 2, uint32_t width = 40, uint32_t lines = 6,
                             uint8_t source = 1) {
    ScanParams p;
    p.PaperSource = source;
    p.ScanMode = 1;
    p.DataType = data_type;
    p.XResolution = p.YResolution = 300;
    p.WidthPixels = width;
    p.Lines = lines;
    p.XPosition = 120;
    p.YPosition = 125;
    p.BitsPerPixel = data_type == 2 ? 24 : 8;
    p.RGBSequence = 1;
    return p;
}

// Every byte of a page as the scanner must send it.
inline Bytes expected_page(uint32_t page, const ScanParams& p) {
    Bytes out;
    const uint32_t channels = device_pixel_bytes(p);
    for (uint32_t line = 0; line < p.Lines; ++line) {
        for (uint32_t x = 0; x < p.WidthPixels; ++x) {
            for (uint32_t c = 0; c < channels; ++c) {
                out.push_back(
                    chart(page, p.XPosition + x, p.YPosition + line, channels == 1 ? kGrey : c));
            }
        }
    }
    return out;
}

inline std::vector<std::string> read_lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The names of the commands a wire log records, in order.
inline std::vector<std::string> logged_commands(const std::string& path) {
    std::vector<std::string> names;
    for (const auto& line : read_lines(path)) {
        if (line.find(R"("kind":"cmd")") == std::string::npos) continue;
        auto at = line.find(R"("name":")");
        if (at == std::string::npos) continue;
        at += 8;
        names.push_back(line.substr(at, line.find('"', at) - at));
    }
    return names;
}

inline bool log_contains(const std::string& path, const std::string& needle) {
    for (const auto& line : read_lines(path)) {
        if (line.find(needle) != std::string::npos) return true;
    }
    return false;
}

}  // namespace velmo::vscan::test
