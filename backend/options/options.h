// The fourteen scan options: descriptors and values per handle.
#pragma once

#include <sane/sane.h>

#include <atomic>
#include <cstdint>

#include "backend/core/handle.h"
#include "log/debug_log.h"

namespace velmo {

// The capabilities of an option the front end may read and set.
inline constexpr SANE_Int kCapSettable = SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT;

// The descriptors as the system defines them, filled on the first open and
// read only after that; every handle starts its own table from a copy.
extern SANE_Option_Descriptor g_tavo_opt[kOptionCount];

// Gives the handle its own descriptor table, with the mode and source lists
// its scanner's paper paths and the standard-values setting call for, and
// sets the handle's values to their defaults.
void initOptions(SaneLayerDevice* handle);

// The paper paths a scanner offers, as yvCheckSupportSource reports them.
enum SourceCapability : int {
    kCapabilityFlatbed = 1,  // flatbed only
    kCapabilityAdf = 2,      // flatbed and ADF
    kCapabilityArdf = 4,     // flatbed, ADF and both duplex modes
};

// A SourceCapability from the scanner's supported-source bits; flatbed only
// when the status request fails.
int yvCheckSupportSource(SaneLayerDevice* handle);

SANE_Status GetValue(SaneLayerDevice* handle, int option, void* value);
SANE_Status SetValue(SaneLayerDevice* handle, int option, void* value, SANE_Int* info);

// Stores the source and pulls the scan area into the limits that source allows.
void yvHandleSource(SaneLayerDevice* handle, SANE_Int source);

}  // namespace velmo

extern "C" {

// Selects the ADF as the scan source of a handle.
VELMO_EXPORT void SetPaperSourceToAdf(SANE_Handle handle) noexcept;

// Corrects a value in place to the descriptor's constraint; INEXACT in info
// when it had to change.
VELMO_EXPORT SANE_Status CorrectValue(const SANE_Option_Descriptor* descriptor, void* value,
                                      SANE_Int* info) noexcept;

}  // extern "C"
