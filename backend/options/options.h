// The fourteen scan options: descriptors shared by all handles, values per handle.
#pragma once

#include <sane/sane.h>

#include <atomic>
#include <cstdint>

#include "backend/core/handle.h"
#include "log/debug_log.h"

namespace velmo {

// The capabilities of an option the front end may read and set.
inline constexpr SANE_Int kCapSettable = SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT;

// The descriptor table every handle's opt points at; filled on the first open.
extern SANE_Option_Descriptor g_tavo_opt[kOptionCount];

// Fills the shared descriptor table on the first call of the process, attaches
// the source list that the scanner's paper paths allow and sets the handle's
// values to their defaults.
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
