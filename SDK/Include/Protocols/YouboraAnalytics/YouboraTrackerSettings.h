#pragma once
// orb::YouboraTrackerSettings: what the Youbora analytics tracker takes from
// the application's Youbora settings (the application's settings record
// derives its group "YouboraAnalyticsSettings" from it).

#include "Core/String.h"

#include <cstdint>

namespace mirel::orb {

struct YouboraTrackerSettings {
    // The configuration host: a host name, or an address with its own scheme.
    tm::CStringA InitialHost;
    tm::CStringA PluginVersion;
    // The client configuration that holds the account code.
    tm::CStringA HaldenClientConfigId;
    // Seconds between pings until a data answer names its own; -1: no tracker.
    int32_t PingTimeout = -1;
};

}  // namespace mirel::orb
