// The connecting chain and the service's Connect.
#include "Protocols/Halden/HaldenConnectingRequest.h"

#include "Core/Exception.h"
#include "Core/Logger.h"
#include "Core/ServiceProvider.h"
#include "DataProvider/DataSource.h"
#include "DataProvider/Future.h"
#include "DataProvider/JsonProvider.h"
#include "Protocols/Halden/HaldenCacheReloader.h"
#include "Protocols/Halden/HaldenChannelProcesses.h"
#include "Protocols/Halden/HaldenProcesses.h"
#include "Protocols/Halden/HaldenProfileProcesses.h"
#include "Protocols/Halden/HaldenService.h"
#include "Protocols/Halden/HaldenSettings.h"
#include "Protocols/Halden/Profiles.h"
#include "Protocols/OrbWebRequest.h"

#include <sstream>
#include <string>
#include <utility>

namespace mirel::orb {

using tm::data_provider::JsonProvider;

namespace {

using ProviderCallback = void (HaldenConnectingRequest::*)(tm::shared_ptr<tm::SceneDataProvider>);

// Binds weakly, so the processes the chain holds do not hold the chain in return, and an answer
// that comes after its destruction finds nothing to call.
tm::ProviderFunction Weak(HaldenConnectingRequest* chain, ProviderCallback callback) {
    return tm::MakeWeakMemberFunction<void, tm::shared_ptr<tm::SceneDataProvider>>(chain, callback);
}

}  // namespace

HaldenConnectingRequest::HaldenConnectingRequest(tm::weak_ptr<HaldenService> service, tm::Functor success,
                                                 FailureFunction failure)
    : m_Service(std::move(service)), m_Success(std::move(success)), m_Failure(std::move(failure)) {}

HaldenConnectingRequest::~HaldenConnectingRequest() {
    // Nothing reports any more: the handles cancel what they hold.
    m_Ended = true;
    ReleaseAll();
}

// Begins the chain with the network status. It is separate from the constructor because tm::share
// and the weak callbacks need an object that a shared pointer already owns. If the service is
// gone, neither callback is called.
void HaldenConnectingRequest::Start() {
    const auto self = tm::share<HaldenConnectingRequest>(this);
    HaldenService* service = m_Service.get();
    if (!service) return;
    // The password given for this sign-in is this chain's alone: refused, it is gone.
    m_TriedPassword = service->TakeSignInPassword();
    // Held in a local at first, since either callback may run inside Create, before there is a
    // handle to reset.
    tm::shared_ptr<tm::TripleRequestHandle> status =
        tm::TripleRequestHandle::Create(tm::make_shared<NetworkStatusProcess>(m_Service),
                                        Weak(this, &HaldenConnectingRequest::OnMulticastLoaded),
                                        Weak(this, &HaldenConnectingRequest::OnNetworkStatusFailed));
    // A process that answered at once has moved the chain on already.
    if (!m_Ended && !m_SignIn && !m_ContentLoading) m_NetworkStatus = std::move(status);
}

// Picks the way to sign in: multicast, then stored tokens, then user name and password, then the
// sign-in screen. OnAutoAuthFail calls it again with null, which is why the argument is not used.
// With multicast support 1 the first pass tries automatic sign-in; after a failure support is 0
// and the second pass goes on to the other ways.
void HaldenConnectingRequest::OnMulticastLoaded(tm::shared_ptr<tm::SceneDataProvider>) {
    const auto self = tm::share<HaldenConnectingRequest>(this);
    if (m_Ended) return;
    TMLOG(tm::LogInfo, "HaldenConnectingRequest::OnMulticastLoaded");
    m_NetworkStatus.reset();
    HaldenService* service = m_Service.get();
    if (!service) return;
    HaldenSettings& settings = service->GetSettings();
    if (settings.GetMulticastSupported() >= 1) {
        m_SignIn = service->RequestAutoAuthMulticast(
            tm::MakeWeakMemberFunction<void, tm::shared_ptr<JsonProvider>>(this, &HaldenConnectingRequest::OnAuth),
            tm::MakeWeakMemberFunction<void, tm::ErrorReason>(this, &HaldenConnectingRequest::OnAutoAuthFail));
    } else if (!settings.RefreshToken.IsEmpty() && !settings.AccessToken.IsEmpty()) {
        // Signed in already.
        LoadingStep2();
    } else if (const tm::CStringA& password = m_TriedPassword ? *m_TriedPassword : settings.Pwd;
               !settings.Username.IsEmpty() && !password.IsEmpty()) {
        // Lets OnAuth, which also serves multicast sign-in, store the tried password only when a
        // password earned the tokens.
        m_PasswordGrant = true;
        m_SignIn = service->RequestToken(
            settings.Username, password,
            tm::MakeWeakMemberFunction<void, tm::shared_ptr<JsonProvider>>(this, &HaldenConnectingRequest::OnAuth),
            tm::MakeWeakMemberFunction<void, tm::ErrorReason>(this, &HaldenConnectingRequest::OnFail));
    } else {
        // The skin's sign-in screen connects again; this chain ends without a call.
        TMLOG(tm::LogWarning, "HaldenConnectingRequest: no stored sign-in, sign-in asked");
        // Set before the sign-in screen is asked for, so a callback that arrives during that call
        // finds the chain ended.
        m_Ended = true;
        if (tm::IServiceProvider* application = service->GetApplicationProvider().get())
            tm::CallServiceFunctor(application, "$css:RunSignInForceAuth");
    }
}

// Without a network status there is no sign-in attempt: the whole chain fails with the reason read
// from the error.
void HaldenConnectingRequest::OnNetworkStatusFailed(tm::shared_ptr<tm::SceneDataProvider> error) {
    const auto self = tm::share<HaldenConnectingRequest>(this);
    if (m_Ended) return;
    m_NetworkStatus.reset();
    OnFail(ErrorReasonOf(error));
}

// Common end of the multicast and the password sign-in. The tokens and the LoggedIn mark are in
// place before LoadingStep2 sends the next requests.
void HaldenConnectingRequest::OnAuth(tm::shared_ptr<JsonProvider> answer) {
    const auto self = tm::share<HaldenConnectingRequest>(this);
    if (m_Ended) return;
    TMLOG(tm::LogInfo, "OnSucc");
    HaldenService* service = m_Service.get();
    if (!service) return;
    // A granted password is the one stored from now on (saved with the tokens).
    if (m_PasswordGrant && m_TriedPassword) service->GetSettings().Pwd = *m_TriedPassword;
    service->StoreTokens(answer);
    m_SignIn.reset();
    service->GetSettings().LoggedIn = 1;
    LoadingStep2();
}

// A failed multicast sign-in does not fail the chain. Support must be set to 0 before the choice
// is made again, or the same multicast branch would be taken once more.
void HaldenConnectingRequest::OnAutoAuthFail(tm::ErrorReason error) {
    const auto self = tm::share<HaldenConnectingRequest>(this);
    if (m_Ended) return;
    TMLOG(tm::LogWarning, "HaldenConnectingRequest:OnMulticastFail: ", ErrorReasonText(error));
    m_SignIn.reset();
    HaldenService* service = m_Service.get();
    if (!service) return;
    // Leaving the multicast network also empties the stored tokens.
    service->GetSettings().SetMulticastSupported(0);
    OnMulticastLoaded(nullptr);
}

// Starts the device registration and the blackouts side by side, and refreshes the profiles first
// if there are none, since content loading waits for them. It relies on its callers,
// OnMulticastLoaded and OnAuth, to keep the chain alive, because a request may answer before its
// call returns.
void HaldenConnectingRequest::LoadingStep2() {
    HaldenService* service = m_Service.get();
    if (!service || m_Ended) return;
    // The device is registered on every connection.
    tm::shared_ptr<tm::Referenced> device = service->RegisterDevice(
        tm::MakeWeakMemberFunction<void, tm::shared_ptr<JsonProvider>>(
            this, &HaldenConnectingRequest::OnSuccessRegisterDevice),
        tm::MakeWeakMemberFunction<void, tm::ErrorReason>(this, &HaldenConnectingRequest::OnFail));
    // OnFail may have run inside RegisterDevice; its ReleaseAll is over by then, so nothing new
    // may be stored.
    if (m_Ended) return;
    m_Device = std::move(device);

    m_Blackouts = tm::make_shared<RefreshBlackoutsProcess>(m_Service);
    // One callback serves success and failure alike: missing blackouts do not stop the connection.
    const tm::ProviderFunction blackoutsDone = Weak(this, &HaldenConnectingRequest::OnBlackoutsLoaded);
    // A process that ends inside the subscription has reported already.
    m_BlackoutsPending = true;
    tm::shared_ptr<tm::TripleRequestHandle> blackouts =
        tm::TripleRequestHandle::Create(m_Blackouts, blackoutsDone, blackoutsDone);
    if (m_Ended) return;
    // If OnBlackoutsLoaded ran inside Create, the flag is false again and the handle is dropped.
    // Storing it would make EndTest wait for an answer that has already come.
    if (m_BlackoutsPending) m_BlackoutsSubscription = std::move(blackouts);

    tm::IServiceProvider* application = service->GetApplicationProvider().get();
    Profiles* profiles = tm::FindService<Profiles>(application);
    m_Profiles = tm::weak_ptr<Profiles>(profiles);
    // A missing profiles service is logged but not fatal; the content is loaded without it.
    if (!profiles) {
        TMLOG(tm::LogError, "HaldenConnectingRequest:: ProfilesService is expired");
        ContentCacheLoading();
        return;
    }
    // Profiles that are already known are used as they are, so a reconnection goes straight to the
    // content.
    if (!profiles->GetProfileList().empty()) {
        ContentCacheLoading();
        return;
    }
    tm::shared_ptr<tm::TripleRequestHandle> refresh =
        tm::TripleRequestHandle::Create(tm::make_shared<RefreshProfileProcess>(m_Service),
                                        Weak(this, &HaldenConnectingRequest::OnProfilesRefreshed),
                                        Weak(this, &HaldenConnectingRequest::OnFailDataProvider));
    // A refresh that answered inside Create has already started the content loading, and its
    // finished handle is not kept.
    if (!m_Ended && !m_ContentLoading) m_ProfilesRefresh = std::move(refresh);
}

void HaldenConnectingRequest::OnProfilesRefreshed(tm::shared_ptr<tm::SceneDataProvider>) {
    const auto self = tm::share<HaldenConnectingRequest>(this);
    if (m_Ended) return;
    m_ProfilesRefresh.reset();
    ContentCacheLoading();
}

// Unlike failed blackouts, a failed profile refresh ends the chain.
void HaldenConnectingRequest::OnFailDataProvider(tm::shared_ptr<tm::SceneDataProvider> error) {
    const auto self = tm::share<HaldenConnectingRequest>(this);
    if (m_Ended) return;
    TMLOG(tm::LogWarning, "HaldenConnectingRequest:OnFailDataProvider");
    // Read leniently, as OnNetworkStatusFailed does: an empty provider gives an empty reason.
    OnFail(ErrorReasonOf(error));
}

// Loads channels and favorites. m_ContentLoading is set first because EndTest refuses to finish
// without it, however early the device and the blackouts are done.
void HaldenConnectingRequest::ContentCacheLoading() {
    if (m_Ended || !m_Service.get()) return;
    TMLOG(tm::LogInfo, "HaldenConnectingRequest::ContentCacheLoading");
    m_ContentLoading = 1;
    RequestChannels();
    // The chain may have ended inside RequestChannels, for example through OnFail; a favorites
    // process created now would outlive the release.
    if (m_Ended) return;
    m_Favorites = tm::make_shared<HaldenLoadFavoritesProcess>(
        m_Service, tm::MakeWeakMemberFunctor(this, &HaldenConnectingRequest::FavoritesLoaded));
    // Lists that have loaded already may complete it at once.
    const tm::shared_ptr<HaldenLoadFavoritesProcess> favorites = m_Favorites;
    // Called through the local because FavoritesLoaded may reset m_Favorites while Start is still
    // running.
    favorites->Start();
}

void HaldenConnectingRequest::RequestChannels() {
    TMLOG(tm::LogInfo, "HaldenConnectingRequest::RequestChannels");
    m_ChannelsLoader = tm::make_shared<HaldenChannelsLoader>(
        m_Service,
        tm::MakeWeakMemberFunction<void, tm::shared_ptr<HaldenChannelsLoader>>(
            this, &HaldenConnectingRequest::OnChannelsLoaded),
        tm::MakeWeakMemberFunction<void, tm::ErrorReason>(this, &HaldenConnectingRequest::OnFail));
    // The member is set before Start so that OnChannelsLoaded can clear it even from inside Start,
    // and this second reference keeps the loader alive until Start returns.
    const tm::shared_ptr<HaldenChannelsLoader> loader = m_ChannelsLoader;
    loader->Start();
}

// The parameter keeps the loader alive after the member is reset. The member must be cleared
// before EndTest, which takes a set m_ChannelsLoader for unfinished work.
void HaldenConnectingRequest::OnChannelsLoaded(tm::shared_ptr<HaldenChannelsLoader> loader) {
    const auto self = tm::share<HaldenConnectingRequest>(this);
    if (m_Ended) return;
    TMLOG(tm::LogInfo, "HaldenConnectingRequest::OnChannelsLoaded");
    m_ChannelsLoader.reset();
    try {
        if (loader) loader->Apply();
    } catch (const tm::Exception& failure) {
        TMLOG(tm::LogWarning, "HaldenConnectingRequest::OnChannelsLoaded: ", failure.Message());
        // Channels that cannot be applied fail the connection as an unreadable answer would.
        OnFail(OrbNetworkRequestImpl::ParseFailure());
        return;
    }
    EndTest();
}

// The favorites process is given this one callback and none for failure, so it can delay the chain
// but not fail it.
void HaldenConnectingRequest::FavoritesLoaded() {
    const auto self = tm::share<HaldenConnectingRequest>(this);
    if (m_Ended) return;
    TMLOG(tm::LogInfo, "HaldenConnectingRequest::FavoritesLoaded");
    m_Favorites.reset();
    EndTest();
}

// Stores the device token, then asks for the device to be linked. Both steps use m_Device in turn,
// so EndTest sees one pending device until the link is settled.
void HaldenConnectingRequest::OnSuccessRegisterDevice(tm::shared_ptr<JsonProvider> answer) {
    const auto self = tm::share<HaldenConnectingRequest>(this);
    if (m_Ended) return;
    TMLOG(tm::LogInfo, "HaldenConnectingRequest::OnSuccessRegisterDevice");
    HaldenService* service = m_Service.get();
    if (!service) return;
    try {
        service->StoreDeviceToken(answer);
    } catch (const tm::Exception& failure) {
        // An answer without the device token: the chain fails instead of waiting.
        TMLOG(tm::LogWarning, "HaldenConnectingRequest::OnSuccessRegisterDevice: ", failure.Message());
        OnFail(OrbNetworkRequestImpl::ParseFailure());
        return;
    }
    // Replaces the finished registration (kept alive for this call).
    const tm::shared_ptr<tm::Referenced> registration = std::move(m_Device);
    m_Device.reset();
    // Raised before the request, as the answer may come inside it. In that case the flag is down
    // on return, EndTest has been called, and the returned handle must not be stored.
    m_LinkPending = true;
    tm::shared_ptr<tm::Referenced> link = service->RequestLinkDevice(
        tm::MakeWeakMemberFunction<void, tm::shared_ptr<JsonProvider>>(this, &HaldenConnectingRequest::OnDeviceLinked),
        tm::MakeWeakMemberFunction<void, tm::ErrorReason>(this, &HaldenConnectingRequest::OnFailedDeviceLinked));
    if (!m_LinkPending || m_Ended) return;
    if (link) {
        m_Device = std::move(link);
        return;
    }
    // No handle and no answer: the link counts as settled, or the chain would wait for a callback
    // with nothing behind it.
    m_LinkPending = false;
    EndTest();
}

void HaldenConnectingRequest::OnDeviceLinked(tm::shared_ptr<JsonProvider>) {
    const auto self = tm::share<HaldenConnectingRequest>(this);
    if (m_Ended) return;
    m_LinkPending = false;
    m_Device.reset();
    EndTest();
}

// A device that could not be linked still connects; the chain goes on just as after
// OnDeviceLinked.
void HaldenConnectingRequest::OnFailedDeviceLinked(tm::ErrorReason) {
    const auto self = tm::share<HaldenConnectingRequest>(this);
    if (m_Ended) return;
    TMLOG(tm::LogInfo, "HaldenConnectingRequest::OnFailedDeviceLinked");
    m_LinkPending = false;
    m_Device.reset();
    EndTest();
}

// Runs for loaded and for failed blackouts. The flag tells LoadingStep2, if it is still inside
// Create, that the answer has come.
void HaldenConnectingRequest::OnBlackoutsLoaded(tm::shared_ptr<tm::SceneDataProvider>) {
    const auto self = tm::share<HaldenConnectingRequest>(this);
    if (m_Ended) return;
    TMLOG(tm::LogInfo, "HaldenConnectingRequest:OnBlackoutsLoaded");
    // The process stays held until its blackouts are applied.
    m_BlackoutsPending = false;
    m_BlackoutsSubscription.reset();
    EndTest();
}

// Meeting point of the parallel work: each part clears its member and calls this, and the last one
// finishes the chain. If channels and favorites are done but m_Device is still set, it returns;
// OnDeviceLinked later clears m_Device and the next call succeeds.
void HaldenConnectingRequest::EndTest() {
    if (m_Ended || !m_ContentLoading || m_ChannelsLoader || m_Device || m_BlackoutsSubscription || m_Favorites)
        return;
    const auto self = tm::share<HaldenConnectingRequest>(this);
    // Set before anything else runs, so success is reported at most once and late callbacks return
    // at once.
    m_Ended = true;
    // Applied only here, after OnChannelsLoaded has applied the channels, and before ReleaseAll
    // drops the process.
    if (const tm::shared_ptr<RefreshBlackoutsProcess> blackouts = m_Blackouts) blackouts->Apply();
    ReleaseAll();
    // Comes last, because the callback may release the owner's handle; self keeps the chain alive
    // until this returns.
    if (m_Success) m_Success();
}

// The first failure ends the chain and is the only one reported; the work still running is
// cancelled before the callback, which may start a new connection.
void HaldenConnectingRequest::OnFail(tm::ErrorReason error) {
    const auto self = tm::share<HaldenConnectingRequest>(this);
    if (m_Ended) return;
    TMLOG(tm::LogWarning, "HaldenConnectingRequest:OnFail: ", ErrorReasonText(error));
    m_Ended = true;
    ReleaseAll();
    if (m_Failure) m_Failure(error);
}

// The destructor, EndTest and OnFail set m_Ended before they call this, so a callback that still
// slips through does nothing.
void HaldenConnectingRequest::ReleaseAll() {
    // In this order; a released handle cancels without calling back.
    m_SignIn.reset();
    m_ChannelsLoader.reset();
    m_Device.reset();
    m_NetworkStatus.reset();
    m_ProfilesRefresh.reset();
    m_Favorites.reset();
    m_BlackoutsSubscription.reset();
    m_Blackouts.reset();
}

// ---- The service's Connect ----

tm::shared_ptr<tm::Referenced> HaldenService::Connect(tm::Functor success, ErrorFunction failure) {
    // The caller has to keep the returned handle: the requests know the chain only weakly, so
    // dropping it destroys the chain and cancels what is pending.
    const tm::shared_ptr<HaldenConnectingRequest> chain = tm::make_shared<HaldenConnectingRequest>(
        tm::weak_ptr<HaldenService>(this), std::move(success), std::move(failure));
    // Either callback may already have run when this returns, before the caller has the handle.
    chain->Start();
    return chain;
}

}  // namespace mirel::orb
