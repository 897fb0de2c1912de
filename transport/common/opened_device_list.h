// The list of devices a transport plug-in has open, newest first. Each node
// owns the open handle (a libusb handle owner or a socket's UniqueFd) and
// holds the device number: deleting the node, or the list, releases it.
#pragma once

#include <new>
#include <utility>

#include "log/debug_log.h"

namespace velmo {

template <typename Handle, typename Number>
class OpenedDeviceList {
  public:
    explicit OpenedDeviceList(const char* log_source) : log_source_(log_source) {}
    ~OpenedDeviceList() {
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
        for (Node* node = head_; node != nullptr; node = node->next) {
            if (node->number == number) return &node->handle;
        }
        return nullptr;
    }

    // Unlinks and frees the node of the device number, releasing its handle;
    // false when none.
    bool delete_opened_list(Number number) {
        __DBG_INFO(log_source_, __LINE__, "Run into delete_opened_list\n");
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

    int count() const { return count_; }

  private:
    struct Node {
        Handle handle;
        Number number;
        Node* next;
    };
    const char* log_source_;
    Node* head_ = nullptr;
    int count_ = 0;
};

}  // namespace velmo
