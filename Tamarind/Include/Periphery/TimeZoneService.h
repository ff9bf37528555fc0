#pragma once
// tm::TimeZoneService: the platform's time-zone service, as its callers use it.
// The program installs none (the application answers its key with null); a
// platform that has one implements this interface:
//
//     if (auto* zones = tm::FindService<tm::TimeZoneService>(services))
//         offset = zones->GetCurrentOffset();
//
// Main thread only; every callback comes on the main thread.
//
// Without a service the system's own zone still has a name: SystemTimeZone.

#include "Core/Function.h"
#include "Core/Functor.h"
#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Core/UtcTime.h"

#include <cstdint>
#include <vector>

namespace mirel::tm {

// One zone the platform offers.
struct TimeZoneInfo {
    CStringA id;
    CString displayName;
    CString offsetText;  // such as a "GMT+03:00" text
    int32_t value = 0;
};

class TimeZones : public Referenced {
public:
    std::vector<TimeZoneInfo> zones;
};
TM_TYPE_NAME("class tm::TimeZones", TimeZones)

class TimeZoneService : public Referenced {
public:
    // Starts fetching the zones; `done` is called once with the list. Dropping
    // the returned handle before that means the caller no longer waits.
    virtual shared_ptr<Referenced> GetTimeZones(Function<void, shared_ptr<TimeZones>> done) = 0;
    // Starts switching the device to the zone; `done` is called once the switch
    // succeeded. Null when nothing was started.
    virtual shared_ptr<Referenced> SelectZone(const CStringA& zoneId, Functor done) = 0;
    // The current zone's offset, in the platform's unit.
    virtual int32_t GetCurrentOffset() = 0;
    // Calls `changed` after every change of the current zone while the returned
    // handle is held.
    virtual shared_ptr<Referenced> SubscribeZoneChanges(Functor changed) = 0;
};
TM_TYPE_NAME("class tm::TimeZoneService", TimeZoneService)

// The zone id that the process's settings name: the TZ variable (without a
// leading ':', and below "zoneinfo/" when it is a file path; "UTC" when it is
// set but empty, as the C library reads it), else the first
// line of the system's zone file (/etc/timezone), else the zone file that
// /etc/localtime links to, below "zoneinfo/"; empty when none names one.
// `tz` may be null (TZ unset). Texts longer than 64 bytes or holding control
// characters name nothing.
CStringA TimeZoneIdFrom(const char* tz, const TDesC8& zoneFile, const TDesC8& localtimeLink);

// The zone the C library uses for local time, at `at`: id as above (read from
// the environment and /etc), display name the id with '_' as spaces (the
// zone's abbreviation when there is no id), offset text "GMT+01:00" and value
// the offset in minutes east of UTC.
TimeZoneInfo SystemTimeZone(const UtcTime& at);

}  // namespace mirel::tm
