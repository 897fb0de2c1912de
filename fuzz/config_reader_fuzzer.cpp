// Feeds arbitrary bytes to the velmo.conf reader as a file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "backend/device/config_file.h"
#include "backend/device/config_grammar.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::vector<char> bytes(data, data + size);
    bytes.push_back('\0');  // fmemopen needs a non-empty buffer
    FILE* file = fmemopen(bytes.data(), size > 0 ? size : 1, "r");
    if (file == nullptr) return 0;
    velmo::read_config_lines(file);
    std::fclose(file);
    // Every text setting stays terminated inside its field.
    for (const auto& record : velmo::g_net_iplist)
        if (std::memchr(record.address, '\0', sizeof record.address) == nullptr) __builtin_trap();
    if (std::memchr(velmo::g_model_name, '\0', sizeof velmo::g_model_name) == nullptr)
        __builtin_trap();
    if (velmo::g_n_list > velmo::kIdListSize) __builtin_trap();
    return 0;
}
