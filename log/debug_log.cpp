#include "log/debug_log.h"

#include <cstdarg>

int g_print2std = 0;

namespace {

FILE* g_err_file = nullptr;
FILE* g_warn_file = nullptr;
FILE* g_info_file = nullptr;

// A level without a stream binds the standard stream when g_print2std asks
// for it; the entry that found the level unbound is dropped all the same.
bool bind_stream(FILE*& stream, FILE* fallback) {
    if (stream != nullptr) return true;
    if (g_print2std != 0) stream = fallback;
    return false;
}

int write_entry(FILE*& stream, FILE* fallback, const char* prefix, const char* source, int line,
                const char* format, va_list args) {
    if (!bind_stream(stream, fallback)) return 0;
    std::fprintf(stream, "%sFile[ %s ], at Line[ %-5d ] : ", prefix, source, line);
    int written = std::vfprintf(stream, format, args);
    std::fflush(stream);
    return written;
}

}  // namespace

extern "C" {

void yv_dbg_start(FILE* err, FILE* warn, FILE* info) noexcept {
    if (err != nullptr) g_err_file = err;
    if (warn != nullptr) g_warn_file = warn;
    if (info != nullptr) g_info_file = info;
}

int __DBG_INFO(const char* source, int line, const char* format, ...) noexcept {
    va_list args;
    va_start(args, format);
    int result = write_entry(g_info_file, stdout, "INFO: ", source, line, format, args);
    va_end(args);
    return result;
}

int __DBG_WARN(const char* source, int line, const char* format, ...) noexcept {
    va_list args;
    va_start(args, format);
    int result = write_entry(g_warn_file, stderr, "WARN: ", source, line, format, args);
    va_end(args);
    return result;
}

int __DBG_ERR(const char* source, int line, const char* format, ...) noexcept {
    va_list args;
    va_start(args, format);
    int result = write_entry(g_err_file, stderr, "ERR : ", source, line, format, args);
    va_end(args);
    return result;
}

}  // extern "C"

namespace velmo::log {
void stop() noexcept {
    g_err_file = nullptr;
    g_warn_file = nullptr;
    g_info_file = nullptr;
}
}  // namespace velmo::log
