// What the process holds right now: resident memory and open descriptors,
// read from /proc/self, for the growth checks of long runs.
#pragma once

#include <dirent.h>

#include <cstdio>
#include <cstring>

namespace velmo::reliability {

// VmRSS in KiB, or -1.
inline long resident_kib() {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (f == nullptr) return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, f) != nullptr)
        if (std::sscanf(line, "VmRSS: %ld kB", &kib) == 1) break;
    std::fclose(f);
    return kib;
}

// Entries of /proc/self/fd, not counting the one the listing itself opens.
inline int open_descriptors() {
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) return -1;
    int count = 0;
    while (const dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.') ++count;
    closedir(dir);
    return count - 1;
}

}  // namespace velmo::reliability
