/*
 * Turns a template's settings into web service requests and exposes the answer as a data provider.
 * The base class holds the parameters, which Serialize, ParseArguments and SetParam fill, and
 * ProcessUniforms copies the uniforms into them right before a request goes out. The future
 * provider sends one request at a time through Start and ends it in OnResponse or OnError; the
 * page provider sends nothing itself but hands out windows that read its settings. A service must
 * be bound, by constructor or ResolveWebService, before a request can go out.
 */
#include "Protocols/Absolute/WebServiceRequestProvider.h"

#include "Core/Logger.h"
#include "Core/TextView.h"
#include "DataProvider/DataProviderCache.h"
#include "DataProvider/MixRequestProviderImpl.h"
#include "DataProvider/ProviderComparators.h"
#include "Periphery/ErrorReasonProvider.h"
#include "Periphery/NetworkRequest.h"
#include "Protocols/Absolute/WebServiceRequestPageWindow.h"
#include "Serialization/StdContainers.h"

#include <utility>

namespace mirel::tm {
// An explicit instantiation must stand in a namespace that encloses the template, hence the
// separate tm block.
template class MixRequestProvider<orb::WebServiceRequestProvider>;
}  // namespace mirel::tm

namespace mirel::orb {

namespace {

// The second argument is the length of the text and must change with it.
constexpr tm::TDesC8 kResponse("Response", 8);
constexpr tm::TDesC8 kClone("clone", 5);

// One pair of enclosing parentheses off a text of two characters or more.
tm::TDesC8 StripParentheses(const tm::TDesC8& text) {
    // Only one pair goes: "((a))" becomes "(a)", "()" becomes empty, and "(a" stays as it is. The
    // length check keeps a single character from being read as both ends.
    if (text.Length() >= 2 && text[0] == '(' && text[text.Length() - 1] == ')') return text.Mid(1, text.Length() - 2);
    return text;
}

// A clone of the provider through its copy constructor, with its own parameter objects.
template <class P>
tm::shared_ptr<tm::SceneDataProvider> CloneOf(const P& provider) {
    // The copy constructor copies the lists but shares the objects they point to. Without
    // CopyParameters, a SetParam on the clone would change the original's requests as well.
    tm::shared_ptr<P> clone(new P(provider));
    clone->CopyParameters();
    return clone;
}

}  // namespace

// ---- WebServiceRequestProvider ----

const tm::TypeDesc* WebServiceRequestProvider::UniformParameter::GetType() const {
    return tm::TypeOf<UniformParameter>();
}

void WebServiceRequestProvider::UniformParameter::Serialize(tm::ISerializator& serializator) {
    using tm::MemberFlags;
    serializator.Process(tm::MakeMember("Name", Name, MemberFlags::Attribute));
    serializator.Process(tm::MakeMember("Value", Value, MemberFlags::Attribute));
    serializator.Process(tm::MakeMember("Dst", Dst, MemberFlags::Attribute));
    serializator.Process(tm::MakeMember("Format", Format, MemberFlags::Attribute));
}

WebServiceRequestProvider::WebServiceRequestProvider() = default;

WebServiceRequestProvider::WebServiceRequestProvider(tm::weak_ptr<IWebService> webService)
    : m_WebService(std::move(webService)) {}

WebServiceRequestProvider::WebServiceRequestProvider(const WebServiceRequestProvider& other) = default;

WebServiceRequestProvider::~WebServiceRequestProvider() = default;

const tm::TypeDesc* WebServiceRequestProvider::GetType() const { return tm::TypeOf<WebServiceRequestProvider>(); }

void WebServiceRequestProvider::Serialize(tm::ISerializator& serializator) {
    using tm::MemberFlags;
    using tm::ISerializator;
    serializator.Process(tm::MakeMember("WebServiceId", m_WebServiceId, MemberFlags::Attribute));
    serializator.Process(tm::MakeMember("RequestId", m_RequestId, MemberFlags::Attribute));
    serializator.Process(tm::MakeMember("MessageType", m_MessageType, MemberFlags::Attribute));
    serializator.Process(tm::MakeMember("ResponseType", m_ResponseType, MemberFlags::Attribute));
    serializator.Process(tm::MakeMember("IteratorName", m_IteratorName, MemberFlags::Attribute));
    serializator.Process(tm::MakeMember("MaxCount", m_MaxCount, MemberFlags::Attribute));
    serializator.Process(tm::MakeMember("AuthRequired", m_AuthRequired, MemberFlags::Attribute));
    serializator.Process(
        tm::MakeMember("ComparatorId", m_ComparatorId, MemberFlags::Attribute | MemberFlags::SkipEmpty));
    ISerializator::SerializeObject(serializator, tm::MakeMember("CacheParameters", m_CacheParameters),
                                   &ISerializator::CreateInstance<tm::CacheParameters>);
    ISerializator::StdObjectsNoFactoryContainer<Parameters> parameters(m_Parameters);
    serializator.ProcessArray(tm::MakeDescriptor("Native", 0, "Parameter"), parameters);
    // Uniforms are direct children of the template's element.
    ISerializator::StdObjectsNoFactoryContainer<Uniforms> uniforms(m_Uniforms);
    serializator.ProcessArray(tm::MakeDescriptor(tm::TDesC8(), 0, "Uniform"), uniforms);
    serializator.Process(tm::MakeMember("Name", m_Name, MemberFlags::Attribute));
}

tm::shared_ptr<tm::SceneDataProvider> WebServiceRequestProvider::GetItem(const tm::TDesC8& name) {
    // The answer itself, null until there is one; other names go through the proxy.
    if (name == kResponse) return m_Target;
    return ProxyProvider::GetItem(name);
}

tm::Functor WebServiceRequestProvider::GetFunctor(const tm::TDesC8& name) {
    // Arguments follow the command after a colon. "AddParameter:lang:en" is split twice, into the
    // name lang and the value en, while "SetParam:lang:en" passes "lang:en" on whole, because
    // SetParam splits it itself.
    const tm::SplitResult command = tm::Split(name, ':');
    const tm::weak_ptr<WebServiceRequestProvider> self(this);
    // The tail is copied into a CStringA, since the functor can run after the text behind `name`
    // is gone.
    if (command.head == tm::TDesC8("SetParam"))
        return tm::MakeWeakMemberFunctor(self, &WebServiceRequestProvider::SetParam, tm::CStringA(command.tail));
    if (command.head == tm::TDesC8("SetAuthRequired"))
        return tm::MakeWeakMemberFunctor(self, &WebServiceRequestProvider::SetAuthRequired,
                                         tm::ParseInt(command.tail));
    if (command.head == tm::TDesC8("AddParameter")) {
        const tm::SplitResult parameter = tm::Split(command.tail, ':');
        return tm::MakeStaticFunctor([self, parameterName = tm::CStringA(parameter.head),
                                      value = tm::CStringA(parameter.tail)] {
            if (const tm::shared_ptr<WebServiceRequestProvider> provider = self.lock())
                provider->AddParameter(parameterName, value);
        });
    }
    return ProxyProvider::GetFunctor(name);
}

// The first match wins, uniforms before parameters, and an unknown name is ignored. A uniform's
// new value reaches a request only through ProcessUniforms, so one set while a request runs counts
// for the next.
void WebServiceRequestProvider::SetParam(const tm::TDesC8& text) {
    const tm::SplitResult setting = tm::Split(text, ':');
    for (const tm::shared_ptr<UniformParameter>& uniform : m_Uniforms)
        if (uniform && uniform->Name == setting.head) {
            uniform->Value = setting.tail;
            return;
        }
    for (const tm::shared_ptr<IWebService::Parameter>& parameter : m_Parameters)
        if (parameter && parameter->Name == setting.head) {
            parameter->Value = setting.tail;
            return;
        }
}

// Appends without looking for the name. With a duplicate, SetParam and ProcessUniforms still write
// to the first entry only.
void WebServiceRequestProvider::AddParameter(const tm::TDesC8& name, const tm::TDesC8& value) {
    m_Parameters.push_back(tm::make_shared<IWebService::Parameter>(name, value));
}

// Copies each uniform's value into the first parameter whose Name equals the uniform's Dst. It has
// to run before each request, and it overwrites what SetParam wrote into that parameter directly.
// A Dst without a parameter is only logged; no parameter is created.
void WebServiceRequestProvider::ProcessUniforms() {
    for (const tm::shared_ptr<UniformParameter>& uniform : m_Uniforms) {
        if (!uniform) continue;
        bool found = false;
        for (const tm::shared_ptr<IWebService::Parameter>& parameter : m_Parameters)
            if (parameter && parameter->Name == uniform->Dst) {
                parameter->Value = uniform->Value;
                found = true;
                break;
            }
        if (!found) TMLOG(tm::LogWarning, "WebServiceRequestProvider: Parameter not found: ", uniform->Dst);
    }
}

// Applies the parts from left to right, so a parameter must be added before a later part sets it.
// A token "(iterator_name:items)" loses its parentheses and splits into key and value; a part with
// an unknown key is taken as a setting for SetParam.
void WebServiceRequestProvider::ParseArguments(const tm::TDesC8& text) {
    tm::Tokenizer parts(text, ':');
    while (parts.Next()) {
        const tm::TDesC8 part = StripParentheses(parts.Token());
        const tm::SplitResult setting = tm::Split(part, ':');
        if (setting.head == tm::TDesC8("response_type")) {
            m_ResponseType = setting.tail;
        } else if (setting.head == tm::TDesC8("iterator_name")) {
            m_IteratorName = setting.tail;
        } else if (setting.head == tm::TDesC8("add_parameter")) {
            const tm::SplitResult parameter = tm::Split(StripParentheses(setting.tail), ':');
            AddParameter(parameter.head, parameter.tail);
        } else {
            SetParam(part);
        }
    }
}

// Gives this provider its own objects in place of the shared ones. The loops take references
// because the pointers in the lists are themselves exchanged; null entries stay null.
void WebServiceRequestProvider::CopyParameters() {
    for (tm::shared_ptr<IWebService::Parameter>& parameter : m_Parameters)
        if (parameter) parameter = tm::make_shared<IWebService::Parameter>(parameter->Name, parameter->Value);
    for (tm::shared_ptr<UniformParameter>& uniform : m_Uniforms)
        if (uniform) uniform = tm::make_shared<UniformParameter>(*uniform);
}

void WebServiceRequestProvider::ResolveWebService(tm::IServiceProvider* services) {
    // A live binding is kept, so a repeated call changes nothing; a service that has gone is
    // looked up again.
    if (m_WebService.get() || !services) return;
    if (m_WebServiceId.IsEmpty()) {
        m_WebService = tm::weak_ptr<IWebService>(tm::FindService<IWebService>(services));
        return;
    }
    // No source, or no service of that id: the provider stays unbound.
    auto* source = tm::FindService<IWebServiceSource>(services);
    if (source) m_WebService = tm::weak_ptr<IWebService>(source->FindWebService(m_WebServiceId));
}

// ---- WebServiceRequestFutureProvider ----

WebServiceRequestFutureProvider::WebServiceRequestFutureProvider() : MixRequestProvider(tm::TDesC8(), "Loading") {}

WebServiceRequestFutureProvider::WebServiceRequestFutureProvider(tm::weak_ptr<IWebService> webService)
    : MixRequestProvider(tm::TDesC8(), "Loading") {
    // An inherited member cannot stand in the initializer list, so it is set in the body.
    m_WebService = std::move(webService);
}

WebServiceRequestFutureProvider::WebServiceRequestFutureProvider(const WebServiceRequestFutureProvider& other)
    : MixRequestProvider(other), m_NotChanged(other.m_NotChanged) {}

WebServiceRequestFutureProvider::~WebServiceRequestFutureProvider() = default;

const tm::TypeDesc* WebServiceRequestFutureProvider::GetType() const {
    return tm::TypeOf<WebServiceRequestFutureProvider>();
}

// Does nothing while a request runs, so several calls share one answer. OnResponse and OnError
// both clear m_Request and so allow the next Start.
void WebServiceRequestFutureProvider::Start() {
    if (m_Request) return;
    IWebService* service = m_WebService.get();
    if (!service) {
        // Heard by the caller instead of a subscription that never ends.
        TMLOG(tm::LogWarning, "WebServiceRequestFutureProvider: no web service for ", m_Name);
        tm::ErrorReason error;
        error.error = tm::CString::FromUtf8("No web service");
        FireFailed(tm::make_shared<tm::ErrorReasonProvider>(error));
        return;
    }
    ProcessUniforms();
    // Weak, as this provider holds m_Request: a strong reference in the callbacks could close a
    // cycle while the request runs.
    const tm::weak_ptr<WebServiceRequestFutureProvider> self(this);
    m_Request = service->Request(
        m_RequestId, m_MessageType, m_ResponseType, m_Parameters,
        tm::MakeWeakMemberFunction<void, tm::shared_ptr<tm::SceneDataProvider>>(
            self, &WebServiceRequestFutureProvider::OnResponse),
        tm::MakeWeakMemberFunction<void, tm::ErrorReason>(self, &WebServiceRequestFutureProvider::OnError),
        m_AuthRequired != 0);
}

// Drops the request without firing an event, so subscribers hear nothing; a later Start can send
// again.
void WebServiceRequestFutureProvider::Cancel() {
    m_RequestState = kNotRequested;
    m_Request = nullptr;
}

tm::shared_ptr<tm::SceneDataProvider> WebServiceRequestFutureProvider::GetItem(const tm::TDesC8& name) {
    if (name == kClone) return CloneOf(*this);
    return MixRequestProvider::GetItem(name);
}

tm::shared_ptr<tm::Future> WebServiceRequestFutureProvider::GetEvent(const tm::TDesC8& name) {
    if (name == tm::TDesC8("NotChanged")) return m_NotChanged.CreateFuture();
    // Only the unnamed event and Failed are taken from MixRequestProvider; the remaining names
    // skip it and go to the base class.
    if (name.IsEmpty() || name == tm::TDesC8("Failed")) return MixRequestProvider::GetEvent(name);
    return WebServiceRequestProvider::GetEvent(name);
}

tm::shared_ptr<tm::SceneDataIterator> WebServiceRequestFutureProvider::GetItemsIterator(const tm::TDesC8& name) {
    // Null before the first answer. The iterator named in the template takes precedence; the name
    // asked for is tried only when the answer has no such iterator.
    if (!m_Target) return nullptr;
    if (tm::shared_ptr<tm::SceneDataIterator> items = m_Target->FindItemsIterator(m_IteratorName)) return items;
    return m_Target->GetItemsIterator(name);
}

void WebServiceRequestFutureProvider::OnResponse(tm::shared_ptr<tm::SceneDataProvider> answer) {
    // The request is over before anyone hears of it: a subscriber that asks
    // again from its callback starts a new one.
    m_Request = nullptr;
    m_RequestState = kNotRequested;
    // Without a comparator each answer counts as changed. When the comparator finds the new answer
    // equal, m_Target stays and NotChanged fires instead of m_Changed, so users of the old answer
    // need not rebuild anything.
    const tm::shared_ptr<tm::IProviderComparator> comparator = tm::CreateProviderComparator(m_ComparatorId);
    if (comparator && comparator->Compare(answer, m_Target, m_IteratorName)) {
        m_NotChanged.Fire(nullptr);
        return;
    }
    // Stored before the event fires, so that subscribers who read the provider in their callback
    // see the new answer.
    m_Target = std::move(answer);
    m_Changed.Fire(tm::share<tm::SceneDataProvider>(this));
}

void WebServiceRequestFutureProvider::OnError(tm::ErrorReason error) {
    // Cleared before the failure is announced, so that a handler can call Start again at once.
    // m_Target keeps the previous answer.
    m_Request = nullptr;
    FireFailed(tm::make_shared<tm::ErrorReasonProvider>(error));
}

// ---- WebServiceRequestPageProvider ----

WebServiceRequestPageProvider::WebServiceRequestPageProvider() = default;

WebServiceRequestPageProvider::WebServiceRequestPageProvider(tm::weak_ptr<IWebService> webService)
    : WebServiceRequestProvider(std::move(webService)) {}

WebServiceRequestPageProvider::WebServiceRequestPageProvider(const WebServiceRequestPageProvider& other) = default;

WebServiceRequestPageProvider::~WebServiceRequestPageProvider() = default;

const tm::TypeDesc* WebServiceRequestPageProvider::GetType() const {
    return tm::TypeOf<WebServiceRequestPageProvider>();
}

void WebServiceRequestPageProvider::Serialize(tm::ISerializator& serializator) {
    // TotalId names the integer in each page's answer that gives the length of the whole list; a
    // page without it counts as failed.
    serializator.Process(tm::MakeMember("TotalId", m_TotalId, tm::MemberFlags::Attribute));
    WebServiceRequestProvider::Serialize(serializator);
}

tm::shared_ptr<tm::SceneDataProvider> WebServiceRequestPageProvider::GetItem(const tm::TDesC8& name) {
    if (name == kClone) return CloneOf(*this);
    return WebServiceRequestProvider::GetItem(name);
}

// The name "1" asks for a window that wraps around; another name gives one that does not reach
// before index 0. The window holds this provider itself, not a copy, so a later SetParam affects
// its next page, and several windows of one provider share the parameters. A clone keeps them
// apart.
tm::shared_ptr<tm::SceneDataWindow> WebServiceRequestPageProvider::CreateDataWindow(const tm::TDesC8& name) {
    return tm::make_shared<WebServiceRequestPageWindow>(tm::share<WebServiceRequestPageProvider>(this),
                                                        name == tm::TDesC8("1"));
}

}  // namespace mirel::orb
