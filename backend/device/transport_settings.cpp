/*
 * Picks the operation table by the device's link type, then prefers the operation that takes a
 * device number over the process-wide one; with neither bound, a set does nothing.
 */
#include "backend/device/transport_settings.h"

#include "backend/device/transport_binding.h"

namespace velmo {
namespace {

int32_t number_of(const LinkLayerDevice& device) {
    return static_cast<int32_t>(device.device_number);
}

}  // namespace

void set_transport_timeout(const LinkLayerDevice& device, int selector, uint64_t ms) {
    const TransportOps& ops = transport_ops(device);
    // The test covers both plug-ins, so with only USB bound even a USB scanner takes the
    // process-wide branch.
    if (per_device_operations() && ops.Lset_device_timeout != nullptr) {
        ops.Lset_device_timeout(number_of(device), selector, ms);
    } else if (SetTimeoutOp op = ops.Lset_timeout) {
        op(selector, ms);
    }
}

uint64_t get_transport_timeout(const LinkLayerDevice& device, int selector) {
    const TransportOps& ops = transport_ops(device);
    // Same choice as in the setter, so a time-out is read from the scope it was written to.
    if (per_device_operations() && ops.Lget_device_timeout != nullptr)
        return ops.Lget_device_timeout(number_of(device), selector);
    GetTimeoutOp op = ops.Lget_timeout;
    return op != nullptr ? op(selector) : 0;
}

void set_transport_data_total_size(const LinkLayerDevice& device, int64_t total) {
    // Also stops an out-of-range link type, which transport_ops would map to USB.
    if (device.link_type != kLinkUsb) return;
    const TransportOps& ops = transport_ops(device);
    if (per_device_operations() && ops.LUSB_SetDeviceDataTotalSize != nullptr) {
        ops.LUSB_SetDeviceDataTotalSize(number_of(device), total);
    } else if (UsbSetDataTotalSizeOp op = ops.LUSB_SetDataTotalSize) {
        op(total);
    }
}

}  // namespace velmo
