// Model text as a scanner reports it goes into device names, the SANE
// model strings and log lines, and on the network any peer chooses it.
#pragma once

namespace velmo {

// Replaces every byte of the NUL-terminated text that is not printable
// ASCII (control bytes, terminal escapes, bytes above 0x7e) by '_', so that
// the text can neither drive a terminal nor hide what it is.
void keep_printable(char* text);

}  // namespace velmo
