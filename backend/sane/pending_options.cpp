// Temporary stand-ins for the configuration reader, the default-device
// writer and the option table, which are developed separately; this file
// goes away when those land.
#include "backend/device/config_file.h"
#include "backend/device/default_device.h"
#include "backend/device/transport_binding.h"
#include "backend/options/options.h"

namespace velmo {

uint8_t g_n_list = 0;
UsbId g_id_list[kIdListSize] = {};
NetListRecord g_net_iplist[kNetListSize] = {};
uint8_t g_n_netlist = 0;
uint64_t g_rawdata_mem_limit = 31457280;
uint64_t g_image_mem_limit = 20971520;
char g_model_name[513] = {};

int ReadConfigFile() { return LoadNetLib() == 1 ? 0 : 4; }

int WriteDefaultDevice(const char*) { return 4; }

void initOptions(SaneLayerDevice*) {}

int yvCheckSupportSource(SaneLayerDevice*) { return 1; }

SANE_Status GetValue(SaneLayerDevice*, int, void*) { return SANE_STATUS_INVAL; }

SANE_Status SetValue(SaneLayerDevice*, int, void*, SANE_Int*) { return SANE_STATUS_INVAL; }

}  // namespace velmo
