/*
 * Builds scanner hosts as Linux network namespaces and joins them to the backend's namespace with
 * veth pairs. A Host holds its namespace through a descriptor; run() enters it on a short-lived
 * thread and shell() through nsenter, so the calling thread never changes its own network. A
 * socket made inside run() stays in that namespace and can be used from outside it.
 */
#include "tests/net/plugin/net_host.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace velmo::bed {

namespace {

std::string unique_if_name() {
    static std::atomic<int> next{0};
    return "vh" + std::to_string(next++);
}

UniqueFd new_namespace() {
    UniqueFd ns;
    // unshare moves only the calling thread, so a throwaway one takes the new namespace. The open
    // descriptor keeps that namespace alive after the thread ends.
    std::thread([&ns] {
        if (::unshare(CLONE_NEWNET) != 0) return;
        ns = UniqueFd(::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC));
    }).join();
    return ns;
}

}  // namespace

void shell(const std::string& command) {
    int status = std::system(command.c_str());
    // A failure returns from this function only; the caller goes on with its next command.
    ASSERT_EQ(status, 0) << command;
}

Host::Host() : ns_(new_namespace()) {
    if (!ns_.valid()) {
        ADD_FAILURE() << "cannot create a network namespace";
        return;
    }
    shell("ip link set lo up");
}

Host::~Host() {
    // A socket still open in the namespace would keep it, and the veth pair, alive past this Host.
    // Deleting the backend's end removes both and frees the name.
    for (const std::string& name : backend_links_) {
        std::system(("ip link del " + name + " 2>/dev/null").c_str());
    }
}

std::string Host::path() const {
    // Uses this process's pid because the descriptor is close-on-exec: a child command would not
    // find it under its own /proc entry.
    return "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(ns_.get());
}

void Host::run(const std::function<void()>& fn) const {
    std::thread([&] {
        if (::setns(ns_.get(), CLONE_NEWNET) != 0) {
            ADD_FAILURE() << "setns failed";
            return;
        }
        fn();
    }).join();
}

void Host::shell(const std::string& command) const {
    // The command sits in single quotes, so it must contain none.
    bed::shell("nsenter --net=" + path() + " sh -c '" + command + "'");
}

std::string Host::link_to_backend(const std::string& backend_if, const std::string& backend_cidr,
                                  const std::string& host_cidr) {
    // Both ends start in the backend's namespace, so the peer's name must be unique there until it
    // is moved.
    std::string peer = unique_if_name();
    bed::shell("ip link add " + backend_if + " type veth peer name " + peer);
    backend_links_.push_back(backend_if);
    bed::shell("ip link set " + peer + " netns " + path());
    bed::shell("ip addr add " + backend_cidr + " dev " + backend_if + " && ip link set " +
               backend_if + " up");
    shell("ip addr add " + host_cidr + " dev " + peer + " && ip link set " + peer + " up");
    return peer;
}

namespace {

// A socket of the calling thread's host bound to (address, port); invalid
// when the bind fails.
UniqueFd bind_here(int type, const std::string& address, int port) {
    UniqueFd s(::socket(AF_INET, type | SOCK_CLOEXEC, 0));
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr.s_addr = inet_addr(address.c_str());
    if (type == SOCK_STREAM) {
        int on = 1;
        ::setsockopt(s.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    if (::bind(s.get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) return {};
    if (type == SOCK_STREAM && ::listen(s.get(), 64) != 0) return {};
    return s;
}

}  // namespace

UniqueFd bound_socket(const Host& host, int type, const std::string& address, int port) {
    UniqueFd fd;
    host.run([&] { fd = bind_here(type, address, port); });
    EXPECT_TRUE(fd.valid()) << "cannot bind " << address << ":" << port;
    return fd;
}

UniqueFd backend_socket(int type, const std::string& address, int port) {
    UniqueFd fd = bind_here(type, address, port);
    EXPECT_TRUE(fd.valid()) << "cannot bind " << address << ":" << port << " in the backend's host";
    return fd;
}

}  // namespace velmo::bed
