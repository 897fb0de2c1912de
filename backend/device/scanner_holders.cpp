/*
 * Keeps one process-wide table of scanners in use, where an entry with a null holder is free. The
 * free functions build the key from a handle's link record and use the handle's address as the
 * holder's identity. The table's mutex guards each lookup and change; hold_scanner may take the
 * sensor's busy lock first, in that order.
 */
#include "backend/device/scanner_holders.h"

#include "backend/core/log_source.h"
#include "backend/device/transport_binding.h"
#include "log/debug_log.h"

namespace velmo {
namespace {

constexpr const char* kLogSource = log_source::kSanei;

ScannerHolders& holders() {
    static ScannerHolders record;
    return record;
}

}  // namespace

bool ScannerHolders::hold(ScannerKey key, const void* holder, bool per_device) {
    std::lock_guard lock(mutex_);
    return hold_locked(key, holder, per_device);
}

// Check and hold share one lock, so no other thread can take the scanner in between.
bool ScannerHolders::hold_if_free(ScannerKey key, const void* holder, bool per_device) {
    std::lock_guard lock(mutex_);
    for (const Entry& entry : entries_) {
        if (entry.holder != nullptr && entry.key == key) return false;
    }
    return hold_locked(key, holder, per_device);
}

// The caller must already have locked mutex_.
bool ScannerHolders::hold_locked(ScannerKey key, const void* holder, bool per_device) {
    Entry* free_entry = nullptr;
    for (Entry& entry : entries_) {
        if (entry.holder == nullptr) {
            // Only remembered here, since a later entry may still refuse the request.
            if (free_entry == nullptr) free_entry = &entry;
            continue;
        }
        if (entry.key == key) return entry.holder == holder;
        // Without per_device, A holding device 1 refuses B device 2 on the same link type, but not
        // A itself.
        if (!per_device && entry.key.link_type == key.link_type && entry.holder != holder)
            return false;
    }
    if (free_entry == nullptr) return false;
    *free_entry = Entry{key, holder};
    return true;
}

void ScannerHolders::release(const void* holder) {
    std::lock_guard lock(mutex_);
    // Runs through the whole table because one holder may have several entries.
    for (Entry& entry : entries_) {
        if (entry.holder == holder) entry = Entry{};
    }
}

const void* ScannerHolders::holder_of(ScannerKey key) const {
    std::lock_guard lock(mutex_);
    for (const Entry& entry : entries_) {
        if (entry.holder != nullptr && entry.key == key) return entry.holder;
    }
    return nullptr;
}

ScannerKey scanner_key(const SaneLayerDevice* handle) {
    return {handle->link_layer_dev->link_type, handle->link_layer_dev->device_number};
}

bool hold_scanner(SaneLayerDevice* handle) {
    // A refresh of the handle's own sensor under way ends first; the
    // refresher takes the scanner only under the same lock, and only when
    // nobody holds it.
    PaperSensor& sensor = handle->paper_sensor;
    // Stays locked until return, so no refresh starts before the hold is decided; the sensor's own
    // thread skips it.
    std::unique_lock refresh_done(sensor.busy, std::defer_lock);
    if (!sensor.thread.is_current()) refresh_done.lock();
    if (holders().hold(scanner_key(handle), handle, per_device_operations())) return true;
    DBG_ERR("The scanner is in use by another handle\n");
    return false;
}

bool hold_scanner_if_free(const SaneLayerDevice* handle) {
    return holders().hold_if_free(scanner_key(handle), handle, per_device_operations());
}

void release_scanner(const SaneLayerDevice* handle) {
    holders().release(handle);
}

void release_scanner_when_idle(const SaneLayerDevice* handle) {
    if (handle->device_opened == 0 && handle->scan.job_running == 0) release_scanner(handle);
}

}  // namespace velmo
