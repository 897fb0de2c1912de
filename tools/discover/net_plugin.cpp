/*
 * Loads the network plug-in and looks up by name the functions that the tool calls through
 * NetPluginOps. load() hands the library handle to a NetPlugin before the first lookup, so a
 * failed lookup closes the library again through the destructor. Pointers taken from ops() are
 * valid only while that object lives.
 */
#include "tools/discover/net_plugin.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstring>

#include "transport/common/system_library.h"
#include "transport/common/system_path.h"

namespace velmo::discover {

namespace {

template <typename Op>
bool bind(void* library, const char* name, Op* op, std::string* error) {
    *op = reinterpret_cast<Op>(dlsym(library, name));
    if (*op == nullptr) *error = std::string("the network plug-in has no ") + name;
    return *op != nullptr;
}

}  // namespace

std::unique_ptr<NetPlugin> NetPlugin::load(std::string* error) {
    std::string path = system_path(VELMO_PLUGIN_DIR "/libtrvnet-ulmar.so");
    std::string refusal;
    // RTLD_NOW makes an unresolved function fail here instead of in a later call; RTLD_LOCAL keeps
    // general names such as Read and Write from serving libraries loaded later.
    void* library = load_system_library(VELMO_PLUGIN_DIR "/libtrvnet-ulmar.so",
                                        RTLD_NOW | RTLD_LOCAL, &refusal);
    if (library == nullptr) {
        const char* why = refusal.empty() ? dlerror() : refusal.c_str();
        *error = "cannot load " + path + ": " + (why != nullptr ? why : std::strerror(errno));
        return nullptr;
    }
    std::unique_ptr<NetPlugin> plugin(new NetPlugin(library));
    NetPluginOps& ops = plugin->ops_;
    // The chain stops at the first missing name, so that is the one the error reports.
    if (!bind(library, "Find_available_devices", &ops.find_available_devices, error) ||
        !bind(library, "GetStatusFromSpecialPort", &ops.get_status_from_special_port, error) ||
        !bind(library, "Open_device", &ops.open_device, error) ||
        !bind(library, "Close_device", &ops.close_device, error) ||
        !bind(library, "Read", &ops.read, error) || !bind(library, "Write", &ops.write, error) ||
        !bind(library, "set_timeout", &ops.set_timeout, error)) {
        return nullptr;
    }
    return plugin;
}

NetPlugin::~NetPlugin() {
    dlclose(library_);
}

}  // namespace velmo::discover
