// Creating a scan's page files, and deleting the named ones that ended
// scans left behind.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

#include "backend/core/log_source.h"
#include "backend/feeder/page_files.h"
#include "transport/common/unique_fd.h"

namespace velmo {
namespace {

constexpr const char* kLogSource = log_source::kArdf;

// A name nobody can guess ahead: "<label>.<12 hex digits>".
std::string random_name(const char* label) {
    static std::atomic<uint64_t> counter{0};
    uint64_t value = 0;
    if (getrandom(&value, sizeof value, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof value)) {
        value = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                (counter.fetch_add(1) << 48) ^ static_cast<uint64_t>(getpid());
    }
    char digits[13];
    std::snprintf(digits, sizeof digits, "%012llx",
                  static_cast<unsigned long long>(value & 0xFFFFFFFFFFFFull));
    return std::string(label) + "." + digits;
}

// Where a file system has no unnamed files: a new file of a name of its
// own, locked before its name goes. Should the name stay (the process dies
// in between, or the unlink fails), the lock tells every other scan that
// the file is in use for as long as its writer holds it, whatever PID
// namespace either runs in; closing any other descriptor of the file keeps
// the lock, as it belongs to this open file.
UniqueFd create_named(int directory, const char* label) {
    constexpr int kTries = 64;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        std::string name = random_name(label);
        UniqueFd fd(openat(directory, name.c_str(),
                           O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd.valid()) {
            if (errno == EEXIST) continue;
            return fd;
        }
        // A sweep of another scan took it in the moment between: it goes.
        bool locked = flock(fd.get(), LOCK_EX | LOCK_NB) == 0;
        if (unlinkat(directory, name.c_str(), 0) != 0 && errno != ENOENT) {
            DBG_WARN("page file %s%s keeps its name: %s\n", page_file_directory_path().c_str(),
                     name.c_str(), std::strerror(errno));
        }
        if (locked) return fd;
    }
    errno = EEXIST;
    return {};
}

// File systems without unnamed files, and kernels older than them.
bool no_unnamed_files(int error) {
    return error == EOPNOTSUPP || error == EISDIR;
}

bool is_page_file_name(const char* name) {
    for (const char* label : {kRawPageName, kRotatedPageName}) {
        std::size_t length = std::strlen(label);
        if (std::strncmp(name, label, length) == 0 && name[length] == '.') return true;
    }
    return false;
}

// Deletes the named page files in directory whose writer no longer holds
// them. Only regular files of this user, never through a link; the lock is
// taken without waiting.
void remove_unheld(int directory) {
    UniqueFd listing(openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listing.valid()) return;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(fdopendir(listing.get()), closedir);
    if (!dir) return;
    listing.release();  // the listing owns it now
    while (const dirent* entry = readdir(dir.get())) {
        if (!is_page_file_name(entry->d_name)) continue;
        UniqueFd fd(openat(directory, entry->d_name,
                           O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat info {};
        if (!fd.valid() || fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
            info.st_uid != geteuid() || flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            continue;
        }
        if (unlinkat(directory, entry->d_name, 0) == 0) {
            DBG_INFO("RemoveTmpFile %s%s\n", page_file_directory_path().c_str(), entry->d_name);
        }
    }
}

}  // namespace

SANE_Status create_page_file(PageFile& file, int directory, bool unnamed) {
    file.reset();
    UniqueFd fd;
    if (unnamed) fd = UniqueFd(openat(directory, ".", O_RDWR | O_TMPFILE | O_CLOEXEC, 0600));
    if (!fd.valid() && (!unnamed || no_unnamed_files(errno))) {
        fd = create_named(directory, file.name());
    }
    if (!fd.valid()) {
        DBG_ERR("cannot create the page file %s in %s: %s\n", file.name(),
                page_file_directory_path().c_str(), std::strerror(errno));
        return SANE_STATUS_IO_ERROR;
    }
    file.adopt(std::move(fd));
    return SANE_STATUS_GOOD;
}

SANE_Status create_page_file(PageFile& file) {
    int directory = page_file_directory();
    if (directory < 0) {
        file.reset();
        DBG_ERR("no page directory: the page file %s cannot be created\n", file.name());
        return SANE_STATUS_IO_ERROR;
    }
    return create_page_file(file, directory, true);
}

void ARDF_RemoveTmpFile(PageFiles& files) {
    DBG_INFO("Run into ARDF_RemoveTmpFile\n");
    files.raw.reset();
    files.rotated.reset();
    files.strips = {};
    files.cleaned = {};
    if (page_file_directory() >= 0) remove_unheld(page_file_directory());
    DBG_INFO("Exit from ARDF_RemoveTmpFile\n");
}

}  // namespace velmo
