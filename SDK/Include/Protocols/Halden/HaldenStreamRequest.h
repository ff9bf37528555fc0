#pragma once
// orb::HaldenStreamRequest: one call of the service's stream face. It sends
// the stream request of a resource, turns the answer's "data" into an
// orb::Stream for the caller, and when the back end says the device is not
// registered or not linked, repairs that (at most kMaxRepairs times) and asks
// again:
//
//     tm::shared_ptr<tm::Referenced> handle = service->RequestStream(info, onStream, onError);
//     // releasing `handle` cancels whatever is pending; neither function is called
//
// Main thread only.

#include "Core/Function.h"
#include "Core/Referenced.h"
#include "Periphery/NetworkRequest.h"
#include "Protocols/Interfaces/TVService.h"
#include "Protocols/OrbWebRequest.h"
#include "Video/StreamInfo.h"

#include <cstdint>

namespace mirel::orb {

class HaldenService;

class HaldenStreamRequest : public tm::WeakReferenced {
public:
    // Device repairs one stream request runs before it fails with the device error.
    static constexpr int32_t kMaxRepairs = 2;

    HaldenStreamRequest(tm::weak_ptr<HaldenService> service, const tm::StreamInfo& info,
                        IStreamService::StreamFunction success, ErrorFunction failure);
    // Releases the pending request, which cancels it.
    ~HaldenStreamRequest() override;

    // Sends the stream request.
    void Start();

    // Main thread: the answers of the stream request and of the repairs.
    void OnStream(tm::shared_ptr<tm::data_provider::JsonProvider> answer);
    void OnStreamFailed(tm::ErrorReason error);
    void OnRegistered(tm::shared_ptr<tm::data_provider::JsonProvider> answer);
    void OnLinked(tm::shared_ptr<tm::data_provider::JsonProvider> answer);
    void OnRepairFailed(tm::ErrorReason error);

private:
    void Fail(const tm::ErrorReason& error);

    tm::weak_ptr<HaldenService> m_Service;
    tm::StreamInfo m_Info;
    IStreamService::StreamFunction m_Success;
    ErrorFunction m_Failure;
    // The stream request, the registration or the link.
    tm::shared_ptr<HaldenRequestHandle> m_Pending;
    int32_t m_RepairCount = 0;
};

}  // namespace mirel::orb
