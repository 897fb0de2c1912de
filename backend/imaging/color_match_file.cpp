// Reading the colour-match file into the colour-match object.
#include <cstdio>
#include <cstring>
#include <new>

#include "backend/core/log_source.h"
#include "backend/imaging/color_match.h"
#include "transport/common/unique_file.h"

namespace velmo {

namespace {

constexpr const char* kLogSource = log_source::kProcessImage;
constexpr size_t kPathLimit = 1024;
// Room after the file's bytes, so that the node data can be read in wide
// loads right up to its last node.
constexpr uint64_t kLutSlack = 1024;

}  // namespace

uint64_t GetFileSize(const char* path) {
    UniqueFile file(std::fopen(path, "rb"));
    if (!file) return 0;
    if (std::fseek(file.get(), 0, SEEK_END) != 0) return 0;
    const long end = std::ftell(file.get());
    return end > 0 ? static_cast<uint64_t>(end) : 0;
}

int LoadCMFile(ColorMatchTable* match, const char* path) {
    DestroyColorMatch(match);
    if (path == nullptr || std::strlen(path) >= kPathLimit) return 0;
    const uint64_t size = GetFileSize(path);
    if (size == 0) return 0;
    // A shorter file would leave nodes outside the loaded bytes, which the
    // interpolation would read.
    if (size < kColorMatchMinFileSize) {
        DBG_ERR("Color match file %s has %llu bytes, needs %llu\n", path,
                static_cast<unsigned long long>(size),
                static_cast<unsigned long long>(kColorMatchMinFileSize));
        return 0;
    }
    UniqueFile file(std::fopen(path, "rb"));
    if (!file) return 0;
    if (std::fread(match->file_header, 1, sizeof match->file_header, file.get()) !=
        sizeof match->file_header) {
        return 0;
    }
    const uint64_t rest = size - sizeof match->file_header;
    std::unique_ptr<uint8_t[]> lut(new (std::nothrow) uint8_t[size + kLutSlack]());
    if (!lut) return 0;
    if (std::fread(lut.get(), 1, rest, file.get()) != rest) return 0;
    match->lut = std::move(lut);
    match->file_size = size;
    match->node_data = match->lut.get() + data_files::kInfoHeaderBytes;
    return 1;
}

}  // namespace velmo
