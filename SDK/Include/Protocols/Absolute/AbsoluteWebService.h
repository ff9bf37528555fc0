#pragma once
// orb::AbsoluteWebService: the registry of request templates read from the
// skin's "halden_requests_product.xml" and "halden_requests.xml". A lookup
// names a template and optional arguments and gets a fresh provider for one
// use (orb::WebServiceRequestFutureProvider or
// orb::WebServiceRequestPageProvider), or the kept one of a cached template:
//
//     tm::shared_ptr<orb::AbsoluteWebService> registry(new orb::AbsoluteWebService(webService, application));
//     registry->Load("halden_requests.xml", *resources);
//     auto handle = registry->RunRequest("Movies:(genre:7)", onLoaded, onFailed);
//
// Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "DataProvider/DataSource.h"
#include "Protocols/Interfaces/TVService.h"
#include "Serialization/Serializator.h"

#include <cstdint>
#include <vector>

namespace mirel::tm {
class CalculatorService;
class DataProviderCache;
class FSFilter;
class ITimerManager;
class SceneDataProvider;
class TripleRequestHandle;
struct ErrorReason;
}  // namespace mirel::tm

namespace mirel::orb {

// The error record behind a "Failed" provider: its string "Error" and int
// "Code" (empty and 0 when missing); the second text stays empty.
tm::ErrorReason ErrorReasonFromProvider(const tm::shared_ptr<tm::SceneDataProvider>& provider);

// Creates the template providers while one file is read: "WebServiceRequest"
// and "WebServiceRequestPage", bound to the web service, when a
// tm::SceneDataProvider is asked for; nothing else.
class WebServiceObjectsFactory final : public tm::IObjectsFactory {
public:
    explicit WebServiceObjectsFactory(tm::weak_ptr<IWebService> webService) : m_WebService(std::move(webService)) {}
    void Create(tm::shared_ptr<tm::Referenced>& object, const tm::TDesC8& className,
                const tm::TypeDesc* baseType) override;

private:
    tm::weak_ptr<IWebService> m_WebService;
};

class AbsoluteWebService : public tm::Referenced {
public:
    using Templates = std::vector<tm::shared_ptr<tm::SceneDataProvider>>;

    // Takes the calculator, data source and timer manager the application
    // offers (any may be missing); the cache sweeps once a second on those timers.
    AbsoluteWebService(tm::weak_ptr<IWebService> webService, tm::IServiceProvider* application);
    ~AbsoluteWebService() override;
    AbsoluteWebService(const AbsoluteWebService&) = delete;
    AbsoluteWebService& operator=(const AbsoluteWebService&) = delete;

    // Appends the templates of one file, in file order. A file that cannot be
    // opened logs "AbsoluteWebService cannot be loaded: <name>"; one that does
    // not parse throws the XML reader's error.
    void Load(const tm::TDesC8& fileName, tm::FSFilter& files);
    // "<template name>[:<arguments>]": the kept provider of a cached template
    // (or an orb::CachedWebRequest over it once it has its answer), else a clone
    // of the first template of that name with the arguments applied; null
    // when no template has the name.
    tm::shared_ptr<tm::SceneDataProvider> GetRequest(const tm::TDesC8& text);
    // A value that begins with '?' is an expression: the text of its result;
    // any other value as it is.
    tm::CStringA ResolveValue(const tm::TDesC8& value) const;
    // GetRequest, then the subscription of tm::TripleRequestHandle::Create;
    // null when nothing was subscribed.
    tm::shared_ptr<tm::TripleRequestHandle> RunRequest(const tm::TDesC8& text, tm::ProviderFunction success,
                                                       tm::ProviderFunction failure);
    // Forgets the cached provider of that exact text.
    void ResetCache(const tm::TDesC8& key);
    // Drops every cached answer: a new, empty cache sweeping on `timers`.
    void ReplaceCache(tm::shared_ptr<tm::ITimerManager> timers);

    const Templates& GetTemplates() const noexcept { return m_Templates; }
    tm::DataProviderCache& GetCache() const noexcept { return *m_Cache; }

private:
    tm::weak_ptr<IWebService> m_WebService;
    Templates m_Templates;
    tm::shared_ptr<tm::CalculatorService> m_Calculator;
    tm::weak_ptr<tm::DataSource> m_ApplicationSource;
    tm::shared_ptr<tm::DataProviderCache> m_Cache;
    // The wrappers' tick.
    tm::shared_ptr<tm::ITimerManager> m_Timers;
};
TM_TYPE_NAME("class orb::AbsoluteWebService", AbsoluteWebService)

}  // namespace mirel::orb
