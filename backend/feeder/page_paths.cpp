// Where the page files live, and their deletion before every scan.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "backend/core/log_source.h"
#include "backend/feeder/page_files.h"
#include "transport/common/system_path.h"
#include "transport/common/unique_file.h"

namespace velmo {
namespace {

constexpr const char* kLogSource = log_source::kArdf;
constexpr char kPasswordFile[] = "/etc/passwd";

bool is_directory(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string with_slash(std::string directory) {
    if (directory.empty() || directory.back() != '/') directory += '/';
    return directory;
}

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

// Copies a path into a fixed buffer; one that does not fit is left empty
// rather than cut, which would name some other file.
void store_path(char (&buffer)[kPagePathSize], const std::string& path) {
    buffer[0] = '\0';
    if (path.size() >= kPagePathSize) return;
    std::memcpy(buffer, path.c_str(), path.size() + 1);
}

void remove_page_file(const char* path) {
    struct stat info {};
    if (path[0] == '\0' || lstat(path, &info) != 0) return;
    unlink(path);
    DBG_INFO("RemoveTmpFile %s\n", path);
}

}  // namespace

char g_file_raw_temp[kPagePathSize] = {};
char g_file_rotate_temp[kPagePathSize] = {};

// The system's database answers through the name service (files, LDAP, …);
// a private tree under VELMO_ROOT has only its passwd file.
std::optional<PasswordEntry> lookup_password_entry(uid_t uid) {
    std::string database = system_path(kPasswordFile);
    if (database == kPasswordFile) return system_entry(uid);
    return file_entry(database, uid);
}

std::string page_file_directory(const std::optional<PasswordEntry>& entry) {
    if (!entry) {
        const char* home = secure_getenv("HOME");
        if (home != nullptr && home[0] == '/' && is_directory(home)) return with_slash(home);
        return "";
    }
    std::string built = entry->name == "root" ? "/root/" : "/home/" + entry->name + "/";
    std::string directory = system_path(built);
    if (is_directory(directory)) return directory;
    // A daemon user such as saned has its home elsewhere.
    if (!entry->home.empty() && entry->home[0] == '/') {
        std::string home = with_slash(system_path(entry->home));
        if (is_directory(home)) return home;
    }
    return directory;
}

void CreateTempPath() {
    std::string directory = page_file_directory(lookup_password_entry(getuid()));
    if (directory.empty()) {
        DBG_ERR("no home directory for user id %u: pages cannot be turned\n",
                static_cast<unsigned>(getuid()));
    } else if (directory.size() + sizeof kRotatedPageName > kPagePathSize) {
        DBG_ERR("page file directory too long: %s\n", directory.c_str());
        directory.clear();
    }
    store_path(g_file_raw_temp, directory.empty() ? "" : directory + kRawPageName);
    store_path(g_file_rotate_temp, directory.empty() ? "" : directory + kRotatedPageName);
    DBG_INFO("exit from create g_file_raw_temp [%s]\n", g_file_raw_temp);
    DBG_INFO("exit from create g_file_rotate_temp [%s]\n", g_file_rotate_temp);
}

void ARDF_RemoveTmpFile() {
    DBG_INFO("Run into ARDF_RemoveTmpFile\n");
    remove_page_file(g_file_raw_temp);
    remove_page_file(g_file_rotate_temp);
    DBG_INFO("Exit from ARDF_RemoveTmpFile\n");
}

}  // namespace velmo
