// The operations both transport plug-ins export under these plain names, and
// the pointer types the backend binds them to.
//
// Conventions for every operation below:
// - Device number: USB, the bus-local address (the USB plug-in keys its
//   tables by the low 8 bits); network, the IPv4 address in network byte
//   order.
// - Results are small integers: 0 success, 1 "already open" / "not open",
//   -1 failure, byte counts for transfers. No operation throws, aborts or
//   exits; every failure is also written to the plug-in's own debug log.
// - Buffers: the caller owns every buffer it passes and keeps it valid for
//   the call; the plug-in keeps no pointer to one after returning. A
//   matcher's argument is the plug-in's buffer, valid for that call only.
// - Threads: the backend calls them from the front end's thread, and
//   during a scan also from its read thread (Read, the time-out setters,
//   and Write for the finish or cancel command). On one device the one
//   overlap allowed is a Write on one thread while another waits in Read:
//   they use separate endpoints (USB) or the two directions of one socket
//   (network). Calls on different devices may overlap when the backend
//   uses the per-device operations below; the opened-device list is locked
//   for that.
// - Time-out selectors (milliseconds, process-wide per plug-in): 0 first
//   read, 1 read, 2 write, 3 drain. USB defaults 40000/5000/5000/1000,
//   network 5000 each. The network plug-in works in whole seconds (the
//   fraction dropped) except for read limits below one second. A device
//   given a time-out of its own with set_device_timeout follows its own
//   table from then on (for the life of the library), seeded with these
//   defaults; the process-wide setters no longer reach it.
// - yv_dbg_start (log/debug_log.h) is exported by both as well: any thread;
//   it returns once no entry of the plug-in uses a stream it replaced.
// - State: the opened-device list, the time-outs, endpoints and port are
//   process-global and live as long as the library; the USB line reader is
//   each open device's own.
#pragma once

#include <cstdint>
#include <cstdio>

#include "log/debug_log.h"

extern "C" {

// Judges one received record (on the network a zero-filled 512-byte buffer
// holding a discovery answer); exactly 1 accepts it. Called on the thread
// of the enumeration, with a buffer valid only during the call.
typedef int (*Matcher)(void* record);

// Finds scanners and fills ids[i] and names[i] (the caller's 64-byte
// buffers, zero-filled by the caller; at most 63 characters and a NUL) for
// i below the result, 0 to max. Front end's thread; no device need be open.
// USB: the family's vendor/product pair on every bus; each device is opened
// briefly for its serial number (kept for Open_device) and its model (a
// printer-class request of at most 3000 ms). The matcher is not called; a
// null ids gives 0, null names leaves the names alone. Network: a broadcast
// request per IPv4 interface other than "lo" (from the port, or from a port
// of its own while another program holds it, as for the status request),
// then answers for 900 ms after the request and after each datagram, 3000
// ms per interface at the most; a sender counts when the matcher
// returns 1, it is on the interface's subnet and was not found before. Null
// ids or names give 0. Neither plug-in uses the time-out selectors here;
// failures give the count found so far.
VELMO_EXPORT int Find_available_devices(int32_t* ids, char** names, Matcher matcher,
                                        int max) noexcept;

// Opens the device: 0 opened, 1 already open ("Reopen device"), -1 failure.
// Front end's thread. USB: claims interface `argument` of the family device
// whose serial number enumeration recorded for the address (a device not
// enumerated since it appeared is not found); the list lookup reads string
// descriptors within libusb's default limit; the raw dump starts afresh.
// Network: `argument` is ignored;
// a TCP connection to the port within 5 s (not a selector).
VELMO_EXPORT int Open_device(int32_t device_number, int argument) noexcept;

// Discards pending input (as clear_unread_data) and closes the device: 0
// closed, 1 not open ("Device not open"). Front end's thread. USB: also
// clears both endpoints' halts, releases interface `argument`, drops the
// line reader's chunk and page size, and closes the raw dump (even when
// the device was not open). Network: `argument` is ignored.
VELMO_EXPORT int Close_device(int32_t device_number, int argument) noexcept;

// Reads into buffer (length bytes of room). Read thread for image lines;
// front end's thread for status replies and the stale-data clear. A device
// that is not open gives -1 at once.
// USB, length 16 or less: one bulk IN transfer with a fixed 15000 ms limit
// (selectors ignored); the bytes that came (fewer than asked, even 0), or -1.
// USB, length above 16: one image line through the device's line reader.
// A bulk transfer fetches 64 lines (or all the page's rest when 65 to 127
// lines remain, by USB_SetDataTotalSize) into the device's chunk; the
// following calls copy a line from it without touching the device. The
// transfer is bounded by selector 0 when it is above selector 1 (and
// selector 0 is then lowered to selector 1), else by selector 1. The
// result is length, or -1 (time-out, transfer or allocation failure, or a
// chunk that ended short of a line; the next call fetches afresh). A null
// buffer fetches and drops.
// Network: waits until all length bytes arrived, within one budget for the
// whole call: selector 1 as it is when below one second, else the whole
// seconds of the longer of selectors 0 and 1; selector 0 is set to selector
// 1 by every Read. The result is length (0 for length 0 or less), or -1 on
// time-out, error or a closed connection; bytes taken before a failure are
// in the buffer but not counted.
VELMO_EXPORT int Read(int32_t device_number, unsigned char* buffer, int length) noexcept;

// Sends length bytes. Front end's thread, or the read thread for the
// finish and cancel commands, also while another thread waits in Read.
// -1 when the device is not open. USB: bulk OUT transfers, each bounded by
// selector 2, until all is sent or a transfer fails or moves nothing; the
// bytes sent (0 for a null buffer). Network: one budget for the call, the
// whole seconds of selector 2 (below one second the socket must take data
// at once); the bytes sent, the failing send's result when nothing went
// out, and -1 when the budget ran out, also after part of the data went.
VELMO_EXPORT int Write(int32_t device_number, unsigned char* buffer, int length) noexcept;

// USB: selector 1 sets the bulk IN endpoint, 0 the bulk OUT one (only the
// low 8 bits are used; both unset at load); another selector is logged and
// ignored. Network: the port of every socket (the selector is ignored).
// Called once after binding; never blocks.
VELMO_EXPORT void set_endpoint(int selector, int value) noexcept;

// Stores a time-out: 1 stored, 0 for a selector outside 0..3 (nothing
// changes). Any thread; never blocks. A value read back with get_timeout is
// accepted unchanged.
VELMO_EXPORT int set_timeout(int selector, uint64_t ms) noexcept;
// The stored milliseconds; a selector outside 0..3 gives 0 (USB) or
// 4294967295 (network). Any thread; never blocks.
VELMO_EXPORT uint64_t get_timeout(int selector) noexcept;

// Asks the scanner for its 80-byte ScannerInfo into record (the caller's,
// zero-filled; fields not received keep their zeros). Front end's thread;
// works on a device that is not open. Not bounded by the selectors.
// USB: an unopened device is opened for the exchange (-1 when it cannot be);
// a null record gives 1; otherwise a vendor request (0x70) and up to 10
// answer polls (0x71) 500 ms apart until the answer echoes the request's
// tick count, each transfer within 5000 ms; 0 whether or not an answer came.
// Network: a request from a UDP socket on the port (or, while another
// program holds the port for longer than one exchange, from a port of its
// own), then up to 30 waits of 100 ms for an answer from the asked address
// and port with the reply marker and the request's tick count echoed (see
// set_unechoed_scanners), which is copied and its model name
// canonicalised; other datagrams are dropped and counted in the log. 0 on
// such an answer and when nothing arrived, -1 on a socket failure or a
// null record.
VELMO_EXPORT int GetStatusFromSpecialPort(int32_t device_number, unsigned char* record) noexcept;

// Discards input still pending from an open device; nothing for one that is
// not open. Front end's thread. The whole drain takes at most selector 3
// (network: in whole seconds, below one second in milliseconds), however
// long the scanner keeps sending. USB: 512-byte bulk reads until one fails
// or brings nothing. Network: receives until the connection is silent or
// closed.
VELMO_EXPORT void clear_unread_data(int32_t device_number) noexcept;

// Milliseconds of the monotonic clock. Any thread.
VELMO_EXPORT int64_t GetTickCount() noexcept;

// USB plug-in only: the byte count of the coming page, for the line
// reader's last chunk; also restarts the count of bytes read. Front end's
// thread, when the parameter block is sent. It reaches the line reader of
// every open device.
VELMO_EXPORT void USB_SetDataTotalSize(int64_t total) noexcept;

// Optional per-device operations, which both plug-ins of this tree export.
// The backend binds them by name where they exist and uses them only when
// both plug-ins have them; with them two scanners of one plug-in can scan
// at once. Any thread; never block.
// set_timeout and get_timeout for one device's own table (see the selectors
// above), with the same results.
VELMO_EXPORT int set_device_timeout(int32_t device_number, int selector, uint64_t ms) noexcept;
VELMO_EXPORT uint64_t get_device_timeout(int32_t device_number, int selector) noexcept;
// USB plug-in only: USB_SetDataTotalSize for one open device alone;
// nothing for a device that is not open.
VELMO_EXPORT void USB_SetDeviceDataTotalSize(int32_t device_number, int64_t total) noexcept;

// Network plug-in only, optional: Close_device for a connection on which
// the scanner owes nothing more (its page arrived whole and was finished).
// The drain ends once the connection stayed silent for silence_ms; a byte
// (or a hang-up) within that window makes it the whole drain of
// Close_device after all, within the same selector-3 budget counted from
// the drain's start. 0 closed after a silent window, 2 closed after the
// whole drain (also for a window of 0 or of selector 3 or more), 1 not
// open. Front end's thread.
VELMO_EXPORT int Close_device_after_silence(int32_t device_number, uint64_t silence_ms) noexcept;

// Network plug-in only: sends the 8-byte probe three times to address and
// hands one answer (in a zero-filled buffer) to the matcher, waiting up to
// 5 s: 1 accepted, 0 no or rejected answer, -1 socket failure. The backend
// binds it but never calls it.
VELMO_EXPORT int TryConnetToip(uint32_t address, Matcher matcher) noexcept;

// Network plug-in only: the scanners (device numbers) whose status answers
// are taken without the request's tick count echoed at bytes 8..11, for
// scanners that do not echo it; replaces the list of an earlier call (a
// count of 0 or a null list empties it; 16 are kept at most). Front end's
// thread, after binding; never blocks.
VELMO_EXPORT void set_unechoed_scanners(const int32_t* device_numbers, int count) noexcept;

}  // extern "C"

namespace velmo {

using FindAvailableDevicesOp = decltype(&Find_available_devices);
using OpenDeviceOp = decltype(&Open_device);
using CloseDeviceOp = decltype(&Close_device);
using ReadOp = decltype(&Read);
using WriteOp = decltype(&Write);
using SetEndpointOp = decltype(&set_endpoint);
using SetTimeoutOp = decltype(&set_timeout);
using GetTimeoutOp = decltype(&get_timeout);
using DbgStartOp = decltype(&yv_dbg_start);
using GetStatusFromSpecialPortOp = decltype(&GetStatusFromSpecialPort);
using UsbSetDataTotalSizeOp = decltype(&USB_SetDataTotalSize);
using TryConnetToipOp = decltype(&TryConnetToip);
using SetUnechoedScannersOp = decltype(&set_unechoed_scanners);
using SetDeviceTimeoutOp = decltype(&set_device_timeout);
using GetDeviceTimeoutOp = decltype(&get_device_timeout);
using UsbSetDeviceDataTotalSizeOp = decltype(&USB_SetDeviceDataTotalSize);
using CloseDeviceAfterSilenceOp = decltype(&Close_device_after_silence);

}  // namespace velmo
