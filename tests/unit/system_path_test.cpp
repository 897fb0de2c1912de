#include "transport/common/system_path.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(SystemPath, PrefixesVelmoRootWhenSet) {
    struct Case {
        const char* root;  // null: unset
        const char* expected;
    } cases[] = {
        {nullptr, "/tmp/sane_trace"},
        {"", "/tmp/sane_trace"},
        {"/srv/test", "/srv/test/tmp/sane_trace"},
        {"/srv/test//", "/srv/test/tmp/sane_trace"},
    };
    for (const Case& c : cases) {
        if (c.root == nullptr) {
            unsetenv("VELMO_ROOT");
        } else {
            setenv("VELMO_ROOT", c.root, 1);
        }
        EXPECT_EQ(velmo::system_path("/tmp/sane_trace"), c.expected) << (c.root ? c.root : "unset");
    }
    unsetenv("VELMO_ROOT");
}

}  // namespace
