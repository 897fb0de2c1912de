// The backend's judgement of a network discovery reply, handed to the
// network plug-in as its matcher.
#pragma once

namespace velmo {

// 1 when the reply (a zero-filled 512-byte buffer holding the datagram)
// carries "NETA", the reply marker at byte 4 and a model of the table from
// byte 15 on; 0 otherwise. Every look stays inside the 512 bytes.
int NetReplyMatch(void* reply);

}  // namespace velmo
