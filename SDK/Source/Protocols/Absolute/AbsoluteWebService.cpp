/*
 * Keeps named web request templates read from XML and hands out a provider for a request text of
 * the form name:arguments. Load fills the template list through a factory that maps element names
 * to providers. GetRequest picks a template by name, answers from the cache when the same text is
 * kept there, and otherwise clones the template, applies the arguments and may cache the clone.
 * RunRequest ties such a provider to success and failure handlers.
 */
#include "Protocols/Absolute/AbsoluteWebService.h"

#include "Core/CyclicTimer.h"
#include "Core/Logger.h"
#include "Core/TextView.h"
#include "DataProvider/Calculator.h"
#include "DataProvider/CalculatorService.h"
#include "DataProvider/DataProviderCache.h"
#include "DataProvider/Future.h"
#include "FIO/VFS.h"
#include "Periphery/NetworkRequest.h"
#include "Protocols/Absolute/CachedWebRequest.h"
#include "Protocols/Absolute/WebServiceRequestProvider.h"
#include "Serialization/StdContainers.h"
#include "Serialization/XmlReader.h"

#include <utility>

namespace mirel::orb {

namespace {

using Cursor = tm::private_xml_reader::Cursor<tm::private_xml_reader::DefaultConvertStrategy>;

}  // namespace

// A null provider gives a default-constructed reason, so callers need no check of their own.
tm::ErrorReason ErrorReasonFromProvider(const tm::shared_ptr<tm::SceneDataProvider>& provider) {
    tm::ErrorReason reason;
    if (provider) {
        provider->GetString("Error", reason.error);
        provider->GetInt("Code", reason.code);
    }
    return reason;
}

// ---- WebServiceObjectsFactory ----

void WebServiceObjectsFactory::Create(tm::shared_ptr<tm::Referenced>& object, const tm::TDesC8& className,
                                      const tm::TypeDesc* baseType) {
    if (baseType != tm::TypeOf<tm::SceneDataProvider>()) return;
    if (className == tm::TDesC8("WebServiceRequestPage"))
        object = tm::make_shared<WebServiceRequestPageProvider>(m_WebService);
    else if (className == tm::TDesC8("WebServiceRequest"))
        object = tm::make_shared<WebServiceRequestFutureProvider>(m_WebService);
}

// ---- AbsoluteWebService ----

AbsoluteWebService::AbsoluteWebService(tm::weak_ptr<IWebService> webService, tm::IServiceProvider* application)
    : m_WebService(std::move(webService)) {
    if (application) {
        m_Calculator = tm::shared_ptr<tm::CalculatorService>(tm::FindService<tm::CalculatorService>(application));
        m_ApplicationSource = tm::weak_ptr<tm::DataSource>(tm::FindService<tm::DataSource>(application));
        m_Timers = tm::shared_ptr<tm::ITimerManager>(tm::FindService<tm::ITimerManager>(application));
    }
    // Made after the lookup above, since it takes m_Timers; without an application that is null.
    m_Cache = tm::make_shared<tm::DataProviderCache>(m_Timers);
}

AbsoluteWebService::~AbsoluteWebService() = default;

void AbsoluteWebService::Load(const tm::TDesC8& fileName, tm::FSFilter& files) {
    tm::shared_ptr<tm::File> file;
    try {
        if (files.Exists(fileName)) file = files.OpenFile(fileName);
    } catch (const tm::Exception&) {
        // Logged below like a missing file.
    }
    if (!file) {
        TMLOG(tm::LogWarning, "AbsoluteWebService cannot be loaded: ", fileName);
        return;
    }
    WebServiceObjectsFactory factory(m_WebService);
    tm::XmlReaderBase reader(*file, factory);
    tinyxml2::XMLElement* root = reader.FindFirstElement("Requests");
    if (!root) return;
    // Every child element is one template whose class is its element name.
    Templates loaded;
    Cursor cursor(reader, root);
    tm::ISerializator::StdObjectsContainer<Templates> templates(loaded);
    cursor.ProcessArray(tm::MakeDescriptor(tm::TDesC8(), tm::MemberFlags::ItemClassFromTag), templates);
    cursor.ResolveReferences();
    // Added only after the references are resolved, so an exception while reading leaves the list
    // as it was. A repeated Load appends, and on equal names the template loaded first wins in
    // GetRequest.
    m_Templates.insert(m_Templates.end(), loaded.begin(), loaded.end());
}

// For "news:5" the head "news" selects the template and the tail "5" goes to ParseArguments.
// Returns null when no template has that name, even if the cache holds the text.
tm::shared_ptr<tm::SceneDataProvider> AbsoluteWebService::GetRequest(const tm::TDesC8& text) {
    const tm::SplitResult request = tm::Split(text, ':');
    tm::SceneDataProvider* found = nullptr;
    for (const tm::shared_ptr<tm::SceneDataProvider>& candidate : m_Templates)
        if (candidate && candidate->m_Name == request.head) {
            found = candidate.get();
            break;
        }
    if (!found) return nullptr;

    if (tm::shared_ptr<tm::SceneDataProvider> cached = m_Cache->Get(text)) {
        auto* provider = dynamic_cast<WebServiceRequestProvider*>(cached.get());
        // Without a tick the wrapper could never fire: the kept provider answers itself.
        if (provider && provider->GetResponse() && m_Timers)
            return tm::make_shared<CachedWebRequest>(cached, m_Timers);
        return cached;
    }

    tm::shared_ptr<tm::SceneDataProvider> clone = found->GetItem("clone");
    // A template without a clone item is handed out itself, with the arguments unused and nothing
    // cached.
    if (!clone) return tm::share(found);
    auto* provider = dynamic_cast<WebServiceRequestProvider*>(clone.get());
    if (provider && !request.tail.IsEmpty()) provider->ParseArguments(request.tail);
    // Only a clone with cache parameters is kept, after its arguments are in place.
    if (provider && provider->m_CacheParameters)
        m_Cache->Put(text, tm::make_shared<tm::CacheItem>(clone, provider->m_CacheParameters));
    return clone;
}

// "?a+b" is evaluated as the expression "a+b"; other text, the empty one included, comes back as
// it is. The emptiness test must stay first, as the next one reads the first character.
tm::CStringA AbsoluteWebService::ResolveValue(const tm::TDesC8& value) const {
    if (value.IsEmpty() || value[0] != '?') return tm::CStringA(value);
    return tm::Calculate(m_Calculator, m_ApplicationSource, value.Mid(1)).ToCStringA();
}

tm::shared_ptr<tm::TripleRequestHandle> AbsoluteWebService::RunRequest(const tm::TDesC8& text,
                                                                       tm::ProviderFunction success,
                                                                       tm::ProviderFunction failure) {
    return tm::TripleRequestHandle::Create(GetRequest(text), std::move(success), std::move(failure));
}

void AbsoluteWebService::ResetCache(const tm::TDesC8& key) { m_Cache->Remove(key); }

// Entries held so far are dropped with the old cache. m_Timers is not changed, so CachedWebRequest
// wrappers go on using the timers found at construction.
void AbsoluteWebService::ReplaceCache(tm::shared_ptr<tm::ITimerManager> timers) {
    m_Cache = tm::make_shared<tm::DataProviderCache>(std::move(timers));
}

}  // namespace mirel::orb
