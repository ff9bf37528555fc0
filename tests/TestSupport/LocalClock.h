#pragma once
// Pinned local time for tests: the time zone (TZ), the interface language and
// the wall clock. Moved together with a VirtualTime, timers and "now" agree.
// Time moves only through Move; nothing sleeps.
//
//     LocalClock clock(1704490809, "XST-05:30");   // 2024-01-06 03:10:09 local
//     VirtualTime time;
//     clock.Move(90000);                           // the wall clock 90 s on
//     time.Advance(90000);                         // the tick too; due timers fire
//
// One at a time; TZ, the wall clock and the language are restored when it goes.

#include "Core/Time.h"

#include <cstdint>
#include <stdlib.h>
#include <string>
#include <time.h>

namespace mirel {

class LocalClock {
public:
    explicit LocalClock(int64_t unixSeconds, const char* zone = "UTC", const char* language = "en") {
        const char* previous = ::getenv("TZ");
        m_HadZone = previous != nullptr;
        if (previous) m_PreviousZone = previous;
        s_Base = unixSeconds;
        s_PassedMs = 0;
        tm::SetWallClock(&Now);
        SetZone(zone);
        tm::CurrentLanguageCode = language;
    }
    ~LocalClock() {
        tm::CurrentLanguageCode = "";
        tm::SetWallClock(nullptr);
        if (m_HadZone)
            ::setenv("TZ", m_PreviousZone.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    LocalClock(const LocalClock&) = delete;
    LocalClock& operator=(const LocalClock&) = delete;

    // A POSIX zone such as "UTC" or "XST-05:30" (five and a half hours east).
    static void SetZone(const char* zone) {
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // The wall clock's seconds.
    static int64_t Now() { return s_Base + int64_t(s_PassedMs / 1000); }

    // Moves the wall clock by `ms` (whole seconds show when they are complete).
    static void Move(uint32_t ms) { s_PassedMs += ms; }

private:
    static inline int64_t s_Base = 0;
    static inline uint64_t s_PassedMs = 0;
    bool m_HadZone = false;
    std::string m_PreviousZone;
};

}  // namespace mirel
