// A scan's page files in a private directory: the test writes the raw page
// and reads the turned one back.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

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

class PageFileDir : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "velmo-pages-XXXXXX").string();
        dir_ = mkdtemp(pattern.data());
        name_page_files(files_, dir_.string() + "/");
    }
    void TearDown() override {
        CloseTmpFile(files_);
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    PageFiles& files() { return files_; }
    std::filesystem::path raw_path() const { return files_.raw_path; }
    std::filesystem::path rotated_path() const { return files_.rotated_path; }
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
    PageFiles files_;
};

// Files this process writes may grow to limit bytes only, as on a full
// disk: a write beyond fails (EFBIG) instead of raising SIGXFSZ.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t limit) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        old_handler_ = signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved_;
        lowered.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, old_handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit saved_{};
    sighandler_t old_handler_ = SIG_DFL;
};

}  // namespace velmo::test
