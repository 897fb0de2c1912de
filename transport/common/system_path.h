// Every fixed absolute path of the system goes through system_path, so that
// an uninstalled build (tests, the demo) can run against a private tree.
#pragma once

#include <string>
#include <string_view>

#include "transport/common/unique_fd.h"

namespace velmo {

// The path unchanged, or with $VELMO_ROOT (without links) prepended when
// that is set and names a tree that only its owner, the effective user or
// root, may change, as may every directory above it (sticky ones such as
// /tmp aside). Otherwise the variable is ignored, and stderr says so once.
// It is ignored in set-id programs too.
std::string system_path(std::string_view fixed_path);

// Opens fixed_path with open(2) flags as system_path places it. Below a
// tree of VELMO_ROOT nothing is opened by name: each component is opened
// from the one before without following a link, and each, the opened file
// or directory included, must belong to the effective user or root and be
// writable by its owner alone, as the tree itself. What fails that check
// is refused: an invalid descriptor, and *refusal (when not null) says
// which component and why; a plain open failure leaves it empty and errno
// set. Outside a tree the path is opened as it is.
UniqueFd open_system_path(std::string_view fixed_path, int flags, std::string* refusal);

}  // namespace velmo
