#pragma once
// What bounds one transfer: its largest answer body, its time-outs and its
// low-speed rule, by the kind of answer the request waits for. An option set
// names its kind (option 30); every limit the set gives itself (options 20,
// 21, 27, 28 and 29) wins over the kind's row:
//
//     options->Set(tm::OptRequestKind, long(tm::RequestKind::Picture));
//     const tm::TransferLimits limits = tm::GetTransferLimits(*options);  // 16 MiB, 7 s, 60 s, 64 B/s for 20 s

#include "Core/Referenced.h"
#include "Periphery/NetworkRequest.h"

#include <algorithm>
#include <cstdint>

namespace mirel::tm {

// The kinds of answers, each with its row of limits (GetKindLimits).
enum class RequestKind : int32_t {
    Other = 0,     // a set that names no kind
    BackEnd = 1,   // the operator's back end: what sign-in, the channels and the guide wait for
    Picture = 2,   // logos, posters, previews, thumbnails
    Text = 3,      // live strings, ad documents, update checks, analytics answers
    Download = 4,  // bodies written to disk or dropped (update packages, speed-test files)
    Ping = 5,      // tracking, error and report calls whose answers are dropped
};

struct TransferLimits {
    int64_t maxBody = 0;        // bytes: a longer announced length is refused, a longer body ended
    int64_t maxHeader = 0;      // bytes of all response header lines of one transfer
    long connectTimeoutMs = 0;  // 0: the library's own
    long totalTimeoutMs = 0;    // 0: none
    long lowSpeedLimit = 0;     // bytes per second; 0: no low-speed rule
    long lowSpeedTimeMs = 0;    // how long a transfer may stay below the limit
};

// Transfers that run at once. Back-end requests may take any free slot; texts
// have kTextTransferSlots of their own, then take the shared ones; every other
// kind shares kSharedTransferSlots, of which pings take kPingTransferSlots at
// most. The back end thus keeps kTransferSlots - kSharedTransferSlots -
// kTextTransferSlots slots no other request reaches, and texts keep theirs
// whatever the pictures do. Within each group of slots a server (scheme, host
// and port) holds ServerShare of them, so one slow server leaves every group
// room for the others; the back end's requests are not bounded so.
inline constexpr int kTransferSlots = 12;
inline constexpr int kSharedTransferSlots = 6;
inline constexpr int kTextTransferSlots = 2;
inline constexpr int kPingTransferSlots = 2;
// The most slots of a group of `slots` one server holds: half, at least one.
constexpr int ServerShare(int slots) { return std::max(1, slots / 2); }

// Pings that wait for a slot: a dead or slow tracker, whose pings go one at a
// time, must not build a queue that outlasts the break it tracks. A ping that
// finds kMaxWaitingPingsPerServer of its server's waiting, or that waited
// kMaxPingWaitMs, is dropped unsent and fails with kPingDroppedErrorCode; one
// warning says so for each burst of drops from a server (until none of its
// pings waits). The count lets one tracking event of a healthy server (the ad
// loader keeps 50 addresses an event) wait whole.
inline constexpr int kMaxWaitingPingsPerServer = 64;
inline constexpr uint32_t kMaxPingWaitMs = 60000;
// libcurl's CURLE_OPERATION_TIMEDOUT, negated: its server did not take it in time.
inline constexpr int32_t kPingDroppedErrorCode = -28;

// The slot a transfer holds.
enum class TransferSlot : uint8_t {
    None,    // none is free for it: it waits
    Any,     // a back-end request's
    Text,    // one of the texts' own
    Shared,  // one of the shared
};

// The sizes of the groups of slots.
struct SlotLimits {
    int shared = kSharedTransferSlots;
    int texts = kTextTransferSlots;
    int pings = kPingTransferSlots;  // of the shared
};

// The slots running transfers hold, all of them or one server's.
struct SlotCount {
    int shared = 0;  // pings included
    int texts = 0;   // of the texts' own
    int pings = 0;

    void Hold(TransferSlot slot, RequestKind kind);
};

// The slot a request of `kind` takes while `all` are held, `server` of them
// by the request's own server: a text its own group first, then a shared one.
TransferSlot ChooseSlot(RequestKind kind, const SlotLimits& limits, const SlotCount& all, const SlotCount& server);

// Response header lines of one transfer, all together.
inline constexpr int64_t kMaxHeaderBytes = int64_t(256) << 10;
// No option raises a body past this: sizes and counters stay signed 32-bit.
inline constexpr int64_t kMaxBodyCeiling = 0x7fffffff;

// The error code of an answer or header past its largest size (libcurl's
// CURLE_FILESIZE_EXCEEDED, negated): the same answer would come again.
inline constexpr int32_t kTooLargeErrorCode = -63;

// The kind's row; an unknown kind gets the row of Other.
const TransferLimits& GetKindLimits(RequestKind kind);
// The kind option 30 names; Other when it names none or an unknown one.
RequestKind GetRequestKind(const NetworkOptions& options);
// The kind's row with the set's own limits over it: option 27 when above 0
// (at most kMaxBodyCeiling), 21, 20, 28 and 29 when present (0 switches the
// rule or time-out off).
TransferLimits GetTransferLimits(const NetworkOptions& options);
// Back-end requests may take any free slot.
inline bool TakesAnySlot(RequestKind kind) { return kind == RequestKind::BackEnd; }
// Only the back end's requests read and write the manager's cookie jar.
inline bool UsesCookieJar(RequestKind kind) { return kind == RequestKind::BackEnd; }
// The cookie jar's largest size in bytes: a jar file past it is not read, and
// cookies that take the jar past it are dropped.
inline constexpr int64_t kMaxCookieJarBytes = int64_t(64) << 10;

// A copy of `options` (a new set when null) that names the kind.
shared_ptr<NetworkOptions> WithRequestKind(const NetworkOptions* options, RequestKind kind);
// A copy of `options` marked as a ping and without the set's own total
// time-out: a ping ends by its kind's short one, not by a default set's 60 s.
shared_ptr<NetworkOptions> AsPing(const NetworkOptions* options);

}  // namespace mirel::tm
