// Every fixed absolute path of the system goes through system_path, so that
// an uninstalled build (tests, the demo) can run against a private tree.
#pragma once

#include <string>
#include <string_view>

namespace velmo {

// The path unchanged, or with $VELMO_ROOT prepended when that is set. The
// variable is ignored in set-id programs.
std::string system_path(std::string_view fixed_path);

}  // namespace velmo
