// The three-level debug log. Each library of the system links its own copy,
// with its own streams; a library starts silent and writes only after
// yv_dbg_start handed it a stream (or g_print2std asks for the standard ones).
//
// Any thread may write entries; each entry reaches its stream in one write.
// yv_dbg_start and stop wait for the entries being written, so that after
// either returns no entry of this library uses a stream it replaced.
#pragma once

#include <cstdint>
#include <cstdio>

#define VELMO_EXPORT __attribute__((visibility("default")))

extern "C" {
VELMO_EXPORT extern int g_print2std;

VELMO_EXPORT void yv_dbg_start(FILE* err, FILE* warn, FILE* info) noexcept;
VELMO_EXPORT int __DBG_INFO(const char* source, int line, const char* format, ...) noexcept
    __attribute__((format(printf, 3, 4)));
VELMO_EXPORT int __DBG_WARN(const char* source, int line, const char* format, ...) noexcept
    __attribute__((format(printf, 3, 4)));
VELMO_EXPORT int __DBG_ERR(const char* source, int line, const char* format, ...) noexcept
    __attribute__((format(printf, 3, 4)));
}

namespace velmo::log {
// Drops all three streams: later entries are not written anywhere.
void stop() noexcept;

// Whether this library's info entries go to a file that someone set up for
// tracing: a stream with a file behind it other than the standard streams
// (not a stream that discards what it gets).
bool tracing() noexcept;

// A pointer for a log line that prints it with %x, which takes an unsigned
// int: its low 32 bits.
inline unsigned low_bits(const void* pointer) {
    return static_cast<unsigned>(reinterpret_cast<uintptr_t>(pointer));
}
}  // namespace velmo::log

// Each source file names its log source in a constant kLogSource that is
// visible where these macros are used.
#define DBG_INFO(...) __DBG_INFO(kLogSource, __LINE__, __VA_ARGS__)
#define DBG_WARN(...) __DBG_WARN(kLogSource, __LINE__, __VA_ARGS__)
#define DBG_ERR(...) __DBG_ERR(kLogSource, __LINE__, __VA_ARGS__)
