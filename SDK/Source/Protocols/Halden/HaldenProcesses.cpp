// The process registry, the processes that prepare the client (network
// status, sign-in, device registration) and the network listener.
#include "Protocols/Halden/HaldenProcesses.h"

#include "Core/Exception.h"
#include "Core/Logger.h"
#include "Core/TextView.h"
#include "DataProvider/JsonProvider.h"
#include "Periphery/ErrorReasonProvider.h"
#include "Protocols/Halden/HaldenChannelProcesses.h"
#include "Protocols/Halden/HaldenProfileProcesses.h"
#include "Protocols/Halden/HaldenService.h"
#include "Protocols/Halden/HaldenSettings.h"
#include "Protocols/OrbWebRequest.h"

#include <sstream>
#include <utility>

namespace mirel::orb {

using tm::data_provider::JsonProvider;

// Goes through the type's own stream operator, so log lines show an error the way that operator
// prints it.
tm::CStringA ErrorReasonText(const tm::ErrorReason& reason) {
    std::ostringstream out;
    out << reason;
    const std::string text = out.str();
    return tm::CStringA(text.data(), int32_t(text.size()));
}

// The reverse of wrapping a reason in an ErrorReasonProvider: reads "Error" and "Code" back out of
// a provider. A null provider gives a default reason, so callers can pass on an error they have
// not checked.
tm::ErrorReason ErrorReasonOf(const tm::shared_ptr<tm::SceneDataProvider>& provider) {
    tm::ErrorReason reason;
    if (!provider) return reason;
    tm::CStringA error;
    provider->GetStringId("Error", error);
    reason.error = tm::CString::FromUtf8(error.Des());
    provider->GetInt("Code", reason.code);
    return reason;
}

// ---- Registry ----

bool SplitProcessName(const tm::TDesC8& text, tm::TDesC8& name, tm::TDesC8& argument) {
    // Both a negative position and one at or past the end count as "no separator". In that case
    // name and argument are left untouched, so a caller must look at the result before using them.
    const int32_t colon = tm::FindSeparator(text, ':');
    if (colon < 0 || colon >= text.Length()) return false;
    tm::Split(text, ':', name, argument);
    return true;
}

// Strips one outer pair of parentheses, and only if the first one is closed by the last one.
// "(a:b)" becomes "a:b" and "((a))" becomes "(a)", while "(a)(b)" comes back unchanged because the
// depth is already 0 at its third character. Text shorter than two characters is returned as it
// is.
tm::TDesC8 UnwrapName(const tm::TDesC8& text) noexcept {
    const int32_t n = text.Length();
    if (n < 2 || text[0] != '(' || text[n - 1] != ')') return text;
    int32_t depth = 0;
    // The last character is not visited: it is known to be ')' and is the one place where the
    // depth may return to 0.
    for (int32_t i = 0; i < n - 1; ++i) {
        if (text[i] == '(') ++depth;
        else if (text[i] == ')' && --depth == 0) return text;
    }
    return text.Mid(1, n - 2);
}

// Maps a process name to a new process object. Fixed names are compared whole first, then the text
// is split at the colon and offered to the profile processes, then to FAQ. A name that none of
// them knows gives null.
tm::shared_ptr<tm::SceneDataProvider> HaldenService::CreateProcess(const tm::weak_ptr<HaldenService>& service,
                                                                   const tm::TDesC8& processName) {
    // Whole names take no argument.
    if (processName == "NetworkStatusProcess") return tm::make_shared<NetworkStatusProcess>(service);
    if (processName == "LoginProcess") return tm::make_shared<HaldenLoginProcess>(service);
    if (processName == "RegisterDeviceProcess") return tm::make_shared<RegisterDeviceProcess>(service);
    if (processName == "RefreshSubscribedChannelsProcess")
        return tm::make_shared<RefreshSubscribedChannelsProcess>(service);
    if (processName == "RefreshProfileProcess") return tm::make_shared<RefreshProfileProcess>(service);
    tm::TDesC8 name;
    tm::TDesC8 argument;
    if (!SplitProcessName(processName, name, argument)) return nullptr;
    // Null here means only that the name is not a profile process, so the search goes on.
    if (tm::shared_ptr<tm::SceneDataProvider> profile = CreateProfileProcessByName(service, name, argument))
        return profile;
    if (name == "FAQ") {
        // The argument is itself a pair. "((a):(b))" loses its outer parentheses, splits into
        // "(a)" and "(b)", and each half is unwrapped to "a" and "b". The form "(a):(b)" works as
        // well, since UnwrapName leaves it whole: its first parenthesis closes before the end.
        const tm::SplitResult faq = tm::Split(UnwrapName(argument), ':');
        return RequestFAQ(service, UnwrapName(faq.head), UnwrapName(faq.tail));
    }
    return nullptr;
}

// ---- Common shape ----

HaldenProcess::HaldenProcess(tm::weak_ptr<HaldenService> service) : m_Service(std::move(service)) {
    // A process runs on when its subscribers leave; only its last reference stops it.
    m_Changed.SetOnEmpty(tm::Functor());
}

HaldenProcess::~HaldenProcess() = default;

// Cancelling means letting go of the request handle; no event is fired for it.
void HaldenProcess::CancelRequest() { m_Pending.reset(); }

void HaldenProcess::FireSucceeded() {
    // Held for the call: a subscriber may release the last reference.
    const auto self = tm::share<tm::SceneDataProvider>(this);
    m_Changed.Fire(self);
}

// Wraps the reason in a provider, the form in which FireFailed hands errors to subscribers.
void HaldenProcess::FireFailedWith(const tm::ErrorReason& error) {
    FireFailed(tm::make_shared<tm::ErrorReasonProvider>(error));
}

// ---- Network status ----

NetworkStatusProcess::NetworkStatusProcess(tm::weak_ptr<HaldenService> service) : HaldenProcess(std::move(service)) {}

NetworkStatusProcess::~NetworkStatusProcess() = default;

const tm::TypeDesc* NetworkStatusProcess::GetType() const { return tm::TypeOf<NetworkStatusProcess>(); }

// Asks the service for the network's data. The answer ends in OnNetworkStatusLoaded or
// OnNetworkStatusFailed, and both drop the handle before they fire.
void NetworkStatusProcess::StartRequest() {
    HaldenService* service = m_Service.get();
    if (!service) return;
    m_Pending = service->RequestNetworks(
        tm::MakeWeakMemberFunction<void, tm::shared_ptr<JsonProvider>>(this,
                                                                       &NetworkStatusProcess::OnNetworkStatusLoaded),
        tm::MakeWeakMemberFunction<void, tm::ErrorReason>(this, &NetworkStatusProcess::OnNetworkStatusFailed));
}

// Success means that an answer came, not that it was complete. A null answer leaves the local
// defaults, so multicast is switched off, region and address are emptied, and the process still
// succeeds.
void NetworkStatusProcess::OnNetworkStatusLoaded(tm::shared_ptr<JsonProvider> answer) {
    m_Pending.reset();
    int32_t iptvSupported = 0;
    tm::CStringA region;
    tm::CStringA address;
    if (answer) {
        answer->FindInt("data:iptv_supported", iptvSupported);
        answer->FindStringId("data:region_uid", region);
        answer->FindStringId("data:ip", address);
    }
    TMLOG(tm::LogInfo, "NetworkStatusProcess::OnNetworkLoaded: multicast_supported = ", iptvSupported);
    // The settings are written before FireSucceeded, so a subscriber that reads them in its
    // callback sees the new values. Support reported as 1 with an empty MulticastAuthServer is
    // still stored as 0.
    if (HaldenService* service = m_Service.get()) {
        HaldenSettings& settings = service->GetSettings();
        // Multicast sign-in needs the network's own authentication server.
        settings.SetMulticastSupported(iptvSupported != 0 && !settings.MulticastAuthServer.IsEmpty() ? 1 : 0);
        settings.RegionUid = region;
        settings.ClientAddress = address;
    }
    FireSucceeded();
}

// Without an answer multicast counts as unsupported. The region and address in the settings are
// not touched here.
void NetworkStatusProcess::OnNetworkStatusFailed(tm::ErrorReason error) {
    m_Pending.reset();
    if (HaldenService* service = m_Service.get()) service->GetSettings().SetMulticastSupported(0);
    FireFailedWith(error);
}

// ---- Device registration ----

RegisterDeviceProcess::RegisterDeviceProcess(tm::weak_ptr<HaldenService> service)
    : HaldenProcess(std::move(service)) {}

RegisterDeviceProcess::~RegisterDeviceProcess() = default;

const tm::TypeDesc* RegisterDeviceProcess::GetType() const { return tm::TypeOf<RegisterDeviceProcess>(); }

void RegisterDeviceProcess::StartRequest() {
    HaldenService* service = m_Service.get();
    if (!service) return;
    m_Pending = service->RegisterDevice(
        tm::MakeWeakMemberFunction<void, tm::shared_ptr<JsonProvider>>(this, &RegisterDeviceProcess::OnRegistered),
        tm::MakeWeakMemberFunction<void, tm::ErrorReason>(this, &RegisterDeviceProcess::OnFail));
}

// The token is stored before success is reported, so subscribers can count on StoreDeviceToken
// having run if the service is still there.
void RegisterDeviceProcess::OnRegistered(tm::shared_ptr<JsonProvider> answer) {
    try {
        if (HaldenService* service = m_Service.get()) service->StoreDeviceToken(answer);
    } catch (const tm::Exception&) {
        // An answer without the token: the process fails instead of never ending.
        OnFail(OrbNetworkRequestImpl::ParseFailure());
        // OnFail has already dropped the handle and fired; going on would report success as well.
        return;
    }
    m_Pending.reset();
    FireSucceeded();
}

void RegisterDeviceProcess::OnFail(tm::ErrorReason error) {
    TMLOG(tm::LogWarning, "RegisterDeviceProcess:OnFail");
    m_Pending.reset();
    FireFailedWith(error);
}

// ---- Sign-in ----

HaldenLoginProcess::HaldenLoginProcess(tm::weak_ptr<HaldenService> service) : m_Service(std::move(service)) {}

HaldenLoginProcess::~HaldenLoginProcess() = default;

const tm::TypeDesc* HaldenLoginProcess::GetType() const { return tm::TypeOf<HaldenLoginProcess>(); }

tm::Functor HaldenLoginProcess::GetFunctor(const tm::TDesC8& name) {
    if (name == "Start") return tm::MakeWeakMemberFunctor(this, &HaldenLoginProcess::Start);
    return nullptr;
}

// The empty name is the success event. "OnError" ends a sign-in attempt, while "OnNoAnswer" is a
// notice sent while it is still running. Other names give null.
tm::shared_ptr<tm::Future> HaldenLoginProcess::GetEvent(const tm::TDesC8& name) {
    if (name.IsEmpty()) return m_Connected.CreateFuture();
    if (name == "OnError") return m_Failed.CreateFuture();
    if (name == "OnNoAnswer") return m_NoAnswer.CreateFuture();
    return nullptr;
}

// The watch for missing answers is in place before Connect is called, so a notice raised during
// that call is not lost. Starting again replaces both handles.
void HaldenLoginProcess::Start() {
    TMLOG(tm::LogInfo, "LoginProvider::Start");
    HaldenService* service = m_Service.get();
    if (!service) return;
    m_NoAnswerWatch = service->GetNoAnswerEvent().CreateFuture();
    m_NoAnswerWatch->SetCallback(
        tm::MakeWeakMemberFunction<void, tm::shared_ptr<tm::SceneDataProvider>>(this, &HaldenLoginProcess::OnNoAnswer));
    m_Pending = service->Connect(
        tm::MakeWeakMemberFunctor(this, &HaldenLoginProcess::OnTVServiceConnected),
        tm::MakeWeakMemberFunction<void, tm::ErrorReason>(this, &HaldenLoginProcess::OnError));
}

void HaldenLoginProcess::OnTVServiceConnected() {
    TMLOG(tm::LogInfo, "LoginProvider::OnTVServiceConnected");
    m_Pending.reset();
    // With the watch gone, no "OnNoAnswer" can follow the end of the sign-in.
    m_NoAnswerWatch.reset();
    const auto self = tm::share<tm::SceneDataProvider>(this);
    m_Connected.Fire(self);
}

void HaldenLoginProcess::OnError(tm::ErrorReason error) {
    TMLOG(tm::LogInfo, "LoginProvider::OnError: ", ErrorReasonText(error));
    const tm::shared_ptr<tm::SceneDataProvider> reason = tm::make_shared<tm::ErrorReasonProvider>(error);
    m_Pending.reset();
    m_NoAnswerWatch.reset();
    // Not passed to the event, only held so that the object outlives a subscriber that drops the
    // last reference during Fire.
    const auto self = tm::share<tm::SceneDataProvider>(this);
    m_Failed.Fire(reason);
}

// m_Pending is left alone on purpose: the connection attempt is still running and can yet end in
// OnTVServiceConnected or OnError. The cast serves the log line only; subscribers get the provider
// as it came.
void HaldenLoginProcess::OnNoAnswer(tm::shared_ptr<tm::SceneDataProvider> reason) {
    const auto* error = dynamic_cast<const tm::ErrorReasonProvider*>(reason.get());
    TMLOG(tm::LogInfo, "LoginProvider::OnNoAnswer: ", ErrorReasonText(error ? error->GetReason() : tm::ErrorReason()));
    // Once a start: the chain goes on asking, and the menu has been told.
    m_NoAnswerWatch.reset();
    const auto self = tm::share<tm::SceneDataProvider>(this);
    m_NoAnswer.Fire(reason);
}

// ---- Network listener ----

HaldenNetworkListener::HaldenNetworkListener(tm::weak_ptr<HaldenService> service) : m_Service(std::move(service)) {}

HaldenNetworkListener::~HaldenNetworkListener() = default;

// Reads the network status again whenever a connection comes up. Other states return early and
// leave the stored region and a running process as they are.
void HaldenNetworkListener::OnConnectionChanged(int32_t, int32_t state) {
    if (state != tm::network::kConnected) return;
    HaldenService* service = m_Service.get();
    if (!service) return;
    // The process fills it again.
    service->GetSettings().RegionUid = tm::CStringA();
    // One callback serves success and failure, because the process has updated the settings itself
    // by then and the listener only has to let go of it.
    const tm::ProviderFunction done = tm::MakeWeakMemberFunction<void, tm::shared_ptr<tm::SceneDataProvider>>(
        this, &HaldenNetworkListener::OnNetworkStatus);
    // Replacing the handle drops a process still running, and its request.
    m_Subscription = tm::TripleRequestHandle::Create(tm::make_shared<NetworkStatusProcess>(m_Service), done, done);
}

void HaldenNetworkListener::OnNetworkStatus(tm::shared_ptr<tm::SceneDataProvider>) { m_Subscription.reset(); }

}  // namespace mirel::orb
