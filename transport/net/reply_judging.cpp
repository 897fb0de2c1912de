/*
 * Decides whether a received datagram counts as an answer, working only on the bytes and addresses
 * passed in. Both judges return at the first check that fails, so the verdict names the earliest
 * reason. The discovery path ends with a model lookup; the status path writes the caller's record
 * only after its last check, then normalises the name in it.
 */
#include "transport/net/reply_judging.h"

#include <algorithm>
#include <cstring>

#include "transport/common/byte_order.h"
#include "transport/common/scanner_info.h"

namespace velmo::net {

std::string_view Datagram::text_from(std::size_t offset) const {
    if (offset >= bytes.size()) return {};
    const char* text = c_str() + offset;
    return {text, strnlen(text, bytes.size() - offset)};
}

DiscoveryJudgement judge_discovery_reply(Datagram& datagram, uint32_t sender, Subnet subnet,
                                         Matcher matcher, std::span<const int32_t> found) {
    DiscoveryJudgement judgement;
    if (matcher == nullptr || matcher(datagram.bytes.data()) != 1) return judgement;
    // XOR leaves the bits that differ and the mask keeps the network part: under a 24-bit mask,
    // hosts 7 and 200 of one network give 0.
    if (((sender ^ subnet.address) & subnet.netmask) != 0) {
        judgement.verdict = DiscoveryVerdict::OffSubnet;
        return judgement;
    }
    if (std::find(found.begin(), found.end(), static_cast<int32_t>(sender)) != found.end()) {
        judgement.verdict = DiscoveryVerdict::AlreadyFound;
        return judgement;
    }
    judgement.verdict = DiscoveryVerdict::Accepted;
    judgement.model = find_model(datagram.text_from(info_offset::kModelLength));
    return judgement;
}

StatusVerdict judge_status_reply(const Datagram& datagram, Sender sender,
                                 const StatusRequest& request, uint8_t* record) {
    if (datagram.length == 0) return StatusVerdict::Empty;
    if (sender.address != request.address || sender.port != request.port)
        return StatusVerdict::OtherSender;
    if (datagram.bytes[info_offset::kMarker] != kReplyMarker) return StatusVerdict::NotAnAnswer;
    // A short datagram reads as zeros past its end, as it was received.
    if (request.check_echo && get_le32(&datagram.bytes[info_offset::kTickEcho]) != request.tick)
        return StatusVerdict::OtherRequest;
    std::memcpy(record, datagram.bytes.data(), kScannerInfoSize);
    canonicalise_model_name(record);
    return StatusVerdict::Accepted;
}

void canonicalise_model_name(uint8_t* record) {
    char* name = reinterpret_cast<char*>(record + info_offset::kModelName);
    constexpr std::size_t kField = info_offset::kModelNameSize;
    std::size_t length = strnlen(name, kField);
    if (ModelMatch model = find_model({name, length})) {
        length = std::strlen(model.name);
        // The extra byte copies the terminator, so every table name must be shorter than the
        // field.
        std::memcpy(name, model.name, length + 1);
    } else if (length == kField) {
        // No terminator within 64 bytes: the last one is overwritten, leaving 63 characters.
        length = kField - 1;
        name[length] = '\0';
    }
    record[info_offset::kModelLength] = static_cast<uint8_t>(length);
}

}  // namespace velmo::net
