#include "backend/device/net_reply_match.h"

#include <cstdint>
#include <cstring>
#include <ctime>
#include <string_view>

#include "backend/core/log_source.h"
#include "log/debug_log.h"
#include "transport/common/model_table.h"
#include "transport/common/peer_text.h"
#include "transport/common/scanner_info.h"

namespace velmo {
namespace {

constexpr const char* kLogSource = log_source::kSanei;

// A discovery reply arrives in a zero-filled buffer of this size.
constexpr std::size_t kReplyBufferSize = 512;
constexpr std::size_t kReplyModelOffset = 15;

std::string_view bounded_text(const char* start, std::size_t limit) {
    return {start, strnlen(start, limit)};
}

}  // namespace

// The reply is text only up to its first NUL; a datagram that fills the
// whole buffer has none, so every look at it stays inside the buffer.
int NetReplyMatch(void* reply) {
    if (reply == nullptr) return 0;
    const char* bytes = static_cast<const char*>(reply);
    std::string_view text = bounded_text(bytes, kReplyBufferSize);
    std::string_view model_text =
        bounded_text(bytes + kReplyModelOffset, kReplyBufferSize - kReplyModelOffset);
    if (!find_model(model_text) || text.find("NETA") == std::string_view::npos ||
        static_cast<uint8_t>(bytes[info_offset::kMarker]) != kReplyMarker) {
        return 0;
    }
    DBG_INFO("recv from scanner Net ID=%s, Model=%s, timenow=%ld,ADFModels=%s\n",
             traced_peer_text(text).c_str(), traced_peer_text(model_text).c_str(),
             static_cast<long>(std::time(nullptr)), first_model_of(ModelGroup::Adf));
    return 1;
}

}  // namespace velmo
