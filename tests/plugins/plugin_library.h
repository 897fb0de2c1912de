// A library of the system loaded for a test the way the backend loads its
// plug-ins (by path, with its own symbols kept local), and its operations
// bound by name. Unloaded when the owner goes.
#pragma once

#include <dlfcn.h>

#include <string>

namespace velmo::test {

class PluginLibrary {
  public:
    explicit PluginLibrary(const std::string& path)
        : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        if (handle_ == nullptr) error_ = dlerror();
    }
    ~PluginLibrary() {
        if (handle_ != nullptr) dlclose(handle_);
    }
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    bool loaded() const { return handle_ != nullptr; }
    // The loader's message when the library could not be loaded.
    const std::string& error() const { return error_; }

    // The exported symbol as T (an operation or a variable's address); null
    // when the library is not loaded or lacks it.
    template <typename T>
    T bind(const char* name) const {
        return handle_ == nullptr ? nullptr : reinterpret_cast<T>(dlsym(handle_, name));
    }
    template <typename T>
    void bind(T& slot, const char* name) const {
        slot = bind<T>(name);
    }

  private:
    void* handle_;
    std::string error_;
};

}  // namespace velmo::test
