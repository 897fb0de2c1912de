// The list of devices a transport plug-in has open, newest first. Each node
// owns the open handle (a libusb handle owner or a socket's UniqueFd) and
// holds the device number: deleting the node, or the list, releases it.
//
// Handles of different scanners open, scan and close on threads of their
// own, so every walk and change of the list takes its lock. A handle found
// by lookup is used outside the lock: only the one backend handle that holds
// that scanner reaches it, and the same handle is the one that deletes it.
#pragma once

#include <mutex>
#include <new>
#include <utility>

#include "log/debug_log.h"

namespace velmo {

template <typename Handle, typename Number>
class OpenedDeviceList {
  public:
    explicit OpenedDeviceList(const char* log_source) : log_source_(log_source) {}
    ~OpenedDeviceList() {
        std::lock_guard lock(mutex_);
        while (head_ != nullptr) {
            Node* next = head_->next;
            delete head_;
            head_ = next;
        }
    }
    OpenedDeviceList(const OpenedDeviceList&) = delete;
    OpenedDeviceList& operator=(const OpenedDeviceList&) = delete;

    // Takes the handle over; false when no node could be allocated (logged),
    // and the caller still owns the handle then.
    bool add_opened_list(Handle&& handle, Number number) {
        std::lock_guard lock(mutex_);
        Node* node = new (std::nothrow) Node{std::move(handle), number, head_};
        if (node == nullptr) {
            __DBG_ERR(log_source_, __LINE__, "Allocte memory fail in add_opened_list\n");
            return false;
        }
        head_ = node;
        ++count_;
        __DBG_INFO(log_source_, __LINE__, "%d devices opened\n", count_);
        return true;
    }

    // The handle stored for the device number, or null when it is not open;
    // valid until the node is deleted.
    Handle* lookup_opened_list(Number number) {
        std::lock_guard lock(mutex_);
        for (Node* node = head_; node != nullptr; node = node->next) {
            if (node->number == number) return &node->handle;
        }
        return nullptr;
    }

    // Unlinks and frees the node of the device number, releasing its handle;
    // false when none.
    bool delete_opened_list(Number number) {
        __DBG_INFO(log_source_, __LINE__, "Run into delete_opened_list\n");
        std::lock_guard lock(mutex_);
        for (Node** link = &head_; *link != nullptr; link = &(*link)->next) {
            Node* node = *link;
            if (node->number != number) continue;
            bool was_head = node == head_;
            *link = node->next;
            delete node;
            --count_;
            if (!was_head) __DBG_INFO(log_source_, __LINE__, "%d devices opened\n", count_);
            return true;
        }
        return false;
    }

    int count() const {
        std::lock_guard lock(mutex_);
        return count_;
    }

    // Calls visit(handle) for every open device, under the list's lock: the
    // visit must not call back into the list.
    template <typename Visit>
    void for_each_opened(Visit visit) {
        std::lock_guard lock(mutex_);
        for (Node* node = head_; node != nullptr; node = node->next) visit(node->handle);
    }

  private:
    struct Node {
        Handle handle;
        Number number;
        Node* next;
    };
    const char* log_source_;
    mutable std::mutex mutex_;
    Node* head_ = nullptr;
    int count_ = 0;
};

}  // namespace velmo
