// The page files that turned pages pass through, in the user's home
// directory, and the small file layer around the one page file of a scan
// that is open at a time.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "backend/core/page_file_set.h"
#include "log/debug_log.h"
#include "transport/common/unique_file.h"

namespace velmo {

// Each scan's files carry the process id and a number of the process's
// own: ".SANERAWIMAGE.<pid>.<n>.dat" and ".SANEROTATEIMAGE.<pid>.<n>.dat".
inline constexpr char kRawPageName[] = ".SANERAWIMAGE";
inline constexpr char kRotatedPageName[] = ".SANEROTATEIMAGE";
inline constexpr char kPageFileSuffix[] = ".dat";
inline constexpr std::size_t kPagePathSize = 256;

// What the page files need of the process user's password entry.
struct PasswordEntry {
    std::string name;
    std::string home;
};

// The password entry of a user id, if there is one.
std::optional<PasswordEntry> lookup_password_entry(uid_t uid);

// The directory of the page files, ending in '/': "/root/" for root,
// "/home/<name>/" for anyone else, unless that does not exist while the
// entry's home directory does (daemon users); without an entry, $HOME when
// it names a directory. Empty when there is none.
std::string page_file_directory(const std::optional<PasswordEntry>& entry);

// Fixes the directory of the page files from the real user id. Once, at
// init.
void CreateTempPath();
// The directory CreateTempPath fixed, ending in '/'; empty when none.
const std::string& page_file_directory();

// Gives a scan's files their own names in directory (none when it is empty,
// or when the names would not fit kPagePathSize).
void name_page_files(PageFiles& files, const std::string& directory);

// Before every scan: names the scan's files in the process's directory when
// this process has not, deletes them if present, and deletes the page files
// that processes of this user which no longer run left in the directory.
void ARDF_RemoveTmpFile(PageFiles& files);
// Deletes one page file of the scan if present (a path of files).
void remove_page_file(const std::string& path);

// The scan's open page-file stream, or null.
FILE* GetTmpFileHandle(const PageFiles& files);
// Opens path (one of the scan's two) with a stdio mode as the page-file
// stream; a stream that is already open is returned as it is, whatever was
// asked for. A mode for writing creates a new private file and never opens
// what another put at the path; one for reading follows no link. Null on
// failure.
FILE* OpenTmpFile(PageFiles& files, const std::string& path, const char* mode);
// The stream of OpenTmpFile, owned by the caller and not the scan's.
UniqueFile open_page_stream(const PageFiles& files, const std::string& path, const char* mode);
// Flushes and closes the page-file stream: the close result, 0 when none
// was open.
int CloseTmpFile(PageFiles& files);
// 1 when all length bytes were written as one block, -1 on failure (and the
// page being collected is then damaged: write_failed).
int Write2TmpFile(PageFiles& files, const void* data, int length);
// Bytes read (0 at end of file), or -1.
int ReadFromTmpFile(PageFiles& files, void* buffer, int length);
// Bytes of one page row: 1 bit per pixel rounds up to whole bytes.
uint32_t RowSize(uint32_t bits_per_pixel, uint32_t width);

// The close that sane_cancel asks for. It may arrive while the feeder read
// path is using the stream (from a signal handler on the same thread, or
// from another thread); then the read path closes it when its call ends.
// The scan ends: both of its files are deleted with the close.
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
