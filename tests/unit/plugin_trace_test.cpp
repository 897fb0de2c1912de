// The real plug-ins write into the trace of the latest sane_init, and never
// into a stream that the backend closed under them. Runs in a network
// namespace of its own: the network plug-in's discovery then finds no
// interface to broadcast on.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "backend/sane/entry_points.h"
#include "tests/unit/backend_tree.h"

namespace {

using velmo::test::BackendTree;

constexpr char kUsbEntry[] = "File[ brisa_usb ]";
constexpr char kNetEntry[] = "File[ corvex_net ]";

std::string contents(FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    for (int c; (c = std::fgetc(file)) != EOF;) text.push_back(static_cast<char>(c));
    return text;
}

TEST(PluginTrace, ASecondInitWithoutTheTraceSilencesThePlugIns) {
    BackendTree tree;
    tree.install_built_plugins();
    tree.create_trace();
    ASSERT_EQ(sane_velmo_init(nullptr, nullptr), SANE_STATUS_GOOD);
    const SANE_Device** devices = nullptr;
    sane_velmo_get_devices(&devices, SANE_FALSE);
    std::string first = tree.trace();
    EXPECT_NE(first.find(kUsbEntry), std::string::npos) << first;
    EXPECT_NE(first.find(kNetEntry), std::string::npos) << first;

    std::filesystem::remove(tree.trace_path());
    ASSERT_EQ(sane_velmo_init(nullptr, nullptr), SANE_STATUS_GOOD);
    // A stream opened now may take the memory of the trace stream just closed.
    FILE* unrelated = std::fopen((tree.root() / "unrelated").c_str(), "w+");
    ASSERT_NE(unrelated, nullptr);
    sane_velmo_get_devices(&devices, SANE_FALSE);
    EXPECT_EQ(contents(unrelated), "");
    std::fclose(unrelated);
    EXPECT_FALSE(std::filesystem::exists(tree.trace_path()));
    sane_velmo_exit();
}

TEST(PluginTrace, ASecondInitWithANewTraceMovesThePlugInsThere) {
    BackendTree tree;
    tree.install_built_plugins();
    tree.create_trace();
    ASSERT_EQ(sane_velmo_init(nullptr, nullptr), SANE_STATUS_GOOD);
    std::filesystem::remove(tree.trace_path());
    tree.create_trace();
    ASSERT_EQ(sane_velmo_init(nullptr, nullptr), SANE_STATUS_GOOD);
    const SANE_Device** devices = nullptr;
    sane_velmo_get_devices(&devices, SANE_FALSE);
    std::string second = tree.trace();
    EXPECT_EQ(second.find("old contents"), std::string::npos) << second;
    EXPECT_NE(second.find(kUsbEntry), std::string::npos) << second;
    EXPECT_NE(second.find(kNetEntry), std::string::npos) << second;
    sane_velmo_exit();
}

}  // namespace
