// Where the page files live, their names, and their deletion before every
// scan.
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "backend/core/log_source.h"
#include "backend/feeder/page_files.h"
#include "transport/common/system_path.h"
#include "transport/common/unique_file.h"

namespace velmo {
namespace {

// Picks the directory for a user's page files, builds file names from the process id and a
// counter, and deletes files by those names. CreateTempPath resolves the user's password entry to
// a directory and keeps it in g_directory, so it has to run before the first ARDF_RemoveTmpFile.
// That call names the scan's two files if this process has not done so yet, deletes whatever
// stands at those paths, then sweeps the directory for files of processes that have ended. An
// empty directory string means there is none, and the naming and the sweep then do nothing.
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

// Copies the strings, because the record's pointers lead into the caller's text buffer, which is
// gone once the lookup returns.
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
        // ERANGE means the entry did not fit: the buffer doubles from 16 KiB up to 1 MiB, and a
        // failure at that size counts as no entry.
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
    // A non-zero result ends the search, at the end of the file as well as on a read error or a
    // line too long for the buffer.
    while (fgetpwent_r(file.get(), &record, text.data(), text.size(), &found) == 0) {
        if (found->pw_uid == uid) return entry_of(*found);
    }
    return std::nullopt;
}

std::string g_directory;
// Atomic, so that two scans named at the same moment in one process get different numbers.
std::atomic<unsigned> g_next_number{0};

std::string page_name(const char* stem, pid_t pid, unsigned number) {
    return std::string(stem) + "." + std::to_string(pid) + "." + std::to_string(number) +
           kPageFileSuffix;
}

// Whether the longest name of a scan's files fits kPagePathSize in directory.
bool names_fit(const std::string& directory) {
    // Ten digits hold the largest 32-bit process id (2147483647) and the largest 32-bit counter
    // (4294967295); the 1 is the dot between them.
    constexpr std::size_t kLongestName =
        sizeof kRotatedPageName + 2 * 10 + 1 + sizeof kPageFileSuffix;
    return directory.size() + kLongestName < kPagePathSize;
}

// The process id in a page file name of ours ("<stem>.<pid>.<n>.dat"), or 0.
pid_t pid_in_name(const char* name) {
    for (const char* stem : {kRawPageName, kRotatedPageName}) {
        std::size_t stem_length = std::strlen(stem);
        if (std::strncmp(name, stem, stem_length) != 0 || name[stem_length] != '.') continue;
        const char* digits = name + stem_length + 1;
        char* end = nullptr;
        // strtol reports overflow only through errno and leaves it alone on success, so an older
        // error must be cleared first.
        errno = 0;
        long pid = std::strtol(digits, &end, 10);
        // Zero and negative ids must not get through: kill would take them for process groups.
        // "<stem>.1234.7.dat" gives 1234, "<stem>.-5.7.dat" gives 0.
        if (errno != 0 || end == digits || *end != '.' || pid <= 0 || digits[0] == '+') return 0;
        const char* number = end + 1;
        std::size_t count = std::strspn(number, "0123456789");
        if (count == 0 || std::strcmp(number + count, kPageFileSuffix) != 0) return 0;
        return static_cast<pid_t>(pid);
    }
    return 0;
}

// Signal 0 delivers nothing and only tests for the process. EPERM means it runs under another
// user, so only ESRCH counts as gone.
bool process_gone(pid_t pid) {
    return kill(pid, 0) != 0 && errno == ESRCH;
}

// A crashed or killed front end leaves its pages behind: the files of ours
// whose process no longer runs go. Only what this user owns, never through
// a link.
void remove_left_behind(const std::string& directory) {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(directory.c_str()), closedir);
    if (!dir) return;
    // The descriptor belongs to dir and closes with it.
    int dir_fd = dirfd(dir.get());
    while (const dirent* entry = readdir(dir.get())) {
        pid_t pid = pid_in_name(entry->d_name);
        // Files of this process are skipped, since another scan in it may still be using them.
        if (pid == 0 || pid == getpid()) continue;
        struct stat info {};
        if (fstatat(dir_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (info.st_uid != geteuid() || !process_gone(pid)) continue;
        if (unlinkat(dir_fd, entry->d_name, 0) == 0) {
            DBG_INFO("RemoveTmpFile %s%s\n", directory.c_str(), entry->d_name);
        }
    }
}

}  // namespace

// The system's database answers through the name service (files, LDAP, …);
// a private tree under VELMO_ROOT has only its passwd file.
std::optional<PasswordEntry> lookup_password_entry(uid_t uid) {
    std::string database = system_path(kPasswordFile);
    if (database == kPasswordFile) return system_entry(uid);
    return file_entry(database, uid);
}

std::string page_file_directory(const std::optional<PasswordEntry>& entry) {
    if (!entry) {
        // secure_getenv yields null in a process running with raised privileges, so its caller's
        // HOME is not followed there.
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
    // Neither candidate exists: the built path is returned all the same, so a result that is not
    // empty may still name a missing directory.
    return directory;
}

void CreateTempPath() {
    std::string directory = page_file_directory(lookup_password_entry(getuid()));
    if (directory.empty()) {
        DBG_ERR("no home directory for user id %u: pages cannot be turned\n",
                static_cast<unsigned>(getuid()));
    } else if (!names_fit(directory)) {
        DBG_ERR("page file directory too long: %s\n", directory.c_str());
        directory.clear();
    }
    g_directory = directory;
    // The 0 only fills out the logged name; no number is drawn from g_next_number here.
    DBG_INFO("exit from create g_file_raw_temp [%s]\n",
             directory.empty() ? "" : (directory + page_name(kRawPageName, getpid(), 0)).c_str());
    DBG_INFO(
        "exit from create g_file_rotate_temp [%s]\n",
        directory.empty() ? "" : (directory + page_name(kRotatedPageName, getpid(), 0)).c_str());
}

const std::string& page_file_directory() {
    return g_directory;
}

void name_page_files(PageFiles& files, const std::string& directory) {
    // Cleared before the checks, so a failure leaves empty paths, which remove_page_file ignores.
    files.raw_path.clear();
    files.rotated_path.clear();
    files.directory.clear();
    files.named_by = getpid();
    if (directory.empty()) return;
    if (!names_fit(directory)) {
        DBG_ERR("page file directory too long: %s\n", directory.c_str());
        return;
    }
    unsigned number = g_next_number.fetch_add(1);
    files.raw_path = directory + page_name(kRawPageName, files.named_by, number);
    files.rotated_path = directory + page_name(kRotatedPageName, files.named_by, number);
    files.directory = directory;
}

void remove_page_file(const std::string& path) {
    struct stat info {};
    // lstat looks at the name itself, so a dangling link is found too; unlink then removes the
    // link and not its target.
    if (path.empty() || lstat(path.c_str(), &info) != 0) return;
    unlink(path.c_str());
    DBG_INFO("RemoveTmpFile %s\n", path.c_str());
}

void ARDF_RemoveTmpFile(PageFiles& files) {
    DBG_INFO("Run into ARDF_RemoveTmpFile\n");
    // After a fork the child still carries the parent's names. It must take new ones before the
    // deletions below, or it would delete the parent's pages.
    if (files.named_by != getpid()) name_page_files(files, g_directory);
    remove_page_file(files.raw_path);
    remove_page_file(files.rotated_path);
    files.cleaned = {};
    if (!files.directory.empty()) remove_left_behind(files.directory);
    DBG_INFO("Exit from ARDF_RemoveTmpFile\n");
}

}  // namespace velmo
