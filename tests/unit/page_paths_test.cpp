#include <gtest/gtest.h>
#include <sys/stat.h>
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

// The page directory goes into the home directory of the password
// database, whatever directory under /home bears the user's name.
TEST_F(PagePaths, HomeFromThePasswordEntry) {
    struct Case {
        std::optional<PasswordEntry> entry;
        const char* home_variable;  // null: unset
        std::optional<PageFileHome> expected;
    } cases[] = {
        {PasswordEntry{"root", "/root"}, nullptr, PageFileHome{"/root", true}},
        {PasswordEntry{"bob", "/srv/bob"}, "/home/bob", PageFileHome{"/srv/bob", true}},
        {PasswordEntry{"saned", "/var/lib/saned"}, nullptr, PageFileHome{"/var/lib/saned", true}},
        {PasswordEntry{"carol", ""}, "/home/carol", std::nullopt},
        {PasswordEntry{"dave", "relative"}, nullptr, std::nullopt},
        // Without an entry, $HOME as it is when it is absolute.
        {std::nullopt, nullptr, std::nullopt},
        {std::nullopt, "relative/home", std::nullopt},
        {std::nullopt, "/somewhere/home", PageFileHome{"/somewhere/home", false}},
    };
    for (const Case& c : cases) {
        if (c.home_variable != nullptr) {
            setenv("HOME", c.home_variable, 1);
        } else {
            unsetenv("HOME");
        }
        std::optional<PageFileHome> home = page_file_home(c.entry);
        std::string label = c.entry ? c.entry->name : std::string("no entry");
        ASSERT_EQ(home.has_value(), c.expected.has_value()) << label;
        if (!home) continue;
        EXPECT_EQ(home->path, c.expected->path) << label;
        EXPECT_EQ(home->fixed, c.expected->fixed) << label;
    }
}

TEST_F(PagePaths, CreateTempPathLooksUpTheRealUser) {
    make_dir("/home/scanuser");
    password_file("daemon:x:1:1::/usr/sbin:/usr/sbin/nologin\nscanuser:x:" +
                  std::to_string(getuid()) + ":100::/home/scanuser:/bin/sh\n");
    LogCapture log;
    CreateTempPath();
    ASSERT_GE(page_file_directory(), 0);
    std::string directory = rooted("/home/scanuser/.velmo-pages/");
    EXPECT_EQ(page_file_directory_path(), directory);
    struct stat info {};
    ASSERT_EQ(lstat(directory.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_EQ(log.messages(), (std::vector<std::string>{
                                  "exit from create g_file_raw_temp [" + directory + "]\n",
                                  "exit from create g_file_rotate_temp [" + directory + "]\n"}));
    set_page_file_directory(UniqueFd(), "");
}

// Without a home directory there is no page directory: every page file
// then fails to be created, and says so.
TEST_F(PagePaths, NoPageFilesWithoutAHomeDirectory) {
    std::string user = "scanuser:x:" + std::to_string(getuid()) + ":100::/home/gone:/bin/sh\n";
    for (const std::string& entries : {std::string(), user}) {
        password_file("daemon:x:1:1::/usr/sbin:/usr/sbin/nologin\n" + entries);
        LogCapture log;
        CreateTempPath();
        EXPECT_LT(page_file_directory(), 0) << entries;
        PageFiles files;
        ARDF_RemoveTmpFile(files);
        EXPECT_EQ(OpenTmpFile(files, files.raw, "wb+"), nullptr);
        EXPECT_TRUE(
            log.contains("no page directory: the page file .SANERAWIMAGE cannot be created\n"));
    }
}

// Whatever another user put where the page directory goes, in a home
// directory that anyone may write, is never used: the scan's pages then
// have no place (and are lost with an I/O error), but never a place of
// theirs. A home directory writable by others is no fault in itself.
TEST_F(PagePaths, OnlyAPrivateDirectoryOfTheUsersOwnHoldsPages) {
    fs::path home = make_dir("/home/shared");
    chmod(home.c_str(), 0777);
    fs::path place = home / kPageDirectoryName;
    fs::path elsewhere = make_dir("/elsewhere");
    enum Planted { kNothing, kFifo, kLink, kFile, kOpenDirectory, kOtherUsersDirectory };
    struct Case {
        Planted planted;
        bool used;
    } cases[] = {
        {kNothing, true}, {kFifo, false},          {kLink, false},
        {kFile, false},   {kOpenDirectory, false}, {kOtherUsersDirectory, false},
    };
    for (const Case& c : cases) {
        if (c.planted == kOtherUsersDirectory && geteuid() != 0) continue;  // needs root
        std::error_code ignored;
        fs::remove_all(place, ignored);
        switch (c.planted) {
            case kFifo:
                ASSERT_EQ(mkfifo(place.c_str(), 0666), 0);
                break;
            case kLink:
                fs::create_directory_symlink(elsewhere, place);
                break;
            case kFile:
                std::ofstream(place) << "x";
                break;
            case kOpenDirectory:
                fs::create_directory(place);
                chmod(place.c_str(), 0777);
                break;
            case kOtherUsersDirectory:
                fs::create_directory(place);
                chmod(place.c_str(), 0700);
                ASSERT_EQ(chown(place.c_str(), 65534, 65534), 0);
                break;
            case kNothing:
                break;
        }
        LogCapture log;
        UniqueFd directory = open_page_directory({"/home/shared", true});
        EXPECT_EQ(directory.valid(), c.used) << c.planted;
        if (!c.used) {
            EXPECT_EQ(log.messages().size(), 1u) << c.planted;
        }
    }
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

// Below a tree of VELMO_ROOT the way to the home directory is checked as
// for every path there: a directory on it that others may change moves no
// page file.
TEST_F(PagePaths, TheWayToTheHomeDirectoryIsChecked) {
    fs::path home = make_dir("/open/home/user");
    chmod((tree_.root() / "open").c_str(), 0777);
    LogCapture log;
    EXPECT_FALSE(open_page_directory({"/open/home/user", true}).valid());
    EXPECT_TRUE(log.contains("no page directory in /open/home/user: " + rooted("/open") +
                             " is not the user's or root's alone to change\n"));
    EXPECT_FALSE(fs::exists(home / kPageDirectoryName));
    chmod((tree_.root() / "open").c_str(), 0755);
    EXPECT_TRUE(open_page_directory({"/open/home/user", true}).valid());
}

}  // namespace
}  // namespace velmo::test
