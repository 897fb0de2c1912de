// The table loading of the parameter block: each data file is read the
// first time a page needs it, whatever the kind of source, and held until
// the last handle closes; a failed load is never taken as loaded.
#include "backend/protocol/parameter_block.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "backend/imaging/shared_tables.h"
#include "backend/protocol/scan_geometry.h"
#include "tests/unit/fake_link.h"

namespace {

using namespace velmo::test;
namespace fs = std::filesystem;

// Runs one ordered table of page setups against the fake USB link, moving the colour match and
// gamma files away and back between pages. Each row changes at most one thing, builds the
// parameters, sends them, then checks the returned status and the part of the log the send wrote.
// The rows share the data directory and the tables already held, so a row's result depends on
// those before it.
class ParameterBlock : public FakeLink {};

// What happens just before a row's page. The file actions change only the disk, so a table already
// held hides them until LastHandleClosed drops it.
enum class Before {
    Nothing,
    RemoveColorMatch,
    RestoreColorMatch,
    RemoveGamma,
    RestoreGamma,
    LastHandleClosed
};

struct Step {
    Before before;
    int source;  // 0 flatbed, 1 ADF
    int mode;    // 1 grey, 2 colour
    SANE_Status expected;
    // Null in rows that expect GOOD; a failing row must set it, because it is passed to find().
    const char* message;  // logged when the load fails
};

constexpr const char* kFlatbedCm = "Can not load flat bed color match file\n";
constexpr const char* kAdfCm = "Can not load adf color match file\n";
constexpr const char* kAdfGamma = "Can not load adf gamma table\n";

TEST_F(ParameterBlock, LoadsEachTableWhenTheScanNeedsIt) {
    use_link(velmo::kLinkUsb);
    fs::path data = stage_data_files();
    fs::path cm = data / "CMADFCRF-ulmar.bmp", gamma = data / "GAMATABLE-ulmar.txt";
    // Order matters. The colour match file is moved away in step 1, yet colour pages pass until
    // the release in step 5 forces a new read. From step 10 it stays away, so the grey rows from
    // step 12 also show that grey pages do not need it.
    const Step steps[] = {
        {Before::Nothing, 0, 2, SANE_STATUS_GOOD, nullptr},
        {Before::RemoveColorMatch, 0, 2, SANE_STATUS_GOOD, nullptr},  // held since the first
        {Before::Nothing, 1, 2, SANE_STATUS_GOOD, nullptr},  // the feeder reads the same file
        {Before::RestoreColorMatch, 1, 2, SANE_STATUS_GOOD, nullptr},
        {Before::RemoveColorMatch, 1, 2, SANE_STATUS_GOOD, nullptr},
        {Before::LastHandleClosed, 1, 2, SANE_STATUS_INVAL, kAdfCm},  // read again: gone
        {Before::Nothing, 1, 2, SANE_STATUS_INVAL, kAdfCm},  // the failure is not remembered
        {Before::Nothing, 0, 2, SANE_STATUS_INVAL, kFlatbedCm},
        {Before::RestoreColorMatch, 0, 2, SANE_STATUS_GOOD, nullptr},
        {Before::LastHandleClosed, 0, 2, SANE_STATUS_GOOD, nullptr},
        {Before::RemoveColorMatch, 0, 2, SANE_STATUS_GOOD, nullptr},
        {Before::LastHandleClosed, 0, 2, SANE_STATUS_INVAL, kFlatbedCm},
        {Before::Nothing, 0, 1, SANE_STATUS_GOOD, nullptr},
        {Before::RemoveGamma, 0, 1, SANE_STATUS_GOOD, nullptr},
        {Before::Nothing, 1, 1, SANE_STATUS_GOOD, nullptr},
        {Before::LastHandleClosed, 1, 1, SANE_STATUS_INVAL, kAdfGamma},
        {Before::Nothing, 1, 1, SANE_STATUS_INVAL, kAdfGamma},
        {Before::RestoreGamma, 1, 1, SANE_STATUS_GOOD, nullptr},
    };
    int number = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << "step " << number++);
        switch (step.before) {
            case Before::Nothing:
                break;
            case Before::RemoveColorMatch:
                // rename throws if its source is missing, so removals and restores of one file
                // must alternate across the rows.
                fs::rename(cm, cm.string() + ".away");
                break;
            case Before::RestoreColorMatch:
                fs::rename(cm.string() + ".away", cm);
                break;
            case Before::RemoveGamma:
                fs::rename(gamma, gamma.string() + ".away");
                break;
            case Before::RestoreGamma:
                fs::rename(gamma.string() + ".away", gamma);
                break;
            case Before::LastHandleClosed:
                // Stands in for closing the last handle; the files on disk stay as they are.
                velmo::release_shared_tables();
                break;
        }
        device_.val[velmo::OPT_SOURCE].w = step.source;
        device_.val[velmo::OPT_MODE].w = step.mode;
        device_.val[velmo::OPT_RESOLUTION].w = 300;
        device_.val[velmo::OPT_BR_X].w = 14149222;
        device_.val[velmo::OPT_BR_Y].w = 18310758;
        velmo::yvSetParameters(&device_);
        // Marked after yvSetParameters, so the checks below see only what the send logged.
        std::size_t at = mark();
        EXPECT_EQ(velmo::yvSendParameters(&device_), step.expected);
        std::string log = since(at);
        if (step.expected == SANE_STATUS_GOOD) {
            EXPECT_NE(log.find(" : fake Write 0300000007000000\n"), std::string::npos);
            EXPECT_NE(log.find("Should be 32 LEN\n"), std::string::npos);
        } else {
            EXPECT_NE(log.find(step.message), std::string::npos) << step.message;
            // A failed load must stop the send before anything reaches the device.
            EXPECT_EQ(log.find("fake Write"), std::string::npos);
        }
    }
}

}  // namespace
