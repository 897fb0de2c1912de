// Remembers the network scanner opened last as the default line of the
// system's velmo.conf.
#include "backend/device/default_device.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "backend/core/log_source.h"
#include "backend/device/config_grammar.h"
#include "log/debug_log.h"
#include "transport/common/system_path.h"
#include "transport/common/unique_fd.h"
#include "transport/common/unique_file.h"

namespace velmo {

namespace {

constexpr const char* kLogSource = log_source::kSanei;
constexpr char kDefaultKey[] = "default";
constexpr std::size_t kMaxEntryLength = 127;
// The rewrite holds the whole file in memory; a configuration file is a few
// lines, so anything bigger is not ours to rewrite.
constexpr std::size_t kMaxConfigBytes = 1 << 20;

// The temporary file of a rewrite: removed unless it was renamed over the
// configuration.
class TempFile {
  public:
    explicit TempFile(std::string path_template)
        : path_(std::move(path_template)), fd_(mkstemp(path_.data())), created_(fd_.valid()) {}
    ~TempFile() {
        if (created_ && !committed_) ::unlink(path_.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    bool valid() const { return fd_.valid(); }
    int fd() const { return fd_.get(); }
    bool close() { return fd_.valid() && fd_.reset() == 0; }
    bool rename_over(const std::string& target) {
        committed_ = ::rename(path_.c_str(), target.c_str()) == 0;
        return committed_;
    }

  private:
    std::string path_;
    UniqueFd fd_;
    bool created_;
    bool committed_ = false;
};

bool read_bounded(FILE* file, std::string* content) {
    char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        content->append(chunk, n);
        if (content->size() > kMaxConfigBytes) return false;
    }
    return std::ferror(file) == 0;
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// "default " and the address, up to the first blank or control character
// (the reader's token ends there, and a line break must not slip into the
// file), at most 127 characters in all.
std::string default_entry(const char* address) {
    std::string entry = std::string(kDefaultKey) + " ";
    for (const char* p = address; *p != '\0' && static_cast<unsigned char>(*p) > ' ' && *p != 0x7F;
         ++p)
        entry.push_back(*p);
    if (entry.size() > kMaxEntryLength) entry.resize(kMaxEntryLength);
    return entry;
}

// The content with its default line replaced, or the entry appended. With
// several default lines the reader takes the last, so that one is replaced.
std::string with_default_entry(const std::string& content, const std::string& entry) {
    std::size_t found_begin = std::string::npos;
    std::size_t found_end = 0;
    for (std::size_t begin = 0; begin < content.size();) {
        std::size_t newline = content.find('\n', begin);
        std::size_t end = newline == std::string::npos ? content.size() : newline;
        std::string line = content.substr(begin, end - begin);
        if (std::string_view(config_skip_whitespace(line.c_str())).starts_with(kDefaultKey)) {
            found_begin = begin;
            // A carriage return of a DOS line ending stays with the line.
            found_end = (end > begin && content[end - 1] == '\r') ? end - 1 : end;
        }
        begin = end + 1;
    }
    if (found_begin != std::string::npos)
        return content.substr(0, found_begin) + entry + content.substr(found_end);
    std::string updated = content;
    if (!updated.empty() && updated.back() != '\n') updated.push_back('\n');
    return updated + entry + "\n";
}

enum class Replaced { Yes, Failed, NotBeside };

// Writes the new content beside the file and renames it over, so that a
// failure at any point leaves the old file whole. Mode and owner are kept:
// where the owner cannot be kept (the user does not own the file) or the
// directory refuses the rename (a sticky directory), the file is rewritten
// in place instead, as it still is the same file afterwards.
Replaced replace_file(const std::string& path, const std::string& content, const struct stat& old) {
    char resolved[PATH_MAX];
    // Through a symbolic link the file it points at is replaced, not the link.
    std::string target = realpath(path.c_str(), resolved) != nullptr ? resolved : path;
    TempFile temp(target + ".XXXXXX");
    if (!temp.valid()) {
        DBG_WARN("Create temporary file for %s failed: %s\n", target.c_str(), std::strerror(errno));
        return Replaced::NotBeside;
    }
    if (fchown(temp.fd(), old.st_uid, old.st_gid) != 0) {
        DBG_WARN("Keep owner of %s failed: %s\n", target.c_str(), std::strerror(errno));
        return Replaced::NotBeside;
    }
    bool written = fchmod(temp.fd(), old.st_mode & 07777) == 0 && write_all(temp.fd(), content) &&
                   fsync(temp.fd()) == 0;
    if (!temp.close() || !written) {
        DBG_ERR("Write configuration file %s failed: %s\n", target.c_str(), std::strerror(errno));
        return Replaced::Failed;
    }
    if (!temp.rename_over(target)) {
        int error = errno;
        DBG_WARN("Replace %s failed: %s\n", target.c_str(), std::strerror(error));
        return error == EPERM || error == EACCES ? Replaced::NotBeside : Replaced::Failed;
    }
    return Replaced::Yes;
}

// Reserves the blocks a longer content needs before anything is written, so
// that a full disk is found while the old content is still whole. A file
// system that cannot reserve is left to the restore of rewrite_in_place.
bool reserve_space(int fd, std::size_t old_size, std::size_t new_size) {
    if (new_size <= old_size) return true;
    int result = fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(old_size),
                           static_cast<off_t>(new_size - old_size));
    return result == 0 || errno == EOPNOTSUPP || errno == ENOSYS;
}

bool write_whole_file(int fd, std::string_view content) {
    return lseek(fd, 0, SEEK_SET) == 0 && write_all(fd, content) &&
           ftruncate(fd, static_cast<off_t>(content.size())) == 0 && fsync(fd) == 0;
}

// A user may be allowed to write the file but not the directory it is in,
// so no temporary file can go beside it. The open file is then rewritten in
// place. It ends up either fully rewritten or as it was: the space is
// reserved first, and a write that fails all the same puts the old content
// back (it fits in the blocks the file already had).
bool rewrite_in_place(FILE* file, const std::string& path, const std::string& old_content,
                      const std::string& content) {
    int fd = fileno(file);
    if (!reserve_space(fd, old_content.size(), content.size())) {
        DBG_ERR("Write configuration file %s failed: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    if (write_whole_file(fd, content)) return true;
    DBG_ERR("Write configuration file %s failed: %s\n", path.c_str(), std::strerror(errno));
    if (!write_whole_file(fd, old_content))
        DBG_ERR("Restore configuration file %s failed: %s\n", path.c_str(), std::strerror(errno));
    return false;
}

}  // namespace

void remember_default_device(const LinkLayerDevice& device) {
    if (device.link_type != kLinkNet) return;
    in_addr address{};
    address.s_addr = device.device_number;
    char dotted[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &address, dotted, sizeof dotted) != nullptr) WriteDefaultDevice(dotted);
}

int WriteDefaultDevice(const char* address) {
    std::string path = system_path(VELMO_SANE_CONFIG_DIR "/velmo.conf");
    UniqueFile file(std::fopen(path.c_str(), "r+"));
    if (!file) {
        DBG_ERR("Open configuration file %s failed.\n", path.c_str());
        return 4;
    }
    std::string content;
    struct stat old {};
    if (!read_bounded(file.get(), &content) || fstat(fileno(file.get()), &old) != 0) {
        DBG_ERR("Read configuration file %s failed (at most %zu bytes are read).\n", path.c_str(),
                kMaxConfigBytes);
        return 4;
    }
    std::string updated = with_default_entry(content, default_entry(address));
    switch (replace_file(path, updated, old)) {
        case Replaced::Yes:
            return 1;
        case Replaced::NotBeside:
            return rewrite_in_place(file.get(), path, content, updated) ? 1 : 4;
        case Replaced::Failed:
            break;
    }
    return 4;
}

}  // namespace velmo
