#include "transport/common/system_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

namespace velmo {
namespace {

// Whether what info describes keeps others out: owned by the effective user
// or root, and writable by nobody else. Above the tree, a sticky directory
// such as /tmp may be writable by all: nobody may rename or remove an entry
// of it that is not theirs, and the entry below was checked to be the
// user's or root's.
bool keeps_others_out(const struct stat& info, bool above_the_tree) {
    if (info.st_uid != geteuid() && info.st_uid != 0) return false;
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) == 0) return true;
    return above_the_tree && S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX) != 0;
}

bool keeps_others_out(const std::string& directory, bool above_the_tree) {
    struct stat info {};
    if (lstat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
    return keeps_others_out(info, above_the_tree);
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

// The tree that moves the fixed paths, without links; empty when none does.
std::string tree_root() {
    const char* root = secure_getenv("VELMO_ROOT");
    std::string result;
    if (root != nullptr && root[0] != '\0') {
        if (const char* why = refusal(root, &result)) {
            say_ignored(root, why);
            result.clear();
        }
        if (result == "/") result.clear();
    }
    return result;
}

// Opens one component below the directory at (path names it for the
// refusal) and checks it; the last one with the caller's flags.
UniqueFd open_checked(int at, const std::string& name, int flags, const std::string& path,
                      std::string* refusal) {
    UniqueFd fd(openat(at, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!fd.valid()) {
        // A link below the tree is refused, not merely missed.
        if (errno == ELOOP ||
            (errno == ENOTDIR && fstatat(at, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
             S_ISLNK(info.st_mode))) {
            *refusal = path + " is a link";
        }
        return fd;
    }
    if (fstat(fd.get(), &info) != 0 || !keeps_others_out(info, false)) {
        *refusal = path + " is not the user's or root's alone to change";
        return {};
    }
    return fd;
}

// Opens relative (a path below the tree at root) component by component.
UniqueFd open_below(const std::string& root, std::string_view relative, int flags,
                    std::string* refusal) {
    UniqueFd at(open(root.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!at.valid()) return at;
    if (fstat(at.get(), &info) != 0 || !keeps_others_out(info, false)) {
        *refusal = root + " is not the user's or root's alone to change";
        return {};
    }
    std::string path = root;
    for (std::size_t start = 0; start < relative.size();) {
        std::size_t end = relative.find('/', start);
        if (end == std::string_view::npos) end = relative.size();
        std::string name(relative.substr(start, end - start));
        start = end + 1;
        if (name.empty() || name == ".") continue;
        if (name == "..") {
            *refusal = path + "/.. leaves the tree";
            return {};
        }
        path += "/" + name;
        bool last = relative.find_first_not_of('/', end) == std::string_view::npos;
        at = open_checked(at.get(), name, last ? flags : O_PATH | O_DIRECTORY, path, refusal);
        if (!at.valid() || last) return at;
    }
    return at;
}

}  // namespace

std::string system_path(std::string_view fixed_path) {
    std::string result = tree_root();
    result.append(fixed_path);
    return result;
}

UniqueFd open_system_path(std::string_view fixed_path, int flags, std::string* refusal) {
    std::string ignored;
    if (refusal == nullptr) refusal = &ignored;
    refusal->clear();
    std::string root = tree_root();
    if (root.empty()) {
        return UniqueFd(open(std::string(fixed_path).c_str(), flags | O_CLOEXEC));
    }
    return open_below(root, fixed_path, flags, refusal);
}

}  // namespace velmo
