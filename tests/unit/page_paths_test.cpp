#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "backend/feeder/page_files.h"
#include "tests/unit/backend_tree.h"
#include "tests/unit/log_capture.h"

namespace velmo::test {
namespace {

namespace fs = std::filesystem;

// Home directories and a password file under a private VELMO_ROOT; HOME is
// restored afterwards.
class PagePaths : public ::testing::Test {
  protected:
    void SetUp() override {
        if (const char* home = std::getenv("HOME")) saved_home_ = home;
        unsetenv("HOME");
    }
    void TearDown() override {
        if (saved_home_) {
            setenv("HOME", saved_home_->c_str(), 1);
        } else {
            unsetenv("HOME");
        }
    }
    fs::path make_dir(const std::string& fixed) const {
        fs::path dir = tree_.root().string() + fixed;
        fs::create_directories(dir);
        return dir;
    }
    void password_file(const std::string& lines) const {
        make_dir("/etc");
        std::ofstream(tree_.root() / "etc/passwd") << lines;
    }
    std::string rooted(const std::string& fixed) const { return tree_.root().string() + fixed; }

    BackendTree tree_;
    std::optional<std::string> saved_home_;
};

TEST_F(PagePaths, DirectoryFromTheUserName) {
    make_dir("/root");
    make_dir("/home/alice");
    make_dir("/var/lib/saned");
    make_dir("/home/bob");
    struct Case {
        PasswordEntry entry;
        std::string expected;  // below the tree's root
    } cases[] = {
        {{"root", "/root"}, "/root/"},
        {{"alice", "/home/alice"}, "/home/alice/"},
        // The name wins over the entry's home while its directory exists.
        {{"bob", "/srv/bob"}, "/home/bob/"},
        // A daemon user: no directory under /home, its own home elsewhere.
        {{"saned", "/var/lib/saned"}, "/var/lib/saned/"},
        // Neither exists: the built directory, whose files then fail to open.
        {{"nobody", "/nonexistent"}, "/home/nobody/"},
        {{"carol", ""}, "/home/carol/"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(page_file_directory(c.entry), rooted(c.expected)) << c.entry.name;
    }
}

TEST_F(PagePaths, WithoutAnEntryHomeIsUsedWhenItIsADirectory) {
    EXPECT_EQ(page_file_directory(std::nullopt), "");
    fs::path home = make_dir("/somewhere/home");
    setenv("HOME", "relative/home", 1);
    EXPECT_EQ(page_file_directory(std::nullopt), "");
    setenv("HOME", (home / "missing").c_str(), 1);
    EXPECT_EQ(page_file_directory(std::nullopt), "");
    setenv("HOME", home.c_str(), 1);
    EXPECT_EQ(page_file_directory(std::nullopt), home.string() + "/");
}

TEST_F(PagePaths, CreateTempPathLooksUpTheRealUser) {
    make_dir("/home/scanuser");
    password_file("daemon:x:1:1::/usr/sbin:/usr/sbin/nologin\nscanuser:x:" +
                  std::to_string(getuid()) + ":100::/home/scanuser:/bin/sh\n");
    LogCapture log;
    CreateTempPath();
    EXPECT_EQ(page_file_directory(), rooted("/home/scanuser/"));
    std::string first = "." + std::to_string(getpid()) + ".0.dat]\n";
    EXPECT_EQ(log.messages(),
              (std::vector<std::string>{"exit from create g_file_raw_temp [" +
                                            rooted("/home/scanuser/.SANERAWIMAGE") + first,
                                        "exit from create g_file_rotate_temp [" +
                                            rooted("/home/scanuser/.SANEROTATEIMAGE") + first}));
}

TEST_F(PagePaths, NoPathsWithoutAUsableDirectory) {
    password_file("daemon:x:1:1::/usr/sbin:/usr/sbin/nologin\n");
    // Without an entry and without HOME, and with a directory whose page
    // file names would not fit: no page file may be named at all.
    std::string deep = "/" + std::string(120, 'd') + "/" + std::string(120, 'e');
    for (const char* home : {static_cast<const char*>(nullptr), "deep"}) {
        if (home != nullptr) setenv("HOME", make_dir(deep).c_str(), 1);
        LogCapture log;
        CreateTempPath();
        EXPECT_EQ(page_file_directory(), "");
        PageFiles files;
        ARDF_RemoveTmpFile(files);
        EXPECT_EQ(files.raw_path, "");
        EXPECT_EQ(files.rotated_path, "");
        EXPECT_EQ(log.messages().size(), 5u);
    }
}

}  // namespace
}  // namespace velmo::test
