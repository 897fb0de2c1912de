// The "Document clean-up" options: descriptors, values, and the settings a
// scan takes from them.
#pragma once

#include <sane/sane.h>

#include "backend/cleanup/page_cleanup.h"
#include "backend/core/handle.h"

namespace velmo {

// Fills the group's descriptors into the shared table.
void fill_cleanup_descriptors(SANE_Option_Descriptor* table);

// Sets the group's values of a newly opened handle to their defaults (all
// off) and their activity to the handle's source.
void init_cleanup_values(SaneLayerDevice* handle);

// Blank-side skipping only means something for a feeder's sides: the
// option is inactive while the source is the flatbed.
void set_cleanup_activity(SaneLayerDevice* handle);

// Whether option is one of the group's settable options.
bool is_cleanup_option(int option);

// Stores a value of one of the group's options, corrected to its
// constraint (INEXACT in info when it had to change); INVAL for a bool that
// is neither true nor false.
SANE_Status set_cleanup_value(SaneLayerDevice* handle, int option, void* value, SANE_Int* info);

// What the handle's values ask of the clean-up of its next side.
cleanup::CleanupSettings cleanup_settings(const SaneLayerDevice* handle);

}  // namespace velmo
