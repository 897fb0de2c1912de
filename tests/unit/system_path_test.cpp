#include "transport/common/system_path.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// A directory of the test's own under /tmp, as the test beds make theirs.
class SystemPath : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "velmo-root-XXXXXX").string();
        base_ = mkdtemp(pattern.data());
    }
    void TearDown() override {
        unsetenv("VELMO_ROOT");
        std::error_code ignored;
        fs::remove_all(base_, ignored);
    }
    fs::path make(const std::string& name, mode_t mode) const {
        fs::path path = base_ / name;
        fs::create_directories(path);
        chmod(path.c_str(), mode);
        return path;
    }
    std::string path_under(const std::string& root) {
        setenv("VELMO_ROOT", root.c_str(), 1);
        return velmo::system_path("/tmp/sane_trace");
    }

    fs::path base_;
};

TEST_F(SystemPath, PrefixesVelmoRootWhenSet) {
    std::string slashed = base_.string() + "//";
    struct Case {
        const char* root;  // null: unset
        std::string expected;
    } cases[] = {
        {nullptr, "/tmp/sane_trace"},
        {"", "/tmp/sane_trace"},
        {base_.c_str(), base_.string() + "/tmp/sane_trace"},
        {slashed.c_str(), base_.string() + "/tmp/sane_trace"},
    };
    for (const Case& c : cases) {
        if (c.root == nullptr) {
            unsetenv("VELMO_ROOT");
        } else {
            setenv("VELMO_ROOT", c.root, 1);
        }
        EXPECT_EQ(velmo::system_path("/tmp/sane_trace"), c.expected) << (c.root ? c.root : "unset");
    }
}

// Only a tree that nobody but its owner (the user or root) can change moves
// the fixed paths, the plug-ins' included; any other is ignored.
TEST_F(SystemPath, OnlyATreeOthersCannotChangeIsUsed) {
    chmod(base_.c_str(), 0755);
    fs::path sticky = make("sticky", 01777);
    make("open", 0777);
    make("group", 0775);
    struct Case {
        fs::path root;
        bool used;
    } cases[] = {
        {make("private", 0700), true},     {make("shared", 0755), true},
        {make("writable", 0777), false},   {make("group-writable", 0770), false},
        {make("sticky/tree", 0755), true},  // as the beds' trees under /tmp
        {make("open/tree", 0755), false},  {make("group/tree", 0700), false},
        {base_ / "missing", false},
    };
    if (geteuid() == 0) {
        fs::path foreign = make("foreign", 0755);
        ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
        EXPECT_EQ(path_under(foreign), "/tmp/sane_trace");
    }
    for (const Case& c : cases) {
        std::string expected = c.used ? c.root.string() + "/tmp/sane_trace" : "/tmp/sane_trace";
        EXPECT_EQ(path_under(c.root), expected) << c.root;
    }
    // A link to a tree names the tree itself, so that the link cannot be
    // moved elsewhere later.
    fs::create_directory_symlink(base_ / "shared", sticky / "link");
    EXPECT_EQ(path_under(sticky / "link"), (base_ / "shared/tmp/sane_trace").string());
}

// A root-owned tree serves an ordinary user too, as for a front end that a
// test bed runs as nobody.
TEST_F(SystemPath, ARootTreeServesOtherUsers) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    chmod(base_.c_str(), 0755);
    fs::path tree = make("tree", 0755);
    setenv("VELMO_ROOT", tree.c_str(), 1);
    ASSERT_EQ(seteuid(65534), 0);
    std::string path = velmo::system_path("/tmp/sane_trace");
    ASSERT_EQ(seteuid(0), 0);
    EXPECT_EQ(path, tree.string() + "/tmp/sane_trace");
}

// Below the tree a file is opened one component at a time, each checked as
// the tree itself, so that no directory or file that others may change, and
// no link, decides what is read.
TEST_F(SystemPath, OpensOnlyWhatOnlyTheUserOrRootCouldHavePutThere) {
    chmod(base_.c_str(), 0755);
    fs::path tree = make("tree", 0755);
    make("tree/data/sound", 0755);
    make("tree/data/open", 0777);
    make("tree/data/elsewhere", 0755);
    fs::create_directory_symlink("elsewhere", tree / "data/linked");
    for (const char* file :
         {"data/sound/table", "data/open/table", "data/elsewhere/table", "data/sound/shared"}) {
        std::ofstream(tree / file) << "table";
    }
    chmod((tree / "data/sound/shared").c_str(), 0666);
    setenv("VELMO_ROOT", tree.c_str(), 1);
    struct Case {
        const char* fixed;
        const char* refused;  // null: opened
    } cases[] = {
        {"/data/sound/table", nullptr},
        {"//data/./sound/table", nullptr},
        {"/data/open/table", "/data/open is not the user's or root's alone to change"},
        {"/data/sound/shared", "/data/sound/shared is not the user's or root's alone to change"},
        {"/data/linked/table", "/data/linked is a link"},
        {"/data/sound/../open/table", "/data/sound/.. leaves the tree"},
        {"/data/sound/missing", ""},
    };
    for (const Case& c : cases) {
        std::string refusal = "unset";
        velmo::UniqueFd fd = velmo::open_system_path(c.fixed, O_RDONLY, &refusal);
        EXPECT_EQ(fd.valid(), c.refused == nullptr) << c.fixed;
        EXPECT_EQ(refusal, c.refused == nullptr || c.refused[0] == '\0' ? std::string()
                                                                        : tree.string() + c.refused)
            << c.fixed;
    }
    // Outside a tree the path is opened as it is.
    unsetenv("VELMO_ROOT");
    fs::path outside = base_ / "tree/data/open/table";
    EXPECT_TRUE(velmo::open_system_path(outside.string(), O_RDONLY, nullptr).valid());
}

TEST_F(SystemPath, AnIgnoredTreeIsNamedOnceOnStderr) {
    fs::path writable = make("writable", 0777);
    testing::internal::CaptureStderr();
    path_under(writable);
    path_under(writable);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "velmo: VELMO_ROOT " + writable.string() +
                  " ignored: it is not a directory of the user or root that only its owner may "
                  "change\n");
}

}  // namespace
