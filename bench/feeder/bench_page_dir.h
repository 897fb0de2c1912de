// A private directory for the page files of a benchmark, on tmpfs when the
// machine has one, so that the disk does not set the pace.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "backend/feeder/page_files.h"

namespace velmo::bench {

class BenchPageDir {
  public:
    BenchPageDir() {
        std::filesystem::path base = std::filesystem::is_directory("/dev/shm")
                                         ? std::filesystem::path("/dev/shm")
                                         : std::filesystem::temp_directory_path();
        std::string pattern = (base / "velmo-bench-XXXXXX").string();
        dir_ = mkdtemp(pattern.data());
        set_page_file_directory(open_page_directory({dir_.string(), false}), dir_.string());
    }
    ~BenchPageDir() {
        set_page_file_directory(UniqueFd(), "");
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    BenchPageDir(const BenchPageDir&) = delete;
    BenchPageDir& operator=(const BenchPageDir&) = delete;

    PageFiles& files() { return files_; }

  private:
    std::filesystem::path dir_;
    PageFiles files_;
};

// 600 dpi Letter.
inline constexpr uint32_t kLetterWidth = 5100;
inline constexpr uint32_t kLetterLines = 6600;

}  // namespace velmo::bench
