#pragma once
// orb::IEpgV2AsyncProvider: the source of programme events that the back-end
// client hands out under TypeOf<orb::IEpgV2AsyncProvider*>(). The application
// sets it on the service after creating the service; the EPG requests join
// this interface with the EPG service.
//
// Every call returns the request handle; releasing its last reference cancels
// the request. Listeners and error functions are called on the main thread.

#include "Core/Function.h"
#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Core/UtcTime.h"

#include <vector>

namespace mirel::tm {
struct ErrorReason;
}

namespace mirel::orb {

class Cast;

class IEpgV2AsyncProvider : public tm::Referenced {
public:
    using CastList = std::vector<tm::shared_ptr<Cast>>;
    using CastsFunction = tm::Function<void, const CastList&>;
    using ErrorFunction = tm::Function<void, tm::ErrorReason>;

    ~IEpgV2AsyncProvider() override = default;
    // The events of one channel around one day (any moment of it); the pivot
    // date is "%d-%02d-%02d" of a UTC date.
    virtual tm::shared_ptr<tm::Referenced> GetProgramEvents(const tm::CStringA& channelId, tm::UtcTime day,
                                                            const tm::CStringA& pivotDate,
                                                            const CastsFunction& listener,
                                                            const ErrorFunction& error) = 0;
    // As GetProgramEvents, converted off the main thread.
    virtual tm::shared_ptr<tm::Referenced> GetProgramEventsAsync(const tm::CStringA& channelId, tm::UtcTime day,
                                                                 const tm::CStringA& pivotDate,
                                                                 const CastsFunction& listener,
                                                                 const ErrorFunction& error) = 0;
    // One event by its identifier: a list of zero or one cast.
    virtual tm::shared_ptr<tm::Referenced> GetProgramEvent(const tm::CStringA& eventId,
                                                           const CastsFunction& listener,
                                                           const ErrorFunction& error) = 0;
};
TM_TYPE_NAME("class orb::IEpgV2AsyncProvider", IEpgV2AsyncProvider)

}  // namespace mirel::orb
