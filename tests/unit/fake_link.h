// A backend bound to the test plug-ins, which accept writes and log their
// bytes, and one handle on device 7; the trace shows what was sent and read.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "backend/core/backend_state.h"
#include "backend/core/handle.h"
#include "backend/device/transport_binding.h"
#include "backend/protocol/job_control.h"
#include "backend/sane/entry_points.h"
#include "tests/unit/backend_tree.h"

namespace velmo::test {

inline const std::string kZeros32(64, '0');                          // 32 bytes, as hex
inline const std::string kReadyStatus = "010000000000000000000000";  // unlocked, ready

class FakeLink : public testing::Test {
  protected:
    void SetUp() override {
        tree_.install(kFakeUsb, kFakeNet);
        tree_.create_trace();
        setenv("VELMO_FAKE_USB_WRITE", "ok", 1);
        setenv("VELMO_FAKE_NET_WRITE", "ok", 1);
        ASSERT_EQ(sane_velmo_init(nullptr, nullptr), SANE_STATUS_GOOD);
        device_.scan.JobID = {7, 0, 0, 0};
    }
    void TearDown() override {
        sane_velmo_exit();
        for (const char* name :
             {"VELMO_FAKE_USB_WRITE", "VELMO_FAKE_NET_WRITE", "VELMO_FAKE_USB_READ",
              "VELMO_FAKE_NET_READ", "VELMO_FAKE_USB_DEVICES"}) {
            unsetenv(name);
        }
    }
    // A handle of the given link type on device 7.
    void use_link(uint8_t link_type) {
        device_.link_record.device_number = 7;
        device_.link_record.link_type = link_type;
        device_.link_layer_dev = &device_.link_record;
    }
    // The colour-match and gamma files the build staged, where the backend
    // looks for them in the tree.
    std::filesystem::path stage_data_files() const {
        std::filesystem::path data = tree_.root() / std::string(VELMO_DATA_DIR).substr(1);
        std::filesystem::create_directories(data);
        std::filesystem::path staged = std::string(VELMO_STAGE_DIR) + VELMO_DATA_DIR;
        for (const char* file : {"CMADFCRF-ulmar.bmp", "GAMATABLE-ulmar.txt"}) {
            std::filesystem::copy_file(staged / file, data / file);
        }
        return data;
    }
    // Trace text written from now on.
    std::size_t mark() const { return tree_.trace().size(); }
    std::string since(std::size_t at) const { return tree_.trace().substr(at); }

    BackendTree tree_;
    velmo::SaneLayerDevice device_;
};

}  // namespace velmo::test
