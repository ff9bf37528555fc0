#pragma once
// A scripted orb::IEpgV2AsyncProvider for tests: records every call and keeps
// its listener and error function until the test answers it.
//
//     tm::shared_ptr<ScriptedEpgProvider> provider(new ScriptedEpgProvider());
//     ... service->GetCastsByTime("ch1", begin, end)->Request(listener);
//     provider->Answer(0, {cast1, cast2});  // or provider->Fail(0, reason)
//
// A call's handle is a counted token; Cancelled(i) tells whether the caller
// released it. Main thread only.

#include "Core/Referenced.h"
#include "Periphery/NetworkRequest.h"
#include "Protocols/Interfaces/EpgV2AsyncProvider.h"
#include "Protocols/Model/Cast.h"

#include <string>
#include <vector>

namespace mirel {

class ScriptedEpgProvider : public orb::IEpgV2AsyncProvider {
public:
    struct Call {
        std::string kind;  // "events", "eventsAsync" or "event"
        std::string id;    // channel id, or event id for "event"
        tm::UtcTime day{0};
        std::string pivotDate;
        CastsFunction listener;
        ErrorFunction error;
        tm::weak_ptr<tm::WeakReferenced> handle;
    };

    tm::shared_ptr<tm::Referenced> GetProgramEvents(const tm::CStringA& channelId, tm::UtcTime day,
                                                    const tm::CStringA& pivotDate, const CastsFunction& listener,
                                                    const ErrorFunction& error) override {
        return Record("events", channelId, day, pivotDate, listener, error);
    }
    tm::shared_ptr<tm::Referenced> GetProgramEventsAsync(const tm::CStringA& channelId, tm::UtcTime day,
                                                         const tm::CStringA& pivotDate, const CastsFunction& listener,
                                                         const ErrorFunction& error) override {
        return Record("eventsAsync", channelId, day, pivotDate, listener, error);
    }
    tm::shared_ptr<tm::Referenced> GetProgramEvent(const tm::CStringA& eventId, const CastsFunction& listener,
                                                   const ErrorFunction& error) override {
        return Record("event", eventId, tm::UtcTime(0), tm::CStringA(), listener, error);
    }

    // Delivers the answer of call `i` (copies first: the answer may release the handle).
    void Answer(size_t i, const CastList& casts) {
        const CastsFunction listener = calls.at(i).listener;
        if (!calls[i].handle.expired()) listener(casts);
    }
    void Fail(size_t i, const tm::ErrorReason& reason) {
        const ErrorFunction error = calls.at(i).error;
        if (!calls[i].handle.expired()) error(reason);
    }
    bool Cancelled(size_t i) const { return calls.at(i).handle.expired(); }

    std::vector<Call> calls;

private:
    tm::shared_ptr<tm::Referenced> Record(const char* kind, const tm::CStringA& id, tm::UtcTime day,
                                          const tm::CStringA& pivot, const CastsFunction& listener,
                                          const ErrorFunction& error) {
        tm::shared_ptr<tm::WeakReferenced> handle(new tm::WeakReferenced());
        calls.push_back(Call{kind, std::string(id.Ptr(), size_t(id.Length())), day, std::string(pivot.Ptr(), size_t(pivot.Length())), listener, error,
                             tm::weak_ptr<tm::WeakReferenced>(handle)});
        return handle;
    }
};

}  // namespace mirel
