/*
 * Checks how find_model picks a known model name out of a longer text and which group it reports,
 * and what model_group_name returns for each group.
 */
#include "transport/common/model_table.h"

#include <gtest/gtest.h>

namespace {

TEST(ModelTable, FirstGroupInSearchOrderWins) {
    struct Case {
        const char* text;
        const char* name;
        velmo::ModelGroup group;
    } cases[] = {
        {"LX 150W", "LX 150W", velmo::ModelGroup::Ardf},
        {"xxLX 170G trailing", "LX 170G", velmo::ModelGroup::Ardf},
        {"LX 100D", "LX 100D", velmo::ModelGroup::Adf},
        {"LX 100A", "LX 100A", velmo::ModelGroup::Flatbed},
        // flatbed text first, reversing-feeder name later: the group order decides
        {"LX 100A LX 1900K", "LX 1900K", velmo::ModelGroup::Ardf},
        {"LX 100D LX 100A", "LX 100D", velmo::ModelGroup::Adf},
    };
    for (const Case& c : cases) {
        velmo::ModelMatch m = velmo::find_model(c.text);
        // Stops here on a miss, since the name is compared next.
        ASSERT_TRUE(m) << c.text;
        EXPECT_STREQ(m.name, c.name) << c.text;
        EXPECT_EQ(m.group, c.group) << c.text;
    }
}

TEST(ModelTable, UnknownAndNearMissesMatchNothing) {
    // One difference is enough to miss: no final letter, lower case, no space or an unlisted
    // number. An empty text matches nothing either.
    for (const char* text : {"", "LX 150", "lx 150w", "LX150W", "LX 999"}) {
        EXPECT_FALSE(velmo::find_model(text)) << text;
    }
}

TEST(ModelTable, GroupNames) {
    EXPECT_STREQ(velmo::model_group_name(velmo::ModelGroup::Ardf), "ARDFModels");
    EXPECT_STREQ(velmo::model_group_name(velmo::ModelGroup::Adf), "ADFModels");
    EXPECT_STREQ(velmo::model_group_name(velmo::ModelGroup::Flatbed), "FBModels");
}

}  // namespace
