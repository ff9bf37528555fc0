/*
 * Requests a VAST document over http or https and hands the caller either a VASTObject tree or an
 * ErrorReason. FireVASTRequest cleans the address, builds the request and gives it to the manager,
 * or refuses it when it cannot be sent. Finished reads the body through ReadDocument, while
 * FinishedWithError passes errors on, refusals included. The stored Success and Failure functions
 * are the state these paths share: Cancel empties them, so a later outcome reports to nobody.
 */
#include "VAST/VASTRequest.h"

#include "Core/DispatchQueue.h"
#include "Core/Logger.h"
#include "Periphery/NetworkManager.h"
#include "Serialization/XmlReader.h"
#include "VAST/VASTObject.h"

#include <tinyxml2.h>
#include <utility>

namespace mirel::tm {

namespace {

// The XML reader's conversions, but ints are read as unsigned decimal
// numbers: "-1", "true" and an empty text give 0.
struct VastConvertStrategy : private_xml_reader::DefaultConvertStrategy {
    using DefaultConvertStrategy::Convert;
    // The using-declaration above is needed: without it this overload would hide the base
    // conversions for other member types.
    void Convert(const M::Member<int32_t>& member, const TDesC8& text) const {
        *member.value = int32_t(ParseUInt(text, 10));
    }
};

}  // namespace

namespace vast {

shared_ptr<VASTObject> ReadDocument(const TDesC8& text) {
    EmptyObjectsFactory factory;
    XmlReaderBase reader(text, factory);
    tinyxml2::XMLElement* root = reader.FindFirstElement("VAST");
    // Null is how Finished learns that the text holds no VAST element; it then calls the failure
    // function.
    if (!root) return nullptr;
    shared_ptr<VASTObject> vast(new VASTObject());
    private_xml_reader::Cursor<VastConvertStrategy> cursor(reader, root);
    vast->Serialize(cursor);
    cursor.ResolveReferences();
    return vast;
}

CStringA CleanAddress(const TDesC8& url) {
    CStringA address(url);
    address.Replace("\r\n", "");
    return CStringA(address.Des().Trim());
}

bool IsWebAddress(const TDesC8& url) {
    const TDesC8 address = url.Trim();
    return TDesC8::CompareNoCase(address.Left(7), "http://") == 0 ||
           TDesC8::CompareNoCase(address.Left(8), "https://") == 0;
}

}  // namespace vast

VASTRequest::VASTNetworkRequestImpl(NetworkManager* owner, const CStringA& url, shared_ptr<NetworkOptions> options,
                                    Success success, Failure failure)
    : NetworkRequest(owner, url, std::move(options), 0),
      m_Success(std::move(success)),
      m_Failure(std::move(failure)) {}

VASTRequest::~VASTNetworkRequestImpl() = default;

void VASTRequest::Cancel() {
    // The functions go first, so whatever the base class does while cancelling can no longer reach
    // the caller through them.
    m_Success.reset();
    m_Failure.reset();
    NetworkRequest::Cancel();
}

// The functions are called through copies: a function that releases the
// request's last handle cancels the request, which drops the stored ones.
void VASTRequest::Finished() {
    // Keeps the request alive to the end of this method, even when the caller's function drops the
    // last handle.
    const auto self = tm::share<VASTRequest>(this);
    m_InFlight = 0;  // ended: releasing the handle has nothing to withdraw
    const Success success = m_Success;
    const Failure failure = m_Failure;
    // Once the tree (or the refusal) was handed over, an exception thrown by
    // the caller's function is only logged: the request reports once.
    bool reported = false;
    try {
        const shared_ptr<Blob>& body = m_Body;
        // An empty answer counts as success with a null tree, unlike a body without a VAST
        // element, which is a failure.
        if (!body || body->GetSize() == 0) {
            reported = true;
            if (success) success(nullptr);
            return;
        }
        const shared_ptr<VASTObject> vast =
            vast::ReadDocument(TDesC8(reinterpret_cast<const char*>(body->GetData()), int32_t(body->GetSize())));
        reported = true;
        if (vast) {
            if (success) success(vast);
        } else if (failure) {
            failure(ErrorReason());
        }
    } catch (...) {
        TMLOG(LogWarning, "Exception catched");
        if (!reported && failure) failure(ErrorReason());
    }
}

void VASTRequest::FinishedWithError(const ErrorReason& error) {
    const auto self = tm::share<VASTRequest>(this);
    m_InFlight = 0;
    const Failure failure = m_Failure;
    if (failure) failure(ErrorReason(error));
}

// Posts the failure instead of calling it here, so FireVASTRequest can return the handle before
// the caller hears of the refusal. The captured pointer keeps the request alive until then.
void VASTRequest::Refuse() {
    m_InFlight = 0;
    DispatchQueue::GetCurrent()->PostSafe([self = tm::share<VASTRequest>(this)] {
        self->FinishedWithError(ErrorReason());
    });
}

shared_ptr<VASTRequestHandle> FireVASTRequest(NetworkManager* manager, const CStringA& url,
                                              const RequestArguments& arguments,
                                              const shared_ptr<NetworkOptions>& options,
                                              VASTRequest::Success success, VASTRequest::Failure failure) {
    const CStringA address = vast::CleanAddress(url);
    // Works on a copy because the next line removes an option, which must not change the caller's
    // own object.
    shared_ptr<NetworkOptions> copy = options ? options->Clone() : make_shared<NetworkOptions>();
    copy->Remove(OptAcceptEncoding);
    shared_ptr<VASTRequest> request(new VASTRequest(manager, FormUrl(address, TDesC8(), arguments), std::move(copy),
                                                    std::move(success), std::move(failure)));
    if (!manager) {
        TMLOG(LogWarning, "FireVASTRequest: not requested, no network manager");
        request->Refuse();
    } else if (!vast::IsWebAddress(address)) {
        TMLOG(LogWarning, "FireVASTRequest: not requested, not an http or https address: ",
              tm_private::MaskUrlSecrets(address));
        request->Refuse();
    } else {
        manager->AddRequest(request);
    }
    return make_shared<VASTRequestHandle>(request);
}

}  // namespace mirel::tm
