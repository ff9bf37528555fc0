#pragma once
// orb::IAnalyticsSender: the plug-in through which skin scripts report tagged
// analytics events; the analytics services receive it weakly through
// orb::IAnalyticsService::AddSender. Its data-source name is empty, so the
// application asks it with every action name; it answers the names
// "AnalyticsTagEvent:<event>[:key=value]..." with a functor:
//
//     tm::Functor tag = sender->GetFunctor("AnalyticsTagEvent:play:channel=7");
//     tag();  // TagEvent("play", {{"channel", "7"}})
//
// Main thread only.

#include "Core/Functor.h"
#include "Core/String.h"
#include "Engine/App/Plugin.h"

#include <map>

namespace mirel::orb {

struct AnalyticsUserInfo;

class IAnalyticsSender : public tm::ITmPlugin {
public:
    // Tag parameters by key, keys in byte-wise order; one value per key.
    using TagParameters = std::map<tm::CStringA, tm::CStringA>;

    ~IAnalyticsSender() override;

    // "AnalyticsSender".
    tm::TDesC8 GetName() override;
    void* GetService(const tm::TypeDesc* type) override;

    // A functor that calls TagEvent with the event and parameters the name
    // carries; none unless the name's head is exactly "AnalyticsTagEvent".
    // The functor holds this sender by plain pointer: the sender outlives the
    // plug-in list's functors.
    tm::Functor GetFunctor(const tm::TDesC8& name) override;

    // Reports a tagged event. Does nothing here.
    virtual void TagEvent(const tm::CStringA& event, const TagParameters& parameters) const;
    // The current user profile changed. Does nothing here.
    virtual void SetProfile(const AnalyticsUserInfo& info);
    // A screen was shown. Does nothing here.
    virtual void TagScreen(const tm::CStringA& screen);
    // A named event with its values. Does nothing here.
    virtual void SendEvent(const tm::CStringA& name, const TagParameters& values);
};

}  // namespace mirel::orb
