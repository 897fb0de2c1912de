// A scan's page files in the page directory of a private home directory:
// the test writes the raw page and reads the turned one back.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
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
        UniqueFd directory = open_page_directory({dir_.string(), false});
        ASSERT_TRUE(directory.valid());
        set_page_file_directory(std::move(directory), page_dir().string() + "/");
    }
    void TearDown() override {
        CloseTmpFile(files_);
        set_page_file_directory(UniqueFd(), "");
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    PageFiles& files() { return files_; }
    // The home directory, and the page directory in it.
    const std::filesystem::path& dir() const { return dir_; }
    std::filesystem::path page_dir() const { return dir_ / kPageDirectoryName; }

    // Collects bytes as the raw page, through the page-file layer.
    void write_raw(const Bytes& bytes) {
        ASSERT_NE(OpenTmpFile(files_, files_.raw, "wb+"), nullptr);
        if (!bytes.empty()) {
            ASSERT_EQ(Write2TmpFile(files_, bytes.data(), static_cast<int>(bytes.size())),
                      SANE_STATUS_GOOD);
        }
        ASSERT_EQ(CloseTmpFile(files_), SANE_STATUS_GOOD);
    }
    Bytes rotated() const { return read(files_.rotated); }

    // All a page file holds, read through its descriptor.
    static Bytes read(const PageFile& file) {
        Bytes bytes;
        uint8_t block[4096];
        for (off_t at = 0;;) {
            ssize_t got = pread(file.fd(), block, sizeof block, at);
            if (got <= 0) return bytes;
            bytes.insert(bytes.end(), block, block + got);
            at += got;
        }
    }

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
