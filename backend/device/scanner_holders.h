// Which handle holds which scanner, for the whole process: a handle holds
// its scanner from the open of the device in sane_start to the close of its
// job (or of the device, when no job came), and no other handle reaches that
// scanner's connection meanwhile. With plug-ins lacking per-device
// operations a plug-in's time-outs and line reader serve one scanner at a
// time, so then a handle holds its whole plug-in.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>

#include "backend/core/handle.h"

namespace velmo {

struct ScannerKey {
    int link_type = 0;
    uint32_t device_number = 0;
    bool operator==(const ScannerKey&) const = default;
};

class ScannerHolders {
  public:
    // True when holder holds the scanner now: it held it already, or nobody
    // did (and, without per_device, nobody held another scanner of the same
    // link type). False leaves everything as it was.
    bool hold(ScannerKey key, const void* holder, bool per_device);
    // The same, but false also when holder holds the scanner already.
    bool hold_if_free(ScannerKey key, const void* holder, bool per_device);
    // Whatever holder holds is free again; nothing when it holds nothing.
    void release(const void* holder);
    // The holder of the scanner, or null.
    const void* holder_of(ScannerKey key) const;

  private:
    bool hold_locked(ScannerKey key, const void* holder, bool per_device);
    struct Entry {
        ScannerKey key;
        const void* holder = nullptr;
    };
    // More scanners scanning at once than this in one process is refused.
    static constexpr std::size_t kMaxHeld = 64;
    mutable std::mutex mutex_;
    std::array<Entry, kMaxHeld> entries_{};
};

// The process's record. Front end's threads only; never from the signal path.
ScannerKey scanner_key(const SaneLayerDevice* handle);
// True when the handle holds its scanner now; false (logged) when another
// handle does. Off the page-loaded refresher's thread it first waits for a
// refresh of the handle's own sensor to end.
bool hold_scanner(SaneLayerDevice* handle);
// For the refresher: true when the scanner was free and the handle holds it
// now; false when any handle (this one too) holds it.
bool hold_scanner_if_free(const SaneLayerDevice* handle);
void release_scanner(const SaneLayerDevice* handle);
// Releases the scanner once the handle has neither its device open nor a
// job running.
void release_scanner_when_idle(const SaneLayerDevice* handle);

}  // namespace velmo
