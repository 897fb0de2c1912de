// The two page files in the user's home directory that turned pages pass
// through, and the small file layer around the one page file that is open
// at a time.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "log/debug_log.h"

namespace velmo {

inline constexpr std::size_t kPagePathSize = 256;
inline constexpr char kRawPageName[] = ".SANERAWIMAGE.dat";
inline constexpr char kRotatedPageName[] = ".SANEROTATEIMAGE.dat";

// The raw page (as the pipeline delivers it) and the turned page; empty when
// no usable directory was found, so that every open of them fails and says so.
extern char g_file_raw_temp[kPagePathSize];
extern char g_file_rotate_temp[kPagePathSize];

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

// Fixes the paths of both page files from the real user id. Once, at init.
void CreateTempPath();
// Deletes both page files if present.
void ARDF_RemoveTmpFile();

// The open page-file stream, or null.
FILE* GetTmpFileHandle();
// Opens path with a stdio mode as the page-file stream; a stream that is
// already open is returned as it is, whatever was asked for. Null on failure.
FILE* OpenTmpFile(const char* path, const char* mode);
// Flushes and closes the page-file stream: the close result, 0 when none
// was open.
int CloseTmpFile();
// 1 when all length bytes were written as one block, -1 on failure.
int Write2TmpFile(const void* data, int length);
// Bytes read (0 at end of file), or -1.
int ReadFromTmpFile(void* buffer, int length);
// Bytes of one page row: 1 bit per pixel rounds up to whole bytes.
uint32_t RowSize(uint32_t bits_per_pixel, uint32_t width);

// The close that sane_cancel asks for. It may arrive while the feeder read
// path is using the stream (from a signal handler on the same thread, or
// from another thread); then the read path closes it when its call ends.
void close_page_file_from_cancel();

// Marks one call of the feeder read path, the stream's user. At most one at
// a time (the front end's thread).
class PageFileUse {
  public:
    PageFileUse();
    ~PageFileUse();
    PageFileUse(const PageFileUse&) = delete;
    PageFileUse& operator=(const PageFileUse&) = delete;
};

}  // namespace velmo

extern "C" {

// Writes length bytes to the file at path, appending when append is 1 and
// replacing the file otherwise: 1 on success, -1 on failure.
VELMO_EXPORT int SaveFile(const char* path, const void* data, int length, int append) noexcept;

}  // extern "C"
