#include "backend/device/model_text.h"

namespace velmo {

void keep_printable(char* text) {
    for (char* c = text; *c != '\0'; ++c) {
        auto byte = static_cast<unsigned char>(*c);
        if (byte < 0x20 || byte > 0x7e) *c = '_';
    }
}

}  // namespace velmo
