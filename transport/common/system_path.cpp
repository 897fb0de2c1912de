#include "transport/common/system_path.h"

#include <cstdlib>

namespace velmo {

std::string system_path(std::string_view fixed_path) {
    const char* root = secure_getenv("VELMO_ROOT");
    std::string result;
    if (root != nullptr && root[0] != '\0') {
        result = root;
        while (!result.empty() && result.back() == '/') result.pop_back();
    }
    result.append(fixed_path);
    return result;
}

}  // namespace velmo
