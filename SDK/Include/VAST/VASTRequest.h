#pragma once
// Fetching a VAST document: an HTTP request whose completion reads the body
// into a VASTObject tree and hands it to a success function, or an error
// reason to a failure function. Exactly one of the two is called, on the main
// thread, unless the handle was released first.
//
//     auto handle = tm::FireVASTRequest(manager, url, tm::RequestArguments(), options,
//                                       onVast, onError);  // keep `handle` while waiting
//     // releasing the last reference to `handle` cancels the request silently

#include "Core/Function.h"
#include "Core/Referenced.h"
#include "Core/String.h"
#include "Periphery/NetworkRequest.h"
#include "Periphery/Url.h"

namespace mirel {

class VASTObject;

namespace tm {

template <class T>
class VASTNetworkRequestImpl;

// The request of one VAST document; delivery mode 0 (the body is collected whole).
template <>
class VASTNetworkRequestImpl<shared_ptr<VASTObject>> final : public NetworkRequest {
public:
    using Success = Function<void, shared_ptr<VASTObject>>;
    using Failure = Function<void, ErrorReason>;

    VASTNetworkRequestImpl(NetworkManager* owner, const CStringA& url, shared_ptr<NetworkOptions> options,
                           Success success, Failure failure);
    ~VASTNetworkRequestImpl() override;

    // Main thread: drops both functions, then withdraws the request when it is in flight.
    void Cancel() override;
    // Main thread: reads the body and calls the success function with the tree
    // (null without a body), or the failure function with the empty reason
    // when the document element is not "VAST" or the body is not XML.
    void Finished() override;
    // Main thread: the failure function with the HTTP layer's reason.
    void FinishedWithError(const ErrorReason& error) override;

    // Main thread: fails with the empty reason from a later main-loop tick,
    // for a request that was never handed to a manager.
    void Refuse();

private:
    Success m_Success;
    Failure m_Failure;
};

using VASTRequest = VASTNetworkRequestImpl<shared_ptr<VASTObject>>;
using VASTRequestHandle = RequestHandleImpl<VASTRequest>;

// Starts the request of `url` (every "\r\n" pair removed, surrounding blanks
// trimmed) with the arguments as its query, over a copy of `options` without
// Accept-Encoding (19). An address that is not http or https, or no manager,
// sends nothing and fails from a later main-loop tick. Main thread.
shared_ptr<VASTRequestHandle> FireVASTRequest(NetworkManager* manager, const CStringA& url,
                                              const RequestArguments& arguments,
                                              const shared_ptr<NetworkOptions>& options,
                                              VASTRequest::Success success, VASTRequest::Failure failure);

namespace vast {

// Reads a VAST document text: the tree of its "VAST" document element, or
// null when the document element has another name. Throws tm::Exception
// ("TMCHECKM: XmlParsing error: ...") when the text is not well-formed XML.
shared_ptr<VASTObject> ReadDocument(const TDesC8& text);

// Whether the address, without surrounding blanks, is http or https.
bool IsWebAddress(const TDesC8& url);
// The address without its "\r\n" pairs and surrounding ASCII blanks.
CStringA CleanAddress(const TDesC8& url);

}  // namespace vast
}  // namespace tm
}  // namespace mirel
