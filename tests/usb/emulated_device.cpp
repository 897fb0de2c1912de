/*
 * Plays a USB device behind usbfs: it answers the ioctls that libusb makes on the device node and
 * passes vendor and bulk traffic to a DeviceFunction. A submitted control URB is finished at once,
 * while a bulk URB waits in pending_ until the function can serve it. Finished URBs move to done_,
 * from where their client reaps them. One mutex guards these lists, the event record and the calls
 * into the function, and methods ending in _locked expect it to be held. After done_ changes,
 * update_wakeup_locked must run, or a client asleep in poll() would miss the result.
 */
#include "tests/usb/emulated_device.h"

#include <fcntl.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <umockdev.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace velmo::usbbed {
namespace {

// Bit 7 of an endpoint address marks the IN direction, which bulk_locked and control_locked test
// with 0x80.
constexpr uint8_t kEndpointIn = 0x82;
constexpr uint8_t kEndpointOut = 0x02;
// In usbfs the buffer of a control URB begins with the 8-byte setup packet, and the data stage
// follows it.
constexpr std::size_t kSetupSize = 8;
constexpr std::size_t kPage = 4096;

// USB sends 16-bit fields low byte first, so 0x0200 becomes 00 02.
void put16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

// The first byte is the length of the whole descriptor, with two bytes for each character: "A-3"
// gives 8. That length must fit in one byte, so text can have at most 126 characters.
Bytes string_descriptor(const std::string& text) {
    Bytes b{static_cast<uint8_t>(2 + 2 * text.size()), 3};
    for (char c : text) put16(b, static_cast<uint8_t>(c));
    return b;
}

usbdevfs_urb* urb_of(UMockdevIoctlData* data) {
    return reinterpret_cast<usbdevfs_urb*>(data->data);
}

// The ioctl argument is the client's pointer; this is the memory behind it
// (one reference owned), null when it cannot be read.
struct Pointee {
    UMockdevIoctlData* data = nullptr;
    Pointee(UMockdevIoctlData* arg, gsize size) {
        GError* error = nullptr;
        // A failed resolve leaves data null, which is all the caller tests, so the error object is
        // freed here.
        data = umockdev_ioctl_data_resolve(arg, 0, size, &error);
        g_clear_error(&error);
    }
    ~Pointee() {
        if (data != nullptr) g_object_unref(data);
    }
    Pointee(const Pointee&) = delete;
    Pointee& operator=(const Pointee&) = delete;
};

}  // namespace

EmulatedDevice::EmulatedDevice(DeviceIdentity identity, std::unique_ptr<DeviceFunction> function)
    : identity_(std::move(identity)), function_(std::move(function)) {}

// URBs that no client reaped still own their two references, whichever list they are in.
EmulatedDevice::~EmulatedDevice() {
    for (Urb& urb : pending_) release(urb);
    for (Urb& urb : done_) release(urb);
    if (fifo_ >= 0) ::close(fifo_);
}

std::string EmulatedDevice::devnode() const {
    char node[32];
    std::snprintf(node, sizeof node, "/dev/bus/usb/001/%03u", identity_.address);
    return node;
}

// The configuration's total length, 32, is the sum of the four descriptors that follow: 9 + 9 + 7
// + 7. It must change with them, or the host would read too little or too much. The endpoints'
// packet size bytes 0, 2 mean 512.
Bytes EmulatedDevice::descriptors() const {
    Bytes b{18, 1};
    put16(b, 0x0200);
    b.insert(b.end(), {0, 0, 0, 64});
    put16(b, identity_.vendor_id);
    put16(b, identity_.product_id);
    put16(b, 0x0100);
    b.insert(b.end(), {1, 2, 3, 1});  // manufacturer, product, serial; one configuration
    b.insert(b.end(), {9, 2, 32, 0, 1, 1, 0, 0xC0, 1});
    b.insert(b.end(), {9, 4, identity_.interface_number, 0, 2, 0xFF, 0, 0, 0});
    b.insert(b.end(), {7, 5, kEndpointIn, 2, 0, 2, 0});
    b.insert(b.end(), {7, 5, kEndpointOut, 2, 0, 2, 0});
    return b;
}

void EmulatedDevice::use_wakeup_fifo(const std::string& node_path) {
    std::filesystem::create_directories(std::filesystem::path(node_path).parent_path());
    ::unlink(node_path.c_str());
    if (::mkfifo(node_path.c_str(), 0666) != 0)
        throw std::system_error(errno, std::generic_category(), node_path);
    // Opening for both reading and writing does not wait for another process and keeps a reader on
    // the pipe. O_NONBLOCK lets the filling loop end with a failed write where it would otherwise
    // hang.
    fifo_ = ::open(node_path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    std::lock_guard lock(mutex_);
    update_wakeup_locked();
}

// libusb sleeps in poll() for POLLOUT on the node. A full pipe is never
// writable, so the pipe is kept full while nothing can be reaped and one page
// is taken out as soon as a URB is ready.
void EmulatedDevice::update_wakeup_locked() {
    if (fifo_ < 0) return;
    static const char page[kPage] = {};
    if (done_.empty()) {
        // Whole pages are written until one no longer fits. After a single page was taken out, the
        // first write fills the gap and the second fails, which marks the pipe full again.
        while (!fifo_full_) {
            if (::write(fifo_, page, kPage) != static_cast<ssize_t>(kPage)) fifo_full_ = true;
        }
    } else if (fifo_full_) {
        // One free page is enough for POLLOUT. With the flag cleared, further finished URBs take
        // nothing more out.
        char sink[kPage];
        if (::read(fifo_, sink, kPage) > 0) fifo_full_ = false;
    }
}

std::vector<Event> EmulatedDevice::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

void EmulatedDevice::release(Urb& urb) {
    g_object_unref(urb.buffer);
    g_object_unref(urb.urb);
}

// Drops the client's URBs from both lists, so that no later completion or reap deals with a client
// that has gone.
void EmulatedDevice::forget_client(UMockdevIoctlClient* client) {
    std::lock_guard lock(mutex_);
    for (auto* list : {&pending_, &done_}) {
        std::erase_if(*list, [&](Urb& urb) {
            if (urb.client != client) return false;
            release(urb);
            return true;
        });
    }
    update_wakeup_locked();
}

// Only fills in the result and queues the URB; ownership goes to done_. The caller has to take the
// URB out of pending_ and update the wakeup pipe. Status is 0 or a negative errno, as usbfs
// reports it.
void EmulatedDevice::finish_locked(Urb urb, int status, int actual) {
    urb_of(urb.urb)->status = status;
    urb_of(urb.urb)->actual_length = actual;
    done_.push_back(urb);
}

// Answers string descriptors and the device id; nullopt makes control_locked stall the request.
// The high byte of value is the descriptor type and the low byte the index, so 0x0302 asks for the
// product string.
std::optional<Bytes> EmulatedDevice::standard_request(const SetupPacket& setup) const {
    if (setup.request_type == 0x80 && setup.request == 6 && (setup.value >> 8) == 3) {
        switch (setup.value & 0xFF) {
            case 0:
                return Bytes{4, 3, 0x09, 0x04};
            case 1:
                return string_descriptor(identity_.manufacturer);
            case 2:
                return string_descriptor(identity_.product);
            case 3:
                if (!identity_.serial) return std::nullopt;
                return string_descriptor(*identity_.serial);
            default:
                return std::nullopt;
        }
    }
    if (setup.request_type == 0xA1 && setup.request == 0) {  // printer class GET_DEVICE_ID
        Bytes b;
        // The length counts its own two bytes and is sent high byte first, unlike other USB
        // fields: a text of 23 characters starts with 00 19 in hex.
        auto length = static_cast<uint16_t>(identity_.device_id.size() + 2);
        b.push_back(static_cast<uint8_t>(length >> 8));
        b.push_back(static_cast<uint8_t>(length));
        b.insert(b.end(), identity_.device_id.begin(), identity_.device_id.end());
        return b;
    }
    return std::nullopt;
}

// Control requests never wait, so the result is always true and the URB is in done_ on return.
bool EmulatedDevice::control_locked(Urb& urb) {
    usbdevfs_urb* u = urb_of(urb.urb);
    uint8_t* buffer = urb.buffer->data;
    if (static_cast<std::size_t>(u->buffer_length) < kSetupSize) {
        finish_locked(urb, -EINVAL, 0);
        return true;
    }
    SetupPacket setup{buffer[0], buffer[1], static_cast<uint16_t>(buffer[2] | buffer[3] << 8),
                      static_cast<uint16_t>(buffer[4] | buffer[5] << 8),
                      static_cast<uint16_t>(buffer[6] | buffer[7] << 8)};
    // Neither the length the setup packet asks for nor the space behind the packet may be
    // exceeded: a length of 64 with a buffer of 40 leaves room for 32.
    std::size_t room = std::min<std::size_t>(
        setup.length, static_cast<std::size_t>(u->buffer_length) - kSetupSize);
    bool in = (setup.request_type & 0x80) != 0;
    std::span<const uint8_t> out_data(buffer + kSetupSize, in ? 0 : room);
    // Bits 5 and 6 of the request type hold its class, and 0x40 there means vendor.
    std::optional<Bytes> answer = (setup.request_type & 0x60) == 0x40
                                      ? function_->vendor_request(setup, out_data)
                                      : standard_request(setup);
    Event event{Event::Control, 0, setup, setup.length, Bytes(out_data.begin(), out_data.end()),
                !answer};
    if (!answer) {
        events_.push_back(std::move(event));
        // EPIPE is how usbfs reports a stalled pipe.
        finish_locked(urb, -EPIPE, 0);
        return true;
    }
    // The count leaves out the 8 setup bytes, and an answer longer than the room is cut.
    std::size_t actual = in ? std::min(room, answer->size()) : room;
    if (in) {
        if (actual > 0) std::memcpy(buffer + kSetupSize, answer->data(), actual);
        event.data.assign(answer->begin(), answer->begin() + static_cast<std::ptrdiff_t>(actual));
    }
    events_.push_back(std::move(event));
    finish_locked(urb, 0, static_cast<int>(actual));
    return true;
}

// False when a bulk IN transfer must wait for data.
bool EmulatedDevice::bulk_locked(Urb& urb) {
    usbdevfs_urb* u = urb_of(urb.urb);
    auto length = static_cast<std::size_t>(std::max(u->buffer_length, 0));
    if ((u->endpoint & 0x80) == 0) {
        std::span<const uint8_t> bytes(urb.buffer->data, length);
        events_.push_back({Event::BulkOut,
                           u->endpoint,
                           {},
                           u->buffer_length,
                           Bytes(bytes.begin(), bytes.end()),
                           false});
        function_->bulk_out(bytes);
        finish_locked(urb, 0, u->buffer_length);
        return true;
    }
    std::optional<Bytes> data = function_->bulk_in(length);
    // The function is asked for data first, so bytes it still delivers are handed over even after
    // an unplug; only an empty-handed transfer ends with ENODEV.
    if (!data && function_->unplugged()) {
        finish_locked(urb, -ENODEV, 0);
        return true;
    }
    if (!data) return false;
    std::size_t actual = std::min(length, data->size());
    if (actual > 0) std::memcpy(urb.buffer->data, data->data(), actual);
    events_.push_back({Event::BulkIn,
                       u->endpoint,
                       {},
                       u->buffer_length,
                       Bytes(data->begin(), data->begin() + static_cast<std::ptrdiff_t>(actual)),
                       false});
    finish_locked(urb, 0, static_cast<int>(actual));
    return true;
}

void EmulatedDevice::serve_pending_locked() {
    // Per endpoint in order: a transfer never overtakes an earlier one on its
    // endpoint that waits for data, but the other endpoint goes on.
    std::vector<uint8_t> blocked;
    for (auto it = pending_.begin(); it != pending_.end();) {
        uint8_t endpoint = urb_of(it->urb)->endpoint;
        // With IN, OUT, IN queued and no data, the first IN blocks its endpoint, the OUT is
        // served, and the second IN is kept without asking the function.
        if (std::find(blocked.begin(), blocked.end(), endpoint) == blocked.end() &&
            bulk_locked(*it)) {
            it = pending_.erase(it);
        } else {
            blocked.push_back(endpoint);
            ++it;
        }
    }
    update_wakeup_locked();
}

// Control URBs never enter pending_, so its size counts bulk transfers alone.
int EmulatedDevice::waiting_transfers() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(pending_.size());
}

// Errors found here fail the ioctl itself, and nothing is queued. Once the URB is accepted the
// ioctl succeeds, and any later failure reaches the client as the status of the reaped URB.
void EmulatedDevice::submit_locked(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
    if (function_->unplugged()) {
        umockdev_ioctl_client_complete(client, -1, ENODEV);
        return;
    }
    usbdevfs_urb* u = urb_of(arg);
    GError* error = nullptr;
    // Follows the buffer pointer inside the client's URB, so that data can be read and written at
    // the place the client named.
    UMockdevIoctlData* buffer =
        umockdev_ioctl_data_resolve(arg, offsetof(usbdevfs_urb, buffer),
                                    static_cast<gsize>(std::max(u->buffer_length, 0)), &error);
    if (buffer == nullptr) {
        g_clear_error(&error);
        umockdev_ioctl_client_complete(client, -1, EFAULT);
        return;
    }
    // The URB outlives this ioctl while the caller's Pointee gives up its reference on return, so
    // a second one is taken. The buffer's reference comes from the resolve above.
    Urb urb{client, static_cast<UMockdevIoctlData*>(g_object_ref(arg)), buffer};
    if (u->type == USBDEVFS_URB_TYPE_CONTROL) {
        control_locked(urb);
    } else if (u->type == USBDEVFS_URB_TYPE_BULK) {
        // A new transfer joins the end of the queue even when data is ready, so that earlier ones
        // on the same endpoint go first.
        pending_.push_back(urb);
        serve_pending_locked();
    } else {
        release(urb);
        umockdev_ioctl_client_complete(client, -1, EINVAL);
        return;
    }
    update_wakeup_locked();
    umockdev_ioctl_client_complete(client, 0, 0);
}

bool EmulatedDevice::handle_ioctl(UMockdevIoctlClient* client) {
    unsigned long request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    std::lock_guard lock(mutex_);
    const gsize size = _IOC_SIZE(request);
    Pointee pointee(arg, size);
    // Requests of size 0 carry no structure to read, so a null pointee counts as a fault only for
    // the others.
    if (size > 0 && pointee.data == nullptr) {
        umockdev_ioctl_client_complete(client, -1, EFAULT);
        return true;
    }
    switch (request) {
        case USBDEVFS_GET_CAPABILITIES: {
            uint32_t caps = USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_NO_PACKET_SIZE_LIM |
                            USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_REAP_AFTER_DISCONNECT;
            std::memcpy(pointee.data->data, &caps, sizeof caps);
            umockdev_ioctl_client_complete(client, 0, 0);
            return true;
        }
        case USBDEVFS_CLAIMINTERFACE:
        case USBDEVFS_RELEASEINTERFACE:
        case USBDEVFS_CLEAR_HALT: {
            unsigned int value = 0;
            std::memcpy(&value, pointee.data->data, sizeof value);
            Event::Kind kind = request == USBDEVFS_CLAIMINTERFACE     ? Event::Claim
                               : request == USBDEVFS_RELEASEINTERFACE ? Event::Release
                                                                      : Event::ClearHalt;
            // The request is recorded before it is judged, so refused claims show up in events()
            // too.
            events_.push_back({kind, static_cast<uint8_t>(value), {}, 0, {}, false});
            bool known = kind == Event::ClearHalt ? (value == kEndpointIn || value == kEndpointOut)
                                                  : value == identity_.interface_number;
            umockdev_ioctl_client_complete(
                client, known ? 0 : -1, known ? 0 : (kind == Event::ClearHalt ? EINVAL : ENOENT));
            return true;
        }
        case USBDEVFS_SUBMITURB:
            submit_locked(client, pointee.data);
            return true;
        case USBDEVFS_REAPURBNDELAY: {
            // Takes the client's own oldest finished URB; those of other clients stay queued.
            // EAGAIN tells the client that nothing is ready.
            auto it = std::find_if(done_.begin(), done_.end(),
                                   [&](const Urb& u) { return u.client == client; });
            if (it == done_.end()) {
                umockdev_ioctl_client_complete(client, -1, EAGAIN);
                return true;
            }
            Urb urb = *it;
            done_.erase(it);
            // Gives the client its URB back. This has to come before release, which drops the
            // reference used here.
            umockdev_ioctl_data_set_ptr(pointee.data, 0, urb.urb);
            release(urb);
            update_wakeup_locked();
            umockdev_ioctl_client_complete(client, 0, 0);
            return true;
        }
        case USBDEVFS_DISCARDURB: {
            // The argument is itself the URB's address in the client, not a pointer to a
            // structure, so it is read from arg and compared with the address the URB was
            // submitted from.
            gulong target = 0;
            std::memcpy(&target, arg->data,
                        std::min(sizeof target, static_cast<std::size_t>(arg->data_len)));
            auto it = std::find_if(pending_.begin(), pending_.end(), [&](const Urb& u) {
                return u.client == client && u.urb->client_addr == target;
            });
            // A URB that has already finished can no longer be discarded, but it can still be
            // reaped.
            if (it == pending_.end()) {
                umockdev_ioctl_client_complete(client, -1, EINVAL);
                return true;
            }
            Urb urb = *it;
            pending_.erase(it);
            // A discarded URB is not dropped: the client must still reap it, and finds ENOENT as
            // its status.
            finish_locked(urb, -ENOENT, 0);
            update_wakeup_locked();
            umockdev_ioctl_client_complete(client, 0, 0);
            return true;
        }
        default:
            umockdev_ioctl_client_complete(client, -1, ENOTTY);
            return true;
    }
}

}  // namespace velmo::usbbed
