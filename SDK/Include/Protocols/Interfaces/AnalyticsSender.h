#pragma once
// orb::IAnalyticsSender: the plug-in through which skin scripts report tagged
// analytics events; the analytics services receive it weakly through
// orb::IAnalyticsService::AddSender. Main thread only.

#include "Engine/Plugin.h"

namespace mirel::orb {

class IAnalyticsSender : public tm::ITmPlugin {};

}  // namespace mirel::orb
