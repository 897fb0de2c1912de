/*
 * Overwrites unprintable bytes in place, one for one, so the text's length never changes.
 */
#include "backend/device/model_text.h"

#include "transport/common/peer_text.h"

namespace velmo {

void keep_printable(char* text) {
    for (char* c = text; *c != '\0'; ++c) {
        if (!is_printable_ascii(static_cast<unsigned char>(*c))) *c = '_';
    }
}

}  // namespace velmo
