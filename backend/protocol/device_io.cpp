#include "backend/protocol/device_io.h"

#include "backend/device/transport_binding.h"
#include "backend/device/transport_settings.h"
#include "backend/protocol/job_control.h"

namespace velmo::device_io {
namespace {

int32_t number_of(const SaneLayerDevice* handle) {
    return static_cast<int32_t>(handle->link_layer_dev->device_number);
}

// A plug-in transfer moves at least one byte or has failed; its code stays
// with the failure for the log.
Result<int> transfer_result(int moved) {
    if (moved < 1) return {Failure{SANE_STATUS_IO_ERROR}, moved};
    return moved;
}

}  // namespace

int link_of(const SaneLayerDevice* handle) {
    int link = handle->link_layer_dev->link_type;
    return link >= 0 && link < kLinkSlots ? link : kLinkUsb;
}

// The handle's own plug-in, not the one of the last handle opened: with a
// USB and a network handle open at once, each must reach its own.
const TransportOps& ops_of(const SaneLayerDevice* handle) {
    return transport_ops(*handle->link_layer_dev);
}

Result<int> write(const SaneLayerDevice* handle, const uint8_t* bytes, std::size_t length) {
    WriteOp op = ops_of(handle).LWrite;
    if (op == nullptr) return transfer_result(-1);
    return transfer_result(
        op(number_of(handle), const_cast<uint8_t*>(bytes), static_cast<int>(length)));
}

Result<int> read(const SaneLayerDevice* handle, uint8_t* bytes, std::size_t length) {
    ReadOp op = ops_of(handle).LRead;
    if (op == nullptr) return transfer_result(-1);
    return transfer_result(op(number_of(handle), bytes, static_cast<int>(length)));
}

void set_timeout(const SaneLayerDevice* handle, int selector, uint64_t ms) {
    set_transport_timeout(*handle->link_layer_dev, selector, ms);
}

uint64_t get_timeout(const SaneLayerDevice* handle, int selector) {
    return get_transport_timeout(*handle->link_layer_dev, selector);
}

void set_data_total_size(const SaneLayerDevice* handle, int64_t total) {
    set_transport_data_total_size(*handle->link_layer_dev, total);
}

Result<int> send_job_command(const SaneLayerDevice* handle, CommandCode code) {
    CommandPacketBytes packet = encode_command_packet(code, handle->scan.JobID);
    return write(handle, packet.data(), packet.size());
}

Result<int> send_code(const SaneLayerDevice* handle, CommandCode code) {
    CommandCodeBytes bytes = encode_command_code(code);
    return write(handle, bytes.data(), bytes.size());
}

}  // namespace velmo::device_io
