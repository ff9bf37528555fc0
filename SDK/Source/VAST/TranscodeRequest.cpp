/*
 * Sends a request that does not follow redirects and hands the caller the response code together
 * with the "Location" header, so a redirect arrives as an answer and its target can be read.
 * Create prepares the options; the request later ends through one of the two finishing methods,
 * each of which calls its function if Cancel has not dropped it.
 */
#include "VAST/TranscodeRequest.h"

namespace mirel::tm {

shared_ptr<TranscodeRequest> TranscodeRequest::Create(NetworkManager* manager, const CStringA& url,
                                                       const shared_ptr<NetworkOptions>& options, Success success,
                                                       Failure failure) {
    // The request's own copy: the "Location" of a redirect must stay readable.
    shared_ptr<NetworkOptions> copy = options ? options->Clone() : make_shared<NetworkOptions>();
    // Removed on the copy only, so the caller's options keep their redirect setting.
    copy->Remove(OptFollowRedirects);
    return shared_ptr<TranscodeRequest>(
        new TranscodeRequest(manager, url, std::move(copy), std::move(success), std::move(failure)));
}

TranscodeRequest::TranscodeRequest(NetworkManager* manager, const CStringA& url, shared_ptr<NetworkOptions> options,
                                   Success success, Failure failure)
    : NetworkRequest(manager, url, std::move(options), 0),
      m_Success(std::move(success)),
      m_Failure(std::move(failure)) {}

TranscodeRequest::~TranscodeRequest() = default;

void TranscodeRequest::Cancel() {
    // Both functions go before the base class cancels, so nothing it triggers can reach the
    // caller.
    m_Success.reset();
    m_Failure.reset();
    NetworkRequest::Cancel();
}

// Called through copies: a function that releases the last handle cancels the
// request, which drops the stored ones.
void TranscodeRequest::Finished() {
    // Keeps the request alive until the end of this method, even if the function lets go of the
    // last outside handle.
    const auto self = tm::share<TranscodeRequest>(this);
    m_InFlight = 0;
    const Success success = m_Success;
    if (success) success(std::pair<long, CStringA>(long(GetResponseCode()), GetHeader("Location")));
}

void TranscodeRequest::FinishedWithError(const ErrorReason& error) {
    const auto self = tm::share<TranscodeRequest>(this);
    m_InFlight = 0;
    const Failure failure = m_Failure;
    if (failure) failure(ErrorReason(error));
}

}  // namespace mirel::tm
