// A scratch directory for the colour-match and gamma files a test writes,
// and the node table helpers those tests share.
#pragma once

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "wire/data_files.h"

namespace velmo::test {

class ScratchDir {
  public:
    ScratchDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "velmo-tables-XXXXXX").string();
        dir_ = mkdtemp(pattern.data());
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    std::string write(const std::string& name, const std::string& bytes) const {
        std::ofstream(path(name), std::ios::binary) << bytes;
        return path(name);
    }
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        return write(name, std::string(bytes.begin(), bytes.end()));
    }

  private:
    std::filesystem::path dir_;
};

// A colour-match file whose node (i0, i1, i2) holds the three bytes node(i0,
// i1, i2) returns, in the file's order.
template <typename NodeBytes>
std::vector<uint8_t> color_match_file(NodeBytes node) {
    std::vector<uint8_t> file(data_files::kColorMatchFileBytes, 0);
    file[0] = 'B';
    file[1] = 'M';
    for (int i0 = 0; i0 < 33; ++i0) {
        for (int i1 = 0; i1 < 33; ++i1) {
            for (int i2 = 0; i2 < 33; ++i2) {
                const std::array<uint8_t, 3> bytes = node(i0, i1, i2);
                const uint32_t at =
                    data_files::kNodeDataOffset + data_files::node_offset(i0, i1, i2);
                for (int b = 0; b < 3; ++b) file[at + b] = bytes[b];
            }
        }
    }
    return file;
}

}  // namespace velmo::test
