// The read path of sane_read and the duplex page counter.
#pragma once

#include <sane/sane.h>

#include "backend/core/handle.h"
#include "backend/core/result.h"
#include "log/debug_log.h"

namespace velmo {

// Delivers up to max_length image bytes of the running page: straight from
// the pipeline, or for a page that must be turned first, from the rotated
// page file once the whole page was collected and turned. GOOD with zero or
// more bytes, EOF at the end of the page, CANCELLED, IO_ERROR when a staged
// page is lost, or what the pipeline reports. Front-end thread.
SANE_Status ARDF_yvGetImage(SaneLayerDevice* handle, SANE_Byte* buffer, SANE_Int max_length,
                            SANE_Int* length);
// sane_start's wait for a side when clean-up is on: collects the whole side
// through the page files, cleans it, and stages it for ARDF_yvGetImage to
// serve. False when it is staged, true when the clean-up left it out as
// blank (the side is ended, nothing is staged); CANCELLED, IO_ERROR when
// the side is lost, or what the pipeline reports. Front-end thread.
Result<bool> stage_cleaned_side(SaneLayerDevice* handle);
// Advances the page counter of an "ARDF(Top to Top)" batch, or resets it
// for any other source, after a start.
void ARDF_SetCount(SaneLayerDevice* handle);

// Where the handle's pages come from and how they lie: the one place the
// feeder decisions read the source and orientation options.
struct PageSource {
    SANE_Int source;  // index in the source list
    bool landscape;   // Landscape: every page is turned before delivery
};
PageSource page_source(const SaneLayerDevice* handle);

// Whether the read thread sends the finish command once the page's last
// line is in; a turned page is finished by the feeder read path instead,
// once it is rotated and served. Set into the scan before the page starts.
bool reader_finishes_page(const SaneLayerDevice* handle);

// The clockwise turn in degrees the handle's current page needs before the
// front end sees it: 90 or 270 in Landscape, 180 for the back side of an
// "ARDF(Top to Top)" sheet in Portrait (it comes out upside down); 0 for a
// page delivered as it is scanned.
int page_turn_angle(const SaneLayerDevice* handle);

}  // namespace velmo

extern "C" {

// The page counter of the running "ARDF(Top to Top)" batch of the handle
// that holds a job (the newest opened, should several): 0 for its first
// page, odd for back sides; -1 when no batch is counted or no handle holds
// a job.
VELMO_EXPORT int ARDF_GetCount() noexcept;

}  // extern "C"
