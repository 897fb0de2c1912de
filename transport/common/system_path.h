// Every fixed absolute path of the system goes through system_path, so that
// an uninstalled build (tests, the demo) can run against a private tree.
#pragma once

#include <string>
#include <string_view>

namespace velmo {

// The path unchanged, or with $VELMO_ROOT (without links) prepended when
// that is set and names a tree that only its owner, the effective user or
// root, may change, as may every directory above it (sticky ones such as
// /tmp aside). Otherwise the variable is ignored, and stderr says so once.
// It is ignored in set-id programs too.
std::string system_path(std::string_view fixed_path);

}  // namespace velmo
