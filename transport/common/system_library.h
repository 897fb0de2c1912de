// Loading a shared library of the system's fixed paths.
#pragma once

#include <string>
#include <string_view>

namespace velmo {

// Loads the shared library at fixed_path (dlopen flags) from the descriptor
// open_system_path checked, so that what was checked is what runs, even
// should someone change the path right after. Null when it was refused
// (*refusal then says why), when there is no such file, or when the loader
// failed (dlerror says why).
void* load_system_library(std::string_view fixed_path, int flags, std::string* refusal);

}  // namespace velmo
