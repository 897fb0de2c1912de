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
    Entry* free_entry = nullptr;
    for (Entry& entry : entries_) {
        if (entry.holder == nullptr) {
            if (free_entry == nullptr) free_entry = &entry;
            continue;
        }
        if (entry.key == key) return entry.holder == holder;
        if (!per_device && entry.key.link_type == key.link_type && entry.holder != holder)
            return false;
    }
    if (free_entry == nullptr) return false;
    *free_entry = Entry{key, holder};
    return true;
}

void ScannerHolders::release(const void* holder) {
    std::lock_guard lock(mutex_);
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

bool hold_scanner(const SaneLayerDevice* handle) {
    if (holders().hold(scanner_key(handle), handle, per_device_operations())) return true;
    DBG_ERR("The scanner is in use by another handle\n");
    return false;
}

bool holds_scanner(const SaneLayerDevice* handle) {
    return holders().holder_of(scanner_key(handle)) == handle;
}

void release_scanner(const SaneLayerDevice* handle) {
    holders().release(handle);
}

void release_scanner_when_idle(const SaneLayerDevice* handle) {
    if (handle->device_opened == 0 && handle->scan.g_JobRunning == 0) release_scanner(handle);
}

}  // namespace velmo
