// The line grammar of velmo.conf, apart from where the file comes from, so
// that it can be fed from memory.
#pragma once

#include <cstdio>
#include <string>

namespace velmo {

// A line is read into this many bytes: at most 511 characters, the rest of a
// longer line is read as the next line.
inline constexpr int kConfigLineSize = 512;

// The next line with surrounding whitespace removed, or null at end of file.
char* config_read(char* buffer, int size, FILE* file);

// The first position at or after text that is not whitespace.
const char* config_skip_whitespace(const char* text);

// Reads one token (a quoted string without its quotes, or a run of
// non-whitespace) into token and returns the position after it.
const char* config_get_string(const char* text, std::string* token);

// Applies every line of the file to the settings, from a reset g_n_list on,
// until the end of the file or the tenth usb line.
void read_config_lines(FILE* file);

}  // namespace velmo
