// Handles opened against a scanner whose status request the test controls.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "backend/device/config_file.h"
#include "backend/device/transport_binding.h"
#include "backend/options/option_constraints.h"
#include "backend/options/options.h"
#include "transport/common/scanner_info.h"

namespace velmo::test {

// Gives a test open option handles without a device: the USB entry for the status request points
// at a fake that answers with the source bits and result the test chose. open() stores both before
// it calls initOptions, so that a request made there already gets them. They are static, so a
// later open() replaces them for the handles opened earlier too. The helpers then read and write
// options through GetValue and SetValue.
struct FakeScanner {
    static inline int status_result = 0;
    static inline uint8_t source_bits = 0;
    static int status(int32_t, unsigned char* record) noexcept {
        record[info_offset::kSourceBits] = source_bits;
        return status_result;
    }
};

// The walk ends at the first null entry, so the list must have one; a list with nothing before it
// gives an empty vector.
inline std::vector<std::string> strings(const SANE_String_Const* list) {
    std::vector<std::string> result;
    for (; *list != nullptr; ++list) result.emplace_back(*list);
    return result;
}

class Options : public ::testing::Test {
  protected:
    void SetUp() override {
        g_transport_ops[kLinkUsb].LGetStatusFromSpecialPort = &FakeScanner::status;
        g_standard_values = true;
    }
    void TearDown() override {
        g_transport_ops[kLinkUsb].LGetStatusFromSpecialPort = nullptr;
        g_standard_values = true;
    }

    SaneLayerDevice* open(uint8_t source_bits = 0, int status_result = 0) {
        FakeScanner::source_bits = source_bits;
        FakeScanner::status_result = status_result;
        // Each object is allocated on its own, so pointers returned earlier stay good when a later
        // open() grows the vectors.
        links_.push_back(std::make_unique<LinkLayerDevice>());
        handles_.push_back(std::make_unique<SaneLayerDevice>());
        SaneLayerDevice* handle = handles_.back().get();
        handle->link_layer_dev = links_.back().get();
        initOptions(handle);
        return handle;
    }

    static std::string get_string(SaneLayerDevice* h, int option) {
        char buffer[64] = {};
        EXPECT_EQ(GetValue(h, option, buffer), SANE_STATUS_GOOD);
        return buffer;
    }
    static SANE_Word get_word(SaneLayerDevice* h, int option) {
        SANE_Word word = -1;
        EXPECT_EQ(GetValue(h, option, &word), SANE_STATUS_GOOD);
        return word;
    }
    // The status, with the info bits in *info.
    static SANE_Status set_string(SaneLayerDevice* h, int option, const char* text,
                                  SANE_Int* info) {
        // SetValue takes a writable buffer, so it gets a copy; whatever it might write there is
        // dropped.
        std::string copy = text;
        return SetValue(h, option, copy.data(), info);
    }
    static SANE_Status set_word(SaneLayerDevice* h, int option, SANE_Word word, SANE_Int* info) {
        return SetValue(h, option, &word, info);
    }

  private:
    // Declared before the handles and so destroyed after them, as each handle points into one of
    // these.
    std::vector<std::unique_ptr<LinkLayerDevice>> links_;
    std::vector<std::unique_ptr<SaneLayerDevice>> handles_;
};

}  // namespace velmo::test
