// Hosts for the network bed: network namespaces of their own, created by the
// test and held only by open descriptors, so they vanish with the process.
// The test process itself runs in a fresh namespace: the backend's host.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "transport/common/unique_fd.h"

namespace velmo::bed {

using velmo::UniqueFd;

// Runs a shell command (iproute2) and fails the test when it fails.
void shell(const std::string& command);

class Host {
  public:
    Host();  // a new namespace with only "lo", brought up
    // Deletes the host's links at once: the kernel tears a namespace down
    // later, and the next test may want the same interface names.
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Runs fn on a thread that lives inside this host; sockets it creates
    // stay in the host.
    void run(const std::function<void()>& fn) const;

    // Runs a shell command inside the host.
    void shell(const std::string& command) const;

    // Connects this host to the backend's host by a veth pair:
    // backend_cidr on the backend's end (named backend_if), host_cidr on ours.
    // Returns the name of the host's end.
    std::string link_to_backend(const std::string& backend_if, const std::string& backend_cidr,
                                const std::string& host_cidr);

  private:
    std::string path() const;
    UniqueFd ns_;
    std::vector<std::string> backend_links_;
};

// A socket of the given type bound to (address, port) inside host; address in
// dotted text, "0.0.0.0" for any.
UniqueFd bound_socket(const Host& host, int type, const std::string& address, int port);

// The same in the backend's own host (the test process's namespace): for a
// socket that holds a port the plug-in wants.
UniqueFd backend_socket(int type, const std::string& address, int port);

}  // namespace velmo::bed
