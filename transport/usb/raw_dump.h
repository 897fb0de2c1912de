// The raw image dump "/tmp/saneraw": while the log traces, every chunk the
// line reader fetches is appended to it. It holds scanned documents, so it
// is private to the user and never opened through a link planted at its
// path.
#pragma once

#include <cstddef>

namespace velmo::usb {

// Empties the dump (creating it when missing) and leaves it closed.
void truncate_raw_dump();

// Appends bytes, opening the dump on first need; the scan goes on without
// the dump when it cannot be opened.
void append_raw_dump(const unsigned char* bytes, std::size_t length);

void close_raw_dump();

}  // namespace velmo::usb
