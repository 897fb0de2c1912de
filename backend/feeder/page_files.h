// The two page files in the user's home directory that turned pages pass
// through.
#pragma once

namespace velmo {

// Fixes the paths of both page files.
void CreateTempPath();
// Deletes both page files.
void ARDF_RemoveTmpFile();
// Closes whichever page file is open.
void CloseTmpFile();

}  // namespace velmo
