// sane_init switches the log on only through a trace file that is a plain
// file at the fixed path, empties it, and sane_exit switches the log off.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "backend/sane/entry_points.h"
#include "tests/unit/backend_tree.h"

namespace {

using velmo::test::BackendTree;

constexpr char kFirstEntry[] = "INFO: File[ orvane_brisa ], at Line[ ";

TEST(TraceFile, IsEmptiedAndStartsWithTheInitEntry) {
    BackendTree tree;
    tree.create_trace();
    sane_velmo_init(nullptr, nullptr);
    std::string log = tree.trace();
    EXPECT_EQ(log.rfind(kFirstEntry, 0), 0u) << log;
    std::size_t message = log.find(" ] : ");
    ASSERT_NE(message, std::string::npos);
    EXPECT_EQ(log.substr(message + 5, 19), "Run into sane_init\n");
    EXPECT_EQ(log.find("old contents"), std::string::npos);
    sane_velmo_exit();
}

TEST(TraceFile, ExitClosesItAndLaterEntriesAreDropped) {
    BackendTree tree;
    tree.create_trace();
    sane_velmo_init(nullptr, nullptr);
    sane_velmo_exit();
    std::string at_exit = tree.trace();
    EXPECT_NE(at_exit.find("Run into sane_exit\n"), std::string::npos);
    sane_velmo_close(nullptr);  // logs "Run into sane_close" if the log were still on
    EXPECT_EQ(tree.trace(), at_exit);
}

TEST(TraceFile, WithoutTheFileNothingIsCreatedOrWritten) {
    BackendTree tree;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    sane_velmo_init(nullptr, nullptr);
    sane_velmo_exit();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(std::filesystem::exists(tree.trace_path()));
}

// Whatever stands at the path other than a regular file keeps the log off
// and is left as it was: a link's target keeps its contents.
TEST(TraceFile, LinksAndSpecialFilesAreRefused) {
    enum Kind { kSymlinkToFile, kDanglingSymlink, kFifo, kDirectory };
    for (Kind kind : {kSymlinkToFile, kDanglingSymlink, kFifo, kDirectory}) {
        BackendTree tree;
        std::filesystem::path target = tree.root() / "target";
        std::ofstream(target) << "precious\n";
        switch (kind) {
            case kSymlinkToFile:
                std::filesystem::create_symlink(target, tree.trace_path());
                break;
            case kDanglingSymlink:
                std::filesystem::create_symlink(tree.root() / "nowhere", tree.trace_path());
                break;
            case kFifo:
                ASSERT_EQ(mkfifo(tree.trace_path().c_str(), 0600), 0);
                break;
            case kDirectory:
                std::filesystem::create_directory(tree.trace_path());
                break;
        }
        testing::internal::CaptureStdout();
        sane_velmo_init(nullptr, nullptr);
        sane_velmo_exit();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << kind;
        std::ifstream in(target);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text, "precious\n") << kind;
        EXPECT_FALSE(std::filesystem::exists(tree.root() / "nowhere")) << kind;
    }
}

}  // namespace
