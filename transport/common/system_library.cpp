#include "transport/common/system_library.h"

#include <dlfcn.h>
#include <fcntl.h>

#include <vector>

#include "transport/common/system_path.h"
#include "transport/common/unique_fd.h"

namespace velmo {
namespace {

std::string fd_path(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

// The loader knows a library by the name it was loaded under and by its
// file. A descriptor's number is used again once closed, and a library
// that stays loaded (another holder, or one the loader may not unload)
// keeps the old name: a number whose name the loader knows for a file that
// is not this one gives way to a fresh number.
void* load_from(UniqueFd fd, int flags) {
    constexpr int kTries = 16;
    std::vector<UniqueFd> known_numbers;
    void* known_by_name = nullptr;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        void* known = dlopen(fd_path(fd.get()).c_str(), RTLD_LAZY | RTLD_NOLOAD);
        if (known != nullptr) dlclose(known);
        // The same library under two numbers: the file itself is loaded.
        if (known == nullptr || known == known_by_name) {
            return dlopen(fd_path(fd.get()).c_str(), flags);
        }
        known_by_name = known;
        UniqueFd fresh(fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
        if (!fresh.valid()) break;
        known_numbers.push_back(std::move(fd));
        fd = std::move(fresh);
    }
    dlerror();
    return nullptr;
}

}  // namespace

void* load_system_library(std::string_view fixed_path, int flags, std::string* refusal) {
    std::string ignored;
    if (refusal == nullptr) refusal = &ignored;
    refusal->clear();
    // The system's own directories are the administrator's.
    std::string path = system_path(fixed_path);
    if (path == fixed_path) return dlopen(path.c_str(), flags);
    UniqueFd fd = open_system_path(fixed_path, O_RDONLY, refusal);
    if (!fd.valid()) return nullptr;
    return load_from(std::move(fd), flags);
}

}  // namespace velmo
