// The site defaults of velmo.conf ("option NAME VALUE"), given to a handle
// when it opens.
#pragma once

#include "backend/core/handle.h"

namespace velmo {

// Sets each site default, in file order, through the option-setting path a
// front end uses, so the option's own checks apply; a default the handle's
// scanner does not offer, or one naming no option, is refused with a line
// in the trace and the option keeps its value. Front end's thread, after
// initOptions.
void apply_site_defaults(SaneLayerDevice* handle);

}  // namespace velmo
