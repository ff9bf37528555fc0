#pragma once
// The transcoder request: POSTs an ad's media address to the transcoder named
// by the ad's vendor extension, without following redirects, and hands the
// response code and the "Location" header to the success function.
//
//     auto request = tm::TranscodeRequest::Create(manager, url, postOptions, onAnswer, onError);
//     manager->AddRequest(request);
//     handle = tm::make_shared<tm::RequestHandleImpl<tm::TranscodeRequest>>(request);
//
// Releasing the handle cancels the request silently. Main thread.

#include "Core/Function.h"
#include "Core/Referenced.h"
#include "Core/String.h"
#include "Periphery/NetworkRequest.h"

#include <utility>

namespace mirel::tm {

class TranscodeRequest final : public NetworkRequest {
public:
    using Success = Function<void, std::pair<long, CStringA>>;
    using Failure = Function<void, ErrorReason>;

    // Delivery mode 0, over a copy of the options without option 6 (follow redirects).
    static shared_ptr<TranscodeRequest> Create(NetworkManager* manager, const CStringA& url,
                                               const shared_ptr<NetworkOptions>& options, Success success,
                                               Failure failure);
    ~TranscodeRequest() override;

    WeakSelfHolder& GetWeakSelfHolder() const { return m_WeakSelf; }

    // Main thread: drops both functions, then withdraws the request when it is in flight.
    void Cancel() override;
    // Main thread: the success function with the response code and the "Location" header (empty when absent).
    void Finished() override;
    // Main thread: the failure function with the HTTP layer's reason.
    void FinishedWithError(const ErrorReason& error) override;

private:
    TranscodeRequest(NetworkManager* manager, const CStringA& url, shared_ptr<NetworkOptions> options,
                     Success success, Failure failure);

    mutable WeakSelfHolder m_WeakSelf;
    Success m_Success;
    Failure m_Failure;
};

}  // namespace mirel::tm
