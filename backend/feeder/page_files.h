// The page files that turned pages pass through, in a directory of velmo's
// own in the user's home directory, and the small file layer around the one
// page file of a scan that is open at a time.
#pragma once

#include <sane/sane.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "backend/core/page_file_set.h"
#include "backend/core/result.h"
#include "log/debug_log.h"
#include "transport/common/unique_fd.h"
#include "transport/common/unique_file.h"

namespace velmo {

// The directory of velmo's own that holds the page files, in the home
// directory.
inline constexpr char kPageDirectoryName[] = ".velmo-pages";

// What the page files need of the process user's password entry.
struct PasswordEntry {
    std::string name;
    std::string home;
};

// The password entry of a user id, if there is one.
std::optional<PasswordEntry> lookup_password_entry(uid_t uid);

// The home directory that holds the page directory: the entry's home, a
// fixed path (VELMO_ROOT moves it); without an entry, $HOME as it is. None
// when that is not an absolute path.
struct PageFileHome {
    std::string path;
    bool fixed = false;
};
std::optional<PageFileHome> page_file_home(const std::optional<PasswordEntry>& entry);

// Opens the page directory in home, creating it first: a directory, not a
// link, of the effective user's, that nobody else may enter (0700). Nothing
// on the way is taken by name once opened; below a tree of VELMO_ROOT the
// path to the home directory is checked as for every file there. Invalid,
// with the reason logged, when any of that fails.
UniqueFd open_page_directory(const PageFileHome& home);

// Opens the page directory in the real user's home. Once, at init.
void CreateTempPath();
// Makes directory the process's page directory (invalid: none); path only
// names it in the log.
void set_page_file_directory(UniqueFd directory, std::string path);
// The process's page directory, or -1 when there is none, and its path for
// the log (empty when none).
int page_file_directory();
const std::string& page_file_directory_path();

// Creates file anew in the process's page directory: without a name where
// the file system allows, else named, locked and unlinked at once.
// IO_ERROR, logged, when it cannot be created.
SANE_Status create_page_file(PageFile& file);
// The same in directory; a named file when unnamed is false.
SANE_Status create_page_file(PageFile& file, int directory, bool unnamed);

// Before every scan: drops the scan's files, and deletes the named page
// files in the page directory that no running scan holds (their lock is
// free), whichever process or container wrote them.
void ARDF_RemoveTmpFile(PageFiles& files);

// The scan's open page-file stream, or null.
FILE* GetTmpFileHandle(const PageFiles& files);
// Opens file (one of the scan's two) with a stdio mode as the page-file
// stream; a stream that is already open is returned as it is, whatever was
// asked for. A mode for writing creates the file anew; one for reading
// reads it from its start, if it still is the regular file of the size its
// writing left. Null on failure.
FILE* OpenTmpFile(PageFiles& files, PageFile& file, const char* mode);
// A stream on file of its own, owned by the caller: for writing ('w') from
// the start of a file just created, for reading ('r') as OpenTmpFile.
UniqueFile open_page_stream(const PageFile& file, const char* mode);
// Flushes and closes the page-file stream: GOOD, also when none was open;
// IO_ERROR when the flush or the close failed, or when a write to the file
// it wrote had failed (the page is damaged). A file written through it now
// has the size written.
SANE_Status CloseTmpFile(PageFiles& files);
// GOOD when all length bytes were written as one block; IO_ERROR when the
// write failed, which the stream's close reports again; INVAL without data,
// a length or an open stream.
[[nodiscard]] SANE_Status Write2TmpFile(PageFiles& files, const void* data, int length);
// Bytes read (0 at end of file), or IO_ERROR.
Result<int> ReadFromTmpFile(PageFiles& files, void* buffer, int length);
// Bytes of one page row: 1 bit per pixel rounds up to whole bytes.
uint32_t RowSize(uint32_t bits_per_pixel, uint32_t width);

// The close that sane_cancel asks for. It may arrive while the feeder read
// path is using the stream (from a signal handler on the same thread, or
// from another thread); then the read path closes it when its call ends.
// The scan ends: both of its files, and a page served in strips, are
// dropped with the close.
void close_page_file_from_cancel(PageFiles& files);

// Marks one call of the feeder read path, the stream's user. At most one at
// a time (the front end's thread).
class PageFileUse {
  public:
    explicit PageFileUse(PageFiles& files);
    ~PageFileUse();
    PageFileUse(const PageFileUse&) = delete;
    PageFileUse& operator=(const PageFileUse&) = delete;

  private:
    PageFiles& files_;
};

}  // namespace velmo

extern "C" {

// Writes length bytes to the file at path, appending when append is 1 and
// replacing the file otherwise: 1 on success, -1 on failure. No scan's page
// files are involved.
VELMO_EXPORT int SaveFile(const char* path, const void* data, int length, int append) noexcept;

}  // extern "C"
