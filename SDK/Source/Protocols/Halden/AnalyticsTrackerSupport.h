#pragma once
// What the analytics trackers share: the check of the addresses and periods
// that come with each stream from the back end. Main thread.

#include "Core/Logger.h"
#include "Core/String.h"
#include "Periphery/Url.h"

#include <cstdint>

namespace mirel::orb::tracker_private {

// The address when it is an http or https one, else empty. A rejected address
// is logged by kind only: addresses may carry viewer data.
inline tm::CStringA AcceptedAddress(const tm::CStringA& address, const char* tracker, const char* kind) {
    if (address.IsEmpty() || tm::IsHttpAddress(address)) return address;
    TMLOG(tm::LogWarning, tracker, ": the ", kind, " address is not an http or https address; nothing is sent");
    return tm::CStringA();
}

// A period in seconds as timer milliseconds. A period below 1 s would send at
// every main-loop turn: it runs as 1 s, logged for the tracker when one is named.
inline uint32_t PeriodMs(int32_t seconds, const char* tracker) {
    constexpr int32_t kLongest = INT32_MAX / 1000;
    if (seconds < 1) {
        if (tracker) TMLOG(tm::LogWarning, tracker, ": period ", seconds, " s is below 1 s, using 1 s");
        seconds = 1;
    }
    return uint32_t(seconds < kLongest ? seconds : kLongest) * 1000u;
}

}  // namespace mirel::orb::tracker_private
