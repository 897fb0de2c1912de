// Page files in a private directory: the two paths point into it, and the
// test writes the raw page and reads the turned one back.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "backend/feeder/page_files.h"

namespace velmo::test {

using Bytes = std::vector<uint8_t>;

class PageFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "velmo-pages-XXXXXX").string();
        dir_ = mkdtemp(pattern.data());
        std::snprintf(g_file_raw_temp, kPagePathSize, "%s", raw_path().c_str());
        std::snprintf(g_file_rotate_temp, kPagePathSize, "%s", rotated_path().c_str());
    }
    void TearDown() override {
        CloseTmpFile();
        g_file_raw_temp[0] = g_file_rotate_temp[0] = '\0';
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    std::filesystem::path raw_path() const { return dir_ / kRawPageName; }
    std::filesystem::path rotated_path() const { return dir_ / kRotatedPageName; }
    const std::filesystem::path& dir() const { return dir_; }

    void write_raw(const Bytes& bytes) const { write(raw_path(), bytes); }
    Bytes rotated() const { return read(rotated_path()); }

    static void write(const std::filesystem::path& path, const Bytes& bytes) {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    static Bytes read(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }

  private:
    std::filesystem::path dir_;
};

}  // namespace velmo::test
