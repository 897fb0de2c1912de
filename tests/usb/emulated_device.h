// One USB device on the emulated bus: its identity, the function behind it,
// the URBs its clients have in flight and a record of every request seen.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tests/usb/device_function.h"

typedef struct _UMockdevIoctlClient UMockdevIoctlClient;
typedef struct _UMockdevIoctlData UMockdevIoctlData;

namespace velmo::usbbed {

struct DeviceIdentity {
    uint16_t vendor_id = 0;
    uint16_t product_id = 0;
    uint8_t address = 2;                // USB address on bus 1
    std::optional<std::string> serial;  // nullopt: the string request stalls
    std::string device_id;              // IEEE 1284 text of GET_DEVICE_ID
    uint8_t interface_number = 1;
    std::string manufacturer = "ORVANE";
    std::string product = "Document scanner";
};

// What the bed saw: one entry per transfer or usbfs request.
struct Event {
    enum Kind { Control, BulkOut, BulkIn, Claim, Release, ClearHalt } kind;
    uint8_t endpoint = 0;  // bulk and halt: the endpoint; claim/release: interface
    SetupPacket setup{};   // control only
    int requested = 0;     // bulk IN: the transfer's length
    Bytes data;            // OUT data sent, IN data delivered
    bool stalled = false;
};

class EmulatedDevice {
  public:
    EmulatedDevice(DeviceIdentity identity, std::unique_ptr<DeviceFunction> function);
    ~EmulatedDevice();
    EmulatedDevice(const EmulatedDevice&) = delete;
    EmulatedDevice& operator=(const EmulatedDevice&) = delete;

    const DeviceIdentity& identity() const { return identity_; }
    std::string devnode() const;  // /dev/bus/usb/001/NNN
    Bytes descriptors() const;    // the sysfs "descriptors" blob

    // Replaces the (regular file) node by a FIFO that keeps libusb's poll
    // asleep while nothing is ready to reap.
    void use_wakeup_fifo(const std::string& node_path);

    // Runs f on the function under the lock, then completes the bulk
    // transfers the change made ready.
    template <typename F>
    void update(F&& f) {
        std::lock_guard lock(mutex_);
        f(*function_);
        serve_pending_locked();
    }
    std::vector<Event> events() const;
    // Bulk transfers submitted and still waiting for data.
    int waiting_transfers() const;

    // The usbfs requests, answered without blocking (umockdev's worker thread).
    bool handle_ioctl(UMockdevIoctlClient* client);
    void forget_client(UMockdevIoctlClient* client);

  private:
    struct Urb {
        UMockdevIoctlClient* client;
        UMockdevIoctlData* urb;     // one reference owned
        UMockdevIoctlData* buffer;  // one reference owned
    };
    void submit_locked(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
    bool control_locked(Urb& urb);
    bool bulk_locked(Urb& urb);
    void serve_pending_locked();
    void finish_locked(Urb urb, int status, int actual);
    std::optional<Bytes> standard_request(const SetupPacket& setup) const;
    void update_wakeup_locked();
    static void release(Urb& urb);

    DeviceIdentity identity_;
    std::unique_ptr<DeviceFunction> function_;
    mutable std::mutex mutex_;
    std::vector<Urb> pending_;
    std::vector<Urb> done_;
    std::vector<Event> events_;
    int fifo_ = -1;
    bool fifo_full_ = false;
};

}  // namespace velmo::usbbed
