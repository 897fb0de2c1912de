// sane_init switches the log on only through a trace file that is a plain
// file at the fixed path, empties it, and sane_exit switches the log off.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fstream>

#include "backend/sane/entry_points.h"
#include "tests/unit/backend_tree.h"
#include "transport/common/unique_fd.h"

namespace {

using velmo::UniqueFd;
using velmo::test::BackendTree;

const sockaddr_un& unix_address(const std::string& path) {
    static sockaddr_un address;
    address = {};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    return address;
}

std::string read_available(int fd) {
    std::string text;
    char chunk[4096];
    for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;)
        text.append(chunk, static_cast<std::size_t>(n));
    return text;
}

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

// Whatever stands at the path other than a regular file or a FIFO keeps the
// log off and is left as it was: a link's target keeps its contents.
TEST(TraceFile, LinksAndSpecialFilesAreRefused) {
    enum Kind { kSymlinkToFile, kDanglingSymlink, kSocket, kDirectory };
    for (Kind kind : {kSymlinkToFile, kDanglingSymlink, kSocket, kDirectory}) {
        BackendTree tree;
        UniqueFd socket_owner;
        std::filesystem::path target = tree.root() / "target";
        std::ofstream(target) << "precious\n";
        switch (kind) {
            case kSymlinkToFile:
                std::filesystem::create_symlink(target, tree.trace_path());
                break;
            case kDanglingSymlink:
                std::filesystem::create_symlink(tree.root() / "nowhere", tree.trace_path());
                break;
            case kSocket:
                socket_owner = UniqueFd(socket(AF_UNIX, SOCK_STREAM, 0));
                ASSERT_EQ(bind(socket_owner.get(),
                               reinterpret_cast<const sockaddr*>(
                                   &unix_address(tree.trace_path().string())),
                               sizeof(sockaddr_un)),
                          0);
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

// Another user's file or FIFO at the path would receive every line of this
// process, and a second link of a file is some other file: none of them is
// written or emptied.
TEST(TraceFile, OnlyTheUsersOwnFileOfOneLinkIsUsed) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give the files to another user";
    enum Kind { kOtherUsersFile, kOtherUsersFifo, kHardLink };
    for (Kind kind : {kOtherUsersFile, kOtherUsersFifo, kHardLink}) {
        BackendTree tree;
        std::filesystem::path target = tree.root() / "target";
        std::ofstream(target) << "precious\n";
        switch (kind) {
            case kOtherUsersFile:
                tree.create_trace();
                ASSERT_EQ(chown(tree.trace_path().c_str(), 65534, 65534), 0);
                break;
            case kOtherUsersFifo:
                ASSERT_EQ(mkfifo(tree.trace_path().c_str(), 0666), 0);
                ASSERT_EQ(chown(tree.trace_path().c_str(), 65534, 65534), 0);
                break;
            case kHardLink:
                ASSERT_EQ(link(target.c_str(), tree.trace_path().c_str()), 0);
                break;
        }
        UniqueFd reader;
        if (kind == kOtherUsersFifo) {
            reader = UniqueFd(open(tree.trace_path().c_str(), O_RDONLY | O_NONBLOCK));
            ASSERT_TRUE(reader.valid());
        }
        sane_velmo_init(nullptr, nullptr);
        sane_velmo_close(nullptr);
        sane_velmo_exit();
        if (kind == kOtherUsersFifo) {
            EXPECT_EQ(read_available(reader.get()), "");
        } else {
            EXPECT_EQ(tree.trace(), kind == kHardLink ? "precious\n" : "old contents\n") << kind;
        }
        std::ifstream in(target);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text, "precious\n") << kind;
    }
}

TEST(TraceFile, ARefusedFileIsExplainedOnceOnStderr) {
    BackendTree tree;
    tree.create_trace();
    std::filesystem::path second = tree.root() / "second";
    ASSERT_EQ(link(tree.trace_path().c_str(), second.c_str()), 0);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 2; ++i) {
        sane_velmo_init(nullptr, nullptr);
        sane_velmo_exit();
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "velmo: no trace in " + tree.trace_path().string() + ": it has more than one link\n");
    EXPECT_EQ(tree.trace(), "old contents\n");
}

// Live tracing into a FIFO: sane_init does not wait for a reader, a reader
// that comes later gets the entries so far, and a full pipe nobody reads
// drops entries instead of stopping the driver.
TEST(TraceFile, AFifoTracesLiveAndNeverBlocks) {
    BackendTree tree;
    ASSERT_EQ(mkfifo(tree.trace_path().c_str(), 0600), 0);
    alarm(60);  // a blocked open or write ends the test instead of hanging it
    sane_velmo_init(nullptr, nullptr);
    UniqueFd reader(open(tree.trace_path().c_str(), O_RDONLY | O_NONBLOCK));
    ASSERT_TRUE(reader.valid());
    std::string first = read_available(reader.get());
    EXPECT_EQ(first.rfind(kFirstEntry, 0), 0u) << first;
    EXPECT_NE(first.find("Run into sane_init\n"), std::string::npos);

    // Far more than a pipe holds, with nobody reading.
    for (int i = 0; i < 5000; ++i) sane_velmo_close(nullptr);
    EXPECT_GE(read_available(reader.get()).size(), 4096u);
    sane_velmo_close(nullptr);
    std::string after = read_available(reader.get());
    EXPECT_NE(after.find("Run into sane_close\n"), std::string::npos) << after;
    sane_velmo_exit();
    alarm(0);
    EXPECT_TRUE(std::filesystem::is_fifo(tree.trace_path()));
}

}  // namespace
