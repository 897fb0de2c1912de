#include "backend/device/config_file.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "backend/core/log_source.h"
#include "backend/core/scan.h"
#include "backend/device/config_grammar.h"
#include "backend/device/transport_binding.h"
#include "log/debug_log.h"
#include "transport/common/unique_file.h"

// Part of libsane.so.1; Debian installs no header for the sanei helpers.
extern "C" FILE* sanei_config_open(const char* filename);

namespace velmo {

namespace {

constexpr const char* kLogSource = log_source::kSanei;
constexpr char kConfigFileName[] = "velmo.conf";

// A record printed from its tag on: the tag runs straight into the address
// when all four tag characters are set.
std::string from_tag(const NetListRecord& record) {
    std::string text(record.tag, std::find(record.tag, record.tag + sizeof record.tag, '\0'));
    if (text.size() == sizeof record.tag) text += record.address;
    return text;
}

void log_settings() {
    DBG_INFO("VID/PID list:\n");
    for (int i = 0; i < g_n_list; ++i)
        DBG_INFO("0x%X  0x%X\n", static_cast<unsigned>(g_id_list[i].vendor),
                 static_cast<unsigned>(g_id_list[i].product));
    // g_n_netlist counts lines, which may be more than there are records.
    int records = std::min<int>(g_n_netlist, kNetListSize);
    for (int i = 0; i < records; ++i)
        DBG_INFO("NETid[%s]---ip[%s]\n", from_tag(g_net_iplist[i]).c_str(),
                 g_net_iplist[i].address);
    DBG_INFO("Module name: %s\n", g_model_name);
    DBG_INFO("Memory limitation(rawdata): %lu\n", static_cast<unsigned long>(g_rawdata_mem_limit));
    DBG_INFO("Memory limitation(image): %lu\n", static_cast<unsigned long>(g_image_mem_limit));
    DBG_INFO("B&W factor: %lu\n", static_cast<unsigned long>(kDefaultBwThreshold));
}

}  // namespace

SANE_Status ReadConfigFile() {
    g_n_list = 0;
    UniqueFile file(sanei_config_open(kConfigFileName));
    if (!file) {
        DBG_ERR("Open configuration file %s failed.\n", kConfigFileName);
        return SANE_STATUS_INVAL;
    }
    read_config_lines(file.get());
    log_settings();
    file.reset();
    return LoadNetLib();
}

}  // namespace velmo
