// Where the page files live: the page directory in the user's home.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "backend/core/log_source.h"
#include "backend/feeder/page_files.h"
#include "transport/common/system_path.h"
#include "transport/common/unique_fd.h"
#include "transport/common/unique_file.h"

namespace velmo {
namespace {

constexpr const char* kLogSource = log_source::kArdf;
constexpr char kPasswordFile[] = "/etc/passwd";

PasswordEntry entry_of(const passwd& record) {
    return PasswordEntry{record.pw_name != nullptr ? record.pw_name : "",
                         record.pw_dir != nullptr ? record.pw_dir : ""};
}

std::optional<PasswordEntry> system_entry(uid_t uid) {
    std::vector<char> text(16384);
    for (;;) {
        passwd record{};
        passwd* found = nullptr;
        int error = getpwuid_r(uid, &record, text.data(), text.size(), &found);
        if (error == ERANGE && text.size() < (1u << 20)) {
            text.resize(text.size() * 2);
            continue;
        }
        if (error != 0 || found == nullptr) return std::nullopt;
        return entry_of(record);
    }
}

std::optional<PasswordEntry> file_entry(const std::string& database, uid_t uid) {
    UniqueFile file(std::fopen(database.c_str(), "re"));
    if (!file) return std::nullopt;
    std::vector<char> text(16384);
    passwd record{};
    passwd* found = nullptr;
    while (fgetpwent_r(file.get(), &record, text.data(), text.size(), &found) == 0) {
        if (found->pw_uid == uid) return entry_of(*found);
    }
    return std::nullopt;
}

// The process's page directory: set at init (and by tests), read by the
// scans that start after.
UniqueFd g_directory;
std::string g_directory_path;

// A home directory of the password database; below a tree of VELMO_ROOT the
// way to it is checked as every path there, but the home directory itself
// may be writable by others: nothing is used from it by name except the
// page directory, which is checked on its own.
UniqueFd open_home(const PageFileHome& home, std::string* refusal) {
    std::string path = home.path;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // Outside a tree the system's home directories are the administrator's,
    // links (such as /home on another disk) included.
    if (!home.fixed || system_path(path) == path || path == "/") {
        return home.fixed ? open_system_path(path, O_PATH | O_DIRECTORY, refusal)
                          : UniqueFd(open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
    std::size_t slash = path.find_last_of('/');
    UniqueFd parent =
        open_system_path(slash == 0 ? "/" : path.substr(0, slash), O_PATH | O_DIRECTORY, refusal);
    if (!parent.valid()) return parent;
    return UniqueFd(openat(parent.get(), path.c_str() + slash + 1,
                           O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

std::string shown(const PageFileHome& home) {
    return (home.fixed ? system_path(home.path) : home.path) + "/" + kPageDirectoryName + "/";
}

}  // namespace

// The system's database answers through the name service (files, LDAP, …);
// a private tree under VELMO_ROOT has only its passwd file.
std::optional<PasswordEntry> lookup_password_entry(uid_t uid) {
    std::string database = system_path(kPasswordFile);
    if (database == kPasswordFile) return system_entry(uid);
    return file_entry(database, uid);
}

std::optional<PageFileHome> page_file_home(const std::optional<PasswordEntry>& entry) {
    PageFileHome home;
    if (entry) {
        home = {entry->home, true};
    } else if (const char* variable = secure_getenv("HOME")) {
        home = {variable, false};
    }
    if (home.path.empty() || home.path[0] != '/') return std::nullopt;
    return home;
}

UniqueFd open_page_directory(const PageFileHome& home) {
    std::string refusal;
    UniqueFd home_fd = open_home(home, &refusal);
    if (!home_fd.valid()) {
        DBG_ERR("no page directory in %s: %s\n", home.path.c_str(),
                refusal.empty() ? std::strerror(errno) : refusal.c_str());
        return home_fd;
    }
    if (mkdirat(home_fd.get(), kPageDirectoryName, 0700) != 0 && errno != EEXIST) {
        DBG_ERR("no page directory %s: %s\n", shown(home).c_str(), std::strerror(errno));
        return {};
    }
    UniqueFd directory(
        openat(home_fd.get(), kPageDirectoryName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!directory.valid() || fstat(directory.get(), &info) != 0) {
        DBG_ERR("no page directory %s: %s\n", shown(home).c_str(), std::strerror(errno));
        return {};
    }
    if (info.st_uid != geteuid() || (info.st_mode & 077) != 0) {
        DBG_ERR("page directory %s refused: not the user's alone (owner %u, mode %04o)\n",
                shown(home).c_str(), static_cast<unsigned>(info.st_uid),
                static_cast<unsigned>(info.st_mode & 07777));
        return {};
    }
    return directory;
}

void CreateTempPath() {
    std::optional<PageFileHome> home = page_file_home(lookup_password_entry(getuid()));
    UniqueFd directory;
    if (!home) {
        DBG_ERR("no home directory for user id %u: pages cannot be turned\n",
                static_cast<unsigned>(getuid()));
    } else {
        directory = open_page_directory(*home);
    }
    std::string path = directory.valid() ? shown(*home) : "";
    DBG_INFO("exit from create g_file_raw_temp [%s]\n", path.c_str());
    DBG_INFO("exit from create g_file_rotate_temp [%s]\n", path.c_str());
    set_page_file_directory(std::move(directory), path);
}

void set_page_file_directory(UniqueFd directory, std::string path) {
    g_directory = std::move(directory);
    g_directory_path = std::move(path);
}

int page_file_directory() {
    return g_directory.get();
}

const std::string& page_file_directory_path() {
    return g_directory_path;
}

}  // namespace velmo
