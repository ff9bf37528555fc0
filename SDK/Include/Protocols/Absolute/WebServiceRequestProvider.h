#pragma once
// Request templates as data providers. A template (one element of
// "halden_requests*.xml") describes one REST request of the back end; the
// registry (orb::AbsoluteWebService) hands out a clone of it for each use, and
// the clone runs the request through orb::IWebService when somebody subscribes
// to its unnamed event, then answers every data-source question from the
// converted answer:
//
//     auto movies = registry->GetRequest("Movies:(response_type:series)");
//     m_Pending = tm::TripleRequestHandle::Create(movies, onLoaded, onFailed);
//     // later: movies->FindItemsIterator(...), movies->GetItem("Response")
//
// - orb::WebServiceRequestProvider: the template data, the commands that change
//   it ("SetParam:", "SetAuthRequired:", "AddParameter:") and the forwarding
//   of every question to the answer ("Response").
// - orb::WebServiceRequestFutureProvider: one request, one answer; events ""
//   (success), "Failed" and "NotChanged" (same answer as before, by ComparatorId).
// - orb::WebServiceRequestPageProvider: a paged request, read through a data window.
//
// Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "DataProvider/Future.h"
#include "DataProvider/ProxyProviders.h"
#include "DataProvider/SceneDataProvider.h"
#include "Protocols/Interfaces/TVService.h"

#include <cstdint>
#include <vector>

namespace mirel::tm {
class CacheParameters;
}  // namespace mirel::tm

namespace mirel::orb {

class WebServiceRequestPageWindow;

class WebServiceRequestProvider : public tm::ProxyProvider<tm::shared_ptr<tm::SceneDataProvider>> {
public:
    // A named input that a menu sets: before each request its Value goes into
    // the parameter named by Dst. Format is read and kept, not used.
    class UniformParameter : public tm::Referenced, public tm::ISerializable {
    public:
        tm::TDesC8 GetClassName() const override { return "UniformParameter"; }
        const tm::TypeDesc* GetType() const override;
        void Serialize(tm::ISerializator& serializator) override;

        tm::CStringA Name;
        tm::CStringA Value;
        tm::CStringA Dst;
        tm::CStringA Format;
    };
    using Parameters = IWebService::Parameters;
    using Uniforms = std::vector<tm::shared_ptr<UniformParameter>>;

    WebServiceRequestProvider();
    explicit WebServiceRequestProvider(tm::weak_ptr<IWebService> webService);
    // Shares the parameter and uniform objects, the cache parameters and the answer.
    WebServiceRequestProvider(const WebServiceRequestProvider& other);
    ~WebServiceRequestProvider() override;

    tm::TDesC8 GetClassName() const override { return "WebServiceRequestProvider"; }
    const tm::TypeDesc* GetType() const override;
    using ProxyProvider::GetType;
    // WebServiceId, RequestId, MessageType, ResponseType, IteratorName,
    // MaxCount, AuthRequired, ComparatorId, "CacheParameters", "Native" /
    // "Parameter", "Uniform", Name.
    void Serialize(tm::ISerializator& serializator) override;

    // "Response" gives the answer (null before the first); other names are asked of it.
    tm::shared_ptr<tm::SceneDataProvider> GetItem(const tm::TDesC8& name) override;
    // "SetParam:<name>:<value>", "SetAuthRequired:<int>" and
    // "AddParameter:<name>:<value>" act when called; other names are asked of the answer.
    tm::Functor GetFunctor(const tm::TDesC8& name) override;

    // "<name>:<value>": the first uniform of that name, else the first
    // parameter of that name, takes the value; nothing when neither exists.
    void SetParam(const tm::TDesC8& text);
    void AddParameter(const tm::TDesC8& name, const tm::TDesC8& value);
    void SetAuthRequired(int32_t value) { m_AuthRequired = value; }
    // Copies each uniform's value into the first parameter named by its Dst;
    // a Dst naming no parameter logs "WebServiceRequestProvider: Parameter not found: <Dst>".
    void ProcessUniforms();
    // Applies the argument text of a registry lookup: parts joined by ':',
    // each maybe in parentheses: "response_type:<t>", "iterator_name:<n>",
    // "add_parameter:(<name>:<value>)", anything else a SetParam.
    void ParseArguments(const tm::TDesC8& text);
    // Gives this provider its own parameter and uniform objects.
    void CopyParameters();
    // Binds a provider without a live web service: by WebServiceId through
    // the orb::IWebServiceSource service, else the orb::IWebService service.
    void ResolveWebService(tm::IServiceProvider* services);

    const tm::shared_ptr<tm::SceneDataProvider>& GetResponse() const noexcept { return m_Target; }
    IWebService* GetWebService() const noexcept { return m_WebService.get(); }

    Parameters m_Parameters;
    Uniforms m_Uniforms;
    tm::CStringA m_WebServiceId;
    tm::CStringA m_IteratorName;
    tm::CStringA m_RequestId;
    tm::CStringA m_MessageType;
    tm::CStringA m_ResponseType;
    tm::weak_ptr<IWebService> m_WebService;
    tm::shared_ptr<tm::CacheParameters> m_CacheParameters;
    int32_t m_MaxCount = -1;
    int32_t m_AuthRequired = 1;
    tm::CStringA m_ComparatorId;
};
TM_TYPE_NAME("class orb::WebServiceRequestProvider", WebServiceRequestProvider)
TM_TYPE_NAME("class orb::WebServiceRequestProvider::UniformParameter", WebServiceRequestProvider::UniformParameter)

}  // namespace mirel::orb

namespace mirel::tm {
extern template class MixRequestProvider<orb::WebServiceRequestProvider>;
}  // namespace mirel::tm

namespace mirel::orb {

// One request, one answer. The first subscription to the unnamed event sends
// the request; the answer fires the unnamed event with this provider, or
// "NotChanged" (with null) when ComparatorId finds it equal to the previous
// answer; a failure fires "Failed" with an error provider ("Error",
// "ErrorMessage", "Code") and keeps the previous answer. Every later
// subscription after an answer sends the request again.
class WebServiceRequestFutureProvider : public tm::MixRequestProvider<WebServiceRequestProvider> {
public:
    // Type texts "" when done and "Loading" while not.
    WebServiceRequestFutureProvider();
    explicit WebServiceRequestFutureProvider(tm::weak_ptr<IWebService> webService);
    // Shares what the base shares; the copy runs its own requests.
    WebServiceRequestFutureProvider(const WebServiceRequestFutureProvider& other);
    ~WebServiceRequestFutureProvider() override;

    tm::TDesC8 GetClassName() const override { return "WebServiceRequestFutureProvider"; }
    const tm::TypeDesc* GetType() const override;
    using MixRequestProvider::GetType;

    // Sends the request unless one runs. Without a live web service it fires
    // "Failed" (code 0) at once.
    virtual void Start();
    // State 0; releasing the running request cancels it.
    virtual void Cancel();
    void StartRequest() override { Start(); }
    void CancelRequest() override { Cancel(); }

    // "clone": a new provider of this class with its own parameters.
    tm::shared_ptr<tm::SceneDataProvider> GetItem(const tm::TDesC8& name) override;
    // "NotChanged", "" and "Failed"; other names are asked of the answer.
    tm::shared_ptr<tm::Future> GetEvent(const tm::TDesC8& name) override;
    // The answer's list at IteratorName, else the answer's own list of that name.
    tm::shared_ptr<tm::SceneDataIterator> GetItemsIterator(const tm::TDesC8& name) override;

    // The request's two ends, on the main thread.
    void OnResponse(tm::shared_ptr<tm::SceneDataProvider> answer);
    void OnError(tm::ErrorReason error);

    bool IsRunning() const noexcept { return bool(m_Request); }

    tm::shared_ptr<tm::Referenced> m_Request;
    tm::EventsHolder m_NotChanged;
};
TM_TYPE_NAME("class orb::WebServiceRequestFutureProvider", WebServiceRequestFutureProvider)

// A paged request: a data window (orb::WebServiceRequestPageWindow) loads its
// pages with orb::IWebService::RequestPage.
class WebServiceRequestPageProvider : public WebServiceRequestProvider {
public:
    WebServiceRequestPageProvider();
    explicit WebServiceRequestPageProvider(tm::weak_ptr<IWebService> webService);
    // Also shares the kept data window.
    WebServiceRequestPageProvider(const WebServiceRequestPageProvider& other);
    ~WebServiceRequestPageProvider() override;

    tm::TDesC8 GetClassName() const override { return "WebServiceRequestPageProvider"; }
    const tm::TypeDesc* GetType() const override;
    using WebServiceRequestProvider::GetType;
    // TotalId, then the base's members.
    void Serialize(tm::ISerializator& serializator) override;

    // "clone": a new provider of this class with its own parameters.
    tm::shared_ptr<tm::SceneDataProvider> GetItem(const tm::TDesC8& name) override;
    // A new window over this provider; the name "1" makes it cyclic, any other not.
    tm::shared_ptr<tm::SceneDataWindow> CreateDataWindow(const tm::TDesC8& name) override;

    tm::CStringA m_TotalId = "Total";
    // The window kept for a cached template; null until one is made.
    tm::shared_ptr<WebServiceRequestPageWindow> m_Window;
};
TM_TYPE_NAME("class orb::WebServiceRequestPageProvider", WebServiceRequestPageProvider)

}  // namespace mirel::orb
