#include "transport/common/system_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <memory>

namespace velmo {
namespace {

// Whether one directory of the tree's path keeps others out: owned by the
// effective user or root, and writable by nobody else. Above the tree, a
// sticky directory such as /tmp may be writable by all: nobody may rename
// or remove an entry of it that is not theirs, and the entry below was
// checked to be the user's or root's.
bool keeps_others_out(const std::string& directory, bool above_the_tree) {
    struct stat info {};
    if (lstat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
    if (info.st_uid != geteuid() && info.st_uid != 0) return false;
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) == 0) return true;
    return above_the_tree && (info.st_mode & S_ISVTX) != 0;
}

// Why the tree at root may not move the fixed paths, or null when it may;
// resolved receives the tree's path without links. Every fixed path (the
// plug-ins' included) moves with it, so in a root process whose
// environment another user influences it would choose the code that runs.
const char* refusal(const char* root, std::string* resolved) {
    std::unique_ptr<char, decltype(&std::free)> real(realpath(root, nullptr), std::free);
    if (!real) return "it cannot be resolved";
    *resolved = real.get();
    if (!keeps_others_out(*resolved, false)) {
        return "it is not a directory of the user or root that only its owner may change";
    }
    for (std::string above = *resolved; above != "/";) {
        std::size_t slash = above.find_last_of('/');
        above = slash == 0 ? "/" : above.substr(0, slash);
        if (!keeps_others_out(above, true)) {
            return "a directory above it may be changed by others";
        }
    }
    return nullptr;
}

// The log may not run yet (nor ever, in a transport plug-in): stderr, once
// in the process.
void say_ignored(const char* root, const char* why) {
    static std::atomic<bool> said{false};
    if (said.exchange(true)) return;
    std::string text = std::string("velmo: VELMO_ROOT ") + root + " ignored: " + why + "\n";
    if (write(STDERR_FILENO, text.data(), text.size()) < 0) {
        // Nowhere left to say it.
    }
}

}  // namespace

std::string system_path(std::string_view fixed_path) {
    const char* root = secure_getenv("VELMO_ROOT");
    std::string result;
    if (root != nullptr && root[0] != '\0') {
        if (const char* why = refusal(root, &result)) {
            say_ignored(root, why);
            result.clear();
        }
        if (result == "/") result.clear();
    }
    result.append(fixed_path);
    return result;
}

}  // namespace velmo
