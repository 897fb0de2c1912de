// Fitting the device scan to the mechanism, loading the table the scan
// needs, and sending the parameter block.
#include "backend/protocol/parameter_block.h"

#include <fcntl.h>

#include <string>
#include <utility>

#include "backend/core/log_source.h"
#include "backend/device/transport_binding.h"
#include "backend/imaging/page_tables.h"
#include "backend/imaging/shared_tables.h"
#include "backend/protocol/device_io.h"
#include "backend/protocol/job_control.h"
#include "log/debug_log.h"
#include "transport/common/model_table.h"
#include "transport/common/system_path.h"
#include "transport/common/unique_fd.h"
#include "wire/data_files.h"

namespace velmo {
namespace {

constexpr const char* kLogSource = log_source::kSanei;

// Where the loaders read the installed data file of that name. A tree of
// VELMO_ROOT hands them the name of a descriptor opened as the tree
// allows, so that they read what was checked; empty when it was refused.
class DataFile {
  public:
    explicit DataFile(const char* name) {
        std::string fixed = std::string(VELMO_DATA_DIR) + "/" + name;
        path_ = system_path(fixed);
        // An unchanged path means no other root is in force: the loader opens the installed file
        // by name and fd_ stays empty.
        if (path_ == fixed) return;
        std::string refusal;
        fd_ = open_system_path(fixed, O_RDONLY, &refusal);
        if (!refusal.empty()) DBG_ERR("data file refused: %s\n", refusal.c_str());
        // This name leads to the file behind fd_ only while that descriptor is open, so the
        // DataFile has to outlive the loader's read. When the open gave no descriptor the path is
        // empty.
        path_ = fd_.valid() ? "/proc/self/fd/" + std::to_string(fd_.get()) : "";
    }
    const char* path() const { return path_.c_str(); }

  private:
    UniqueFd fd_;
    std::string path_;
};

// Pixels missing to the next multiple of 4: 1001 gives 3, 1004 gives 0.
uint32_t multiple_of_4_gap(uint32_t value) {
    return value % 4 == 0 ? 0 : 4 - value % 4;
}

// Lines that fit below y within max_y.
uint32_t cut_lines(uint32_t lines, uint32_t y, uint32_t max_y, const char* warning) {
    if (lines + y <= max_y) return lines;
    DBG_WARN("%s", warning);
    // With 3000 lines from y 1000 and max_y 3500, 2500 lines are left. A start at or past max_y
    // gives 0, since the unsigned subtraction would wrap there.
    return y < max_y ? max_y - y : 0;
}

// Width and position both end on multiples of 4. add_pixel records how far the device width moved
// from the requested one: 1001 becomes 1004 with add_pixel 3, and one trim below makes that 1000
// and -1. A width already aligned leaves add_pixel as the plan had it, and the trims count from
// there.
void fit_flatbed(SaneLayerDevice* handle, uint32_t max_x) {
    ScanParams& dev = handle->scan.page.plan.dev_params;
    if (uint32_t gap = multiple_of_4_gap(dev.WidthPixels); gap != 0) {
        handle->scan.page.plan.add_pixel = static_cast<int32_t>(gap);
        dev.WidthPixels += gap;
        DBG_INFO("caculat widthpixels==%d\n", dev.WidthPixels);
    }
    dev.XPosition += multiple_of_4_gap(dev.XPosition);
    // The position is rounded up before this loop, so the right edge is measured where the scan
    // will start. Steps of 4 keep the width aligned, and the test for 4 ends the loop at width 0
    // when the position alone lies past max_x.
    while (dev.WidthPixels >= 4 && dev.WidthPixels + dev.XPosition > max_x) {
        dev.WidthPixels -= 4;
        handle->scan.page.plan.add_pixel -= 4;
        DBG_INFO("caculat2 widthpixels==%d,x=%d,max_x=%d\n", dev.WidthPixels, dev.XPosition, max_x);
    }
    // After the rounding this catches 4 and 8, so a requested start of 1 to 8 pixels moves to the
    // edge. The width was trimmed for the old position and is not widened again.
    if (dev.XPosition <= 8) dev.XPosition = 0;
    auto max_y = static_cast<uint32_t>(dev.YResolution * kFlatbedLengthInches + 0.5);
    dev.Lines = cut_lines(dev.Lines, dev.YPosition, max_y, "proper error code?\n");
}

// Unlike on the flatbed, the width is held against max_x alone, without the position, and a
// position the caller set is neither aligned nor moved.
void fit_feeder(SaneLayerDevice* handle, uint32_t max_x) {
    ScanParams& dev = handle->scan.page.plan.dev_params;
    if (uint32_t gap = multiple_of_4_gap(dev.WidthPixels); gap != 0) {
        handle->scan.page.plan.add_pixel = static_cast<int32_t>(gap);
        dev.WidthPixels += gap;
    }
    while (dev.WidthPixels >= 4 && dev.WidthPixels > max_x) {
        dev.WidthPixels -= 4;
        handle->scan.page.plan.add_pixel -= 4;
    }
    auto max_y = static_cast<uint32_t>(
        static_cast<double>(static_cast<float>(dev.YResolution) * kFeederLengthInches) + 0.5);
    dev.Lines = cut_lines(dev.Lines, dev.YPosition, max_y, "proper error code\n");
    // Position 0 stands for a centred sheet: max_x 2550 and width 2480 give 35. The loop above has
    // brought the width to max_x or less, so the difference cannot go negative.
    if (dev.XPosition == 0) dev.XPosition = (max_x - dev.WidthPixels) / 2;
}

void log_fitted(const SaneLayerDevice* handle) {
    const ScanParams& dev = handle->scan.page.plan.dev_params;
    DBG_INFO("After adjusting\n");
    DBG_INFO("x_zoom: %f\n", static_cast<double>(handle->scan.page.plan.x_zoom));
    DBG_INFO("y_zoom: %f\n", static_cast<double>(handle->scan.page.plan.y_zoom));
    DBG_INFO("X position: %d\n", dev.XPosition);
    DBG_INFO("Y position: %d\n", dev.YPosition);
    DBG_INFO("XResolution: %d\n", dev.XResolution);
    DBG_INFO("YResolution: %d\n", dev.YResolution);
    DBG_INFO("dev WidthPixels: %d\n", dev.WidthPixels);
    DBG_INFO("scan WidthPixels: %d\n", handle->scan.page.plan.scanparams.WidthPixels);
    DBG_INFO("Lines: %d\n", dev.Lines);
    DBG_INFO("Add pixel: %d\n", handle->scan.page.plan.add_pixel);
}

// Bytes in one output row, counted from the scan width and not the padded device width. Both
// branches round up: a product of 125.125 bytes becomes 126 while a whole 3003 stays 3003, and
// 1001 pixels at 1 bit take 126 bytes.
uint32_t row_bytes(const SaneLayerDevice* handle) {
    auto width = static_cast<float>(handle->scan.page.plan.scanparams.WidthPixels);
    if (handle->scan.page.plan.to_bw == 0) {
        return static_cast<uint32_t>(
            static_cast<double>(width * handle->scan.page.plan.out_pixel_bytes) + 0.9);
    }
    return static_cast<uint32_t>(
        (width * static_cast<float>(handle->scan.page.plan.out_bits_per_pixel) + 7.0f) / 8.0f);
}

// Both axes must lie strictly on the same side of 1: 0.5 with 1.0, or 0.5 with 2.0, gives
// SCALE_NONE.
uint32_t scale_of(float x_zoom, float y_zoom) {
    if (x_zoom < 1.0f && y_zoom < 1.0f) return SCALE_DOWNSCALE;
    if (x_zoom > 1.0f && y_zoom > 1.0f) return SCALE_UPSCALE;
    return SCALE_NONE;
}

// The page takes its own reference to the data file's table (read once,
// shared read-only) and the tables made for its brightness and contrast: a
// start on another handle, from either kind of source, never changes what
// this page reads. A failed load is not remembered, so the next start tries
// the file again.
SANE_Status load_table(SaneLayerDevice* handle) {
    const ScanParams& dev = handle->scan.page.plan.dev_params;
    // The paper source picks only the wording of the error; flatbed and feeder load the same
    // files.
    const bool flatbed = dev.PaperSource == kPaperFlatbed;
    const ToneCurve curve{handle->val[OPT_BRIGHTNESS].w, handle->val[OPT_CONTRAST].w};
    if (dev.DataType == kDataColour) {
        // The file object stays in scope across the load because path() may name its open
        // descriptor.
        DataFile file(data_files::kColorMatchFileName);
        auto table = shared_color_match(data_files::kColorMatchFileName, file.path());
        if (table == nullptr) {
            DBG_ERR("%s", flatbed ? "Can not load flat bed color match file\n"
                                  : "Can not load adf color match file\n");
            return SANE_STATUS_INVAL;
        }
        handle->scan.page.plan.page_tables = colour_page_tables(std::move(table), curve);
        return SANE_STATUS_GOOD;
    }
    // Every data type other than colour takes the gamma table.
    DataFile file(data_files::kGammaFileName);
    auto gamma = shared_gamma_table(data_files::kGammaFileName, file.path());
    if (gamma == nullptr) {
        DBG_ERR("%s",
                flatbed ? "Can not load flat bed gamma table\n" : "Can not load adf gamma table\n");
        return SANE_STATUS_INVAL;
    }
    handle->scan.page.plan.page_tables = grey_page_tables(std::move(gamma), curve);
    return SANE_STATUS_GOOD;
}

}  // namespace

void fit_device_geometry(SaneLayerDevice* handle) {
    ScanParams& dev = handle->scan.page.plan.dev_params;
    // The cast drops the fraction, so max_x never passes the bed's width. Any source other than
    // the flatbed is fitted as a feeder.
    auto max_x = static_cast<uint32_t>(static_cast<double>(static_cast<float>(dev.XResolution)) *
                                       kBedWidthInches);
    if (dev.PaperSource == kPaperFlatbed) {
        fit_flatbed(handle, max_x);
    } else {
        fit_feeder(handle, max_x);
    }
    log_fitted(handle);
    handle->scan.page.plan.bytes_per_row = row_bytes(handle);
    handle->scan.page.plan.scale_type =
        scale_of(handle->scan.page.plan.x_zoom, handle->scan.page.plan.y_zoom);
}

// Needs the JobID that yvGetJobID stored, as the command packet carries it. Fitting and table
// loading come before the first write, so a missing table ends the start with nothing sent to the
// scanner.
SANE_Status yvSendParameters(SaneLayerDevice* handle) {
    CommandPacketBytes packet =
        encode_command_packet(CommandCode::Set_Scanner_Parameter, handle->scan.JobID);
    fit_device_geometry(handle);
    if (SANE_Status loaded = load_table(handle); loaded != SANE_STATUS_GOOD) return loaded;

    const ScanParams& dev = handle->scan.page.plan.dev_params;
    auto block = encode_scan_params(dev);
    // The size follows the fitted device geometry, so it must be set after the fit: 1004 pixels of
    // 3 bytes over 100 lines make 301200 bytes, even if only 1001 pixels were asked for.
    device_io::set_data_total_size(handle, static_cast<int64_t>(dev.WidthPixels) *
                                               handle->scan.page.plan.dev_pixel_bytes * dev.Lines);
    if (Result<int> sent = device_io::write(handle, packet.data(), packet.size()); !sent.ok()) {
        DBG_ERR("Sent Set_Scanner_Parameter cmd failed\n");
        return sent.status();
    }
    // The block follows its command as a second write. If it fails the command has already gone
    // out, and the failure is returned without another try.
    Result<int> result = device_io::write(handle, block.data(), block.size());
    if (!result.ok()) {
        DBG_ERR("Sent  parameters fail\n");
        return result.status();
    }
    DBG_INFO("Sent parameters to FW success, return %d\n", result.value());
    DBG_INFO("Should be %d LEN\n", static_cast<int>(block.size()));
    // GOOD tells only that both writes succeeded; no reply is read here.
    return SANE_STATUS_GOOD;
}

}  // namespace velmo
