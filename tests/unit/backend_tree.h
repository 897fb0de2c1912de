// A private VELMO_ROOT tree for tests that run the backend: the test
// plug-ins chosen per test under the plug-in directory and, when asked for,
// the trace file, so that assertions can read the backend's log.
#pragma once

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace velmo::test {

inline constexpr char kFakeUsb[] = "libfake-usb.so";
inline constexpr char kFakeUsbNoTotalSize[] = "libfake-usb-no-total-size.so";
inline constexpr char kFakeNet[] = "libfake-net.so";
inline constexpr char kFakeNetNoStatus[] = "libfake-net-no-status.so";

// The SANE configuration directory of the test process, holding an empty
// velmo.conf. libsane fixes its search path at its first use, so the
// directory is made once and kept for the whole process.
inline const std::filesystem::path& config_dir() {
    static const std::filesystem::path dir = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "velmo-conf-XXXXXX").string();
        std::filesystem::path made = mkdtemp(pattern.data());
        std::ofstream(made / "velmo.conf") << "# test configuration\n";
        setenv("SANE_CONFIG_DIR", made.c_str(), 1);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(config_dir(), ignored);
        });
        return made;
    }();
    return dir;
}

class BackendTree {
  public:
    BackendTree() {
        config_dir();
        std::string pattern =
            (std::filesystem::temp_directory_path() / "velmo-root-XXXXXX").string();
        root_ = mkdtemp(pattern.data());
        std::filesystem::create_directories(plugin_dir());
        std::filesystem::create_directories(root_ / "tmp");
        setenv("VELMO_ROOT", root_.c_str(), 1);
    }
    ~BackendTree() {
        unsetenv("VELMO_ROOT");
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    BackendTree(const BackendTree&) = delete;
    BackendTree& operator=(const BackendTree&) = delete;

    // Installs a test plug-in (null: none) as the USB or network plug-in.
    void install(const char* usb_plugin, const char* net_plugin) const {
        place(usb_plugin, "libtrvusb-ulmar.so");
        place(net_plugin, "libtrvnet-ulmar.so");
    }

    // Installs the real plug-ins of the build.
    void install_built_plugins() const {
        for (const char* name : {"libtrvusb-ulmar.so", "libtrvnet-ulmar.so"}) {
            std::filesystem::copy_file(
                std::filesystem::path(VELMO_STAGE_DIR "/usr/lib/orvane_yv") / name,
                plugin_dir() / name, std::filesystem::copy_options::overwrite_existing);
        }
    }

    void create_trace() const { std::ofstream(trace_path()) << "old contents\n"; }
    std::filesystem::path trace_path() const { return root_ / "tmp/sane_trace"; }
    std::string trace() const {
        std::ifstream in(trace_path());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    const std::filesystem::path& root() const { return root_; }

    // Whether the process still has the installed plug-in loaded.
    bool loaded(const char* installed_name) const {
        std::string path = (plugin_dir() / installed_name).string();
        void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
        if (handle != nullptr) dlclose(handle);
        return handle != nullptr;
    }

  private:
    std::filesystem::path plugin_dir() const { return root_ / "usr/lib/orvane_yv"; }
    void place(const char* plugin, const char* as) const {
        std::filesystem::remove(plugin_dir() / as);
        if (plugin != nullptr) {
            std::filesystem::copy_file(std::filesystem::path(VELMO_FAKE_PLUGIN_DIR) / plugin,
                                       plugin_dir() / as);
        }
    }
    std::filesystem::path root_;
};

// The number of times text occurs in log.
inline int occurrences(const std::string& log, const std::string& text) {
    int count = 0;
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
        ++count;
    }
    return count;
}

}  // namespace velmo::test
