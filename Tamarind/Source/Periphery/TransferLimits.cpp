/*
 * Works out the size and time limits of a network request. The request's kind picks a row of
 * defaults, and single options then override its fields. WithRequestKind stores the kind that
 * GetRequestKind later reads back.
 */
#include "Periphery/TransferLimits.h"

#include <algorithm>

namespace mirel::tm {

namespace {

constexpr int64_t kMiB = int64_t(1) << 20;

// Each far above what a real service sends of its kind; a stall is slower than
// 64 bytes a second for 20 s (a download: 1 KiB a second for 60 s).
constexpr TransferLimits kRows[] = {
    /* Other    */ {16 * kMiB, kMaxHeaderBytes, 7000, 60000, 64, 20000},
    /* BackEnd  */ {64 * kMiB, kMaxHeaderBytes, 7000, 60000, 64, 20000},
    /* Picture  */ {16 * kMiB, kMaxHeaderBytes, 7000, 60000, 64, 20000},
    /* Text     */ {4 * kMiB, kMaxHeaderBytes, 7000, 60000, 64, 20000},
    /* Download */ {1024 * kMiB, kMaxHeaderBytes, 15000, 0, 1024, 60000},
};

}  // namespace

const TransferLimits& GetKindLimits(RequestKind kind) {
    const auto index = size_t(kind);
    // A value outside the table, negative ones included since they turn into huge indexes, gets
    // the row of Other.
    return index < std::size(kRows) ? kRows[index] : kRows[0];
}

RequestKind GetRequestKind(const NetworkOptions& options) {
    const long* kind = options.FindLong(OptRequestKind);
    if (!kind || *kind < 0 || size_t(*kind) >= std::size(kRows)) return RequestKind::Other;
    return RequestKind(*kind);
}

TransferLimits GetTransferLimits(const NetworkOptions& options) {
    TransferLimits limits = GetKindLimits(GetRequestKind(options));
    // A size of zero or less is ignored and keeps the kind's default, unlike the time options
    // below, where a negative value becomes 0.
    if (const long* v = options.FindLong(OptMaxBodySize); v && *v > 0)
        limits.maxBody = std::min<int64_t>(*v, kMaxBodyCeiling);
    if (const long* v = options.FindLong(OptConnectTimeout)) limits.connectTimeoutMs = std::max(*v, 0L);
    if (const long* v = options.FindLong(OptTotalTimeout)) limits.totalTimeoutMs = std::max(*v, 0L);
    if (const long* v = options.FindLong(OptLowSpeedLimit)) limits.lowSpeedLimit = std::max(*v, 0L);
    if (const long* v = options.FindLong(OptLowSpeedTime)) limits.lowSpeedTimeMs = std::max(*v, 0L);
    // A limit without a period to measure it over means nothing, so both end up 0.
    if (limits.lowSpeedTimeMs == 0) limits.lowSpeedLimit = 0;
    return limits;
}

shared_ptr<NetworkOptions> WithRequestKind(const NetworkOptions* options, RequestKind kind) {
    // Works on a clone, so options shared with other requests do not take on this kind.
    shared_ptr<NetworkOptions> copy = options ? options->Clone() : make_shared<NetworkOptions>();
    copy->Set(OptRequestKind, long(kind));
    return copy;
}

}  // namespace mirel::tm
