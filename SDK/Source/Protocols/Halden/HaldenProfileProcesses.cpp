// The profile processes: switch, refresh and creation.
#include "Protocols/Halden/HaldenProfileProcesses.h"

#include "Core/CyclicTimer.h"
#include "Core/Exception.h"
#include "Core/Logger.h"
#include "Core/ServiceProvider.h"
#include "DataProvider/JsonProvider.h"
#include "Periphery/ErrorReasonProvider.h"
#include "Protocols/Absolute/AbsoluteWebService.h"
#include "Protocols/Halden/HaldenChannelProcesses.h"
#include "Protocols/Halden/HaldenService.h"
#include "Protocols/Halden/HaldenSettings.h"
#include "Protocols/Halden/ProfileConversion.h"
#include "Protocols/Halden/Profiles.h"

#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace mirel::orb {

using tm::data_provider::JsonProvider;

namespace {

// The reason reported when a request could not even be started, so there is no server error to
// pass on; -1 marks it.
tm::ErrorReason NotSent() { return tm::ErrorReason{tm::CString(u"Request not sent"), tm::CString(), -1}; }

// Gives null when the service is gone, so callers check one pointer instead of the whole chain.
Profiles* ApplicationProfiles(HaldenService* service) {
    if (!service) return nullptr;
    tm::IServiceProvider* application = service->GetApplicationProvider().get();
    return tm::FindService<Profiles>(application);
}

}  // namespace

// ---- Switch ----

SwitchProfileProcess::SwitchProfileProcess(tm::weak_ptr<HaldenService> service, const tm::TDesC8& profileId)
    : HaldenProcess(std::move(service)), m_TargetId(profileId) {
    // Both profiles are looked up when the process is created, not when it starts. The profile
    // that is current at this moment is the one a failure returns to, and an id missing from the
    // list leaves m_Target null for StartRequest to report.
    Profiles* profiles = ApplicationProfiles(m_Service.get());
    if (!profiles) return;
    m_Profiles = tm::weak_ptr<Profiles>(profiles);
    m_Previous = profiles->GetCurrentProfile();
    m_Target = Profiles::FindProfile(profiles->GetProfileList(), profileId, nullptr);
}

SwitchProfileProcess::~SwitchProfileProcess() = default;

const tm::TypeDesc* SwitchProfileProcess::GetType() const { return tm::TypeOf<SwitchProfileProcess>(); }

void SwitchProfileProcess::CancelRequest() { m_Pending.reset(); }

// The switch runs in steps: select the target, obtain a token for it, store the token and renew
// the cache, then load channels and favourites side by side. Success is fired when both loads are
// done; a failure on the way goes through OnFail.
void SwitchProfileProcess::StartRequest() {
    const auto self = tm::share<tm::SceneDataProvider>(this);
    const tm::CStringA text = tm::TDesC8("can't find profile ") + m_TargetId.Des();
    const tm::ErrorReason notFound{tm::CString::FromUtf8(text.Des()), tm::CString(), 0};
    Profiles* profiles = m_Profiles.get();
    if (!m_Target || !profiles) {
        OnFail(notFound);
        return;
    }
    // The target is current from here on; a failure brings back the previous one.
    if (!profiles->SelectProfile(m_Target->Id)) {
        OnFail(notFound);
        return;
    }
    HaldenService* service = m_Service.get();
    if (!service) return;
    // Kept in a local first, because OnFail may be called before RequestSameAccountToken returns.
    tm::shared_ptr<tm::Referenced> grant = service->RequestSameAccountToken(
        m_Target->Id,
        tm::MakeWeakMemberFunction<void, tm::shared_ptr<JsonProvider>>(this, &SwitchProfileProcess::OnUserSwitched),
        tm::MakeWeakMemberFunction<void, tm::ErrorReason>(this, &SwitchProfileProcess::OnFail));
    // The failure has already been fired from inside the call. Without this check the null handle
    // would be reported as a second one.
    if (m_Failed) return;
    // No handle and no failure callback means nothing is under way, so the process has to end
    // itself here.
    if (!grant) {
        OnFail(NotSent());
        return;
    }
    m_Pending = std::move(grant);
}

void SwitchProfileProcess::OnUserSwitched(tm::shared_ptr<JsonProvider> answer) {
    const auto self = tm::share<tm::SceneDataProvider>(this);
    TMLOG(tm::LogInfo, "SwitchProfileProcess:OnUserSwitched");
    HaldenService* service = m_Service.get();
    if (!service) return;
    // The order matters: tokens, cache and current user are brought over to the new profile before
    // the channel and favourites loads begin, as those loads are meant for the new user.
    service->StoreTokens(answer);
    // No answer cached for the previous user may be served to this one.
    if (const tm::shared_ptr<AbsoluteWebService>& templates = service->GetRequestTemplates())
        templates->ReplaceCache(service->GetTimerManager());
    service->UpdateCurrentUser();
    RequestChannels();
    // The channel loader can fail during its Start; the favourites are then not begun.
    if (m_Failed) return;
    m_Favorites = tm::make_shared<HaldenLoadFavoritesProcess>(
        m_Service, tm::MakeWeakMemberFunctor(this, &SwitchProfileProcess::FavoritesLoaded));
    // Held first: lists that have loaded already complete it at once.
    const tm::shared_ptr<HaldenLoadFavoritesProcess> favorites = m_Favorites;
    favorites->Start();
}

void SwitchProfileProcess::RequestChannels() {
    TMLOG(tm::LogInfo, "SwitchProfileProcess::RequestChannels");
    const tm::shared_ptr<HaldenChannelsLoader> loader = tm::make_shared<HaldenChannelsLoader>(
        m_Service,
        tm::MakeWeakMemberFunction<void, tm::shared_ptr<HaldenChannelsLoader>>(
            this, &SwitchProfileProcess::OnChannelsLoaded),
        tm::MakeWeakMemberFunction<void, tm::ErrorReason>(this, &SwitchProfileProcess::OnFail));
    // Replaces the finished grant's handle.
    m_Pending = loader;
    // Started only after m_Pending holds the loader. A loader that finishes at once clears
    // m_Pending in OnChannelsLoaded; if it were stored afterwards, the handle would stay set and
    // SucceedIfDone would wait for ever. The local reference keeps the loader alive through that
    // reset.
    loader->Start();
}

void SwitchProfileProcess::OnChannelsLoaded(tm::shared_ptr<HaldenChannelsLoader> loader) {
    const auto self = tm::share<tm::SceneDataProvider>(this);
    TMLOG(tm::LogInfo, "SwitchProfileProcess::OnChannelsLoaded");
    // The loaded channels take effect here, before m_Pending is cleared and success can be fired.
    if (loader) loader->Apply();
    m_Pending.reset();
    // When the favourites are still loading, FavoritesLoaded finishes the process instead.
    if (!m_Favorites) SucceedIfDone();
}

// The counterpart of OnChannelsLoaded: clears its own half and finishes only if the channels are
// done too.
void SwitchProfileProcess::FavoritesLoaded() {
    const auto self = tm::share<tm::SceneDataProvider>(this);
    TMLOG(tm::LogInfo, "SwitchProfileProcess::FavoritesLoaded");
    m_Favorites.reset();
    if (!m_Pending) SucceedIfDone();
}

// The two loads may end in either order, and the later one fires. If the channels come first,
// m_Favorites is still set and nothing happens; FavoritesLoaded then clears it, finds m_Pending
// empty and gets through to here.
void SwitchProfileProcess::SucceedIfDone() {
    if (m_Failed || m_Pending || m_Favorites) return;
    FireSucceeded();
}

void SwitchProfileProcess::OnFail(tm::ErrorReason error) {
    const auto self = tm::share<tm::SceneDataProvider>(this);
    TMLOG(tm::LogWarning, "SwitchProfileProcess:OnFail: ", ErrorReasonText(error));
    // Set before anything else is told, so a load that completes from now on is stopped in
    // SucceedIfDone.
    m_Failed = true;
    // If no profile was current when the process was created, there is nothing to go back to and
    // the selection stays as it is.
    if (m_Previous)
        if (Profiles* profiles = m_Profiles.get()) profiles->SelectProfile(m_Previous->Id);
    // The running step and the favourites waiter stay held; m_Failed keeps a
    // later completion from firing.
    FireFailedWith(error);
}

// ---- Refresh ----

RefreshProfileProcess::RefreshProfileProcess(tm::weak_ptr<HaldenService> service) : HaldenProcess(std::move(service)) {}

RefreshProfileProcess::~RefreshProfileProcess() = default;

const tm::TypeDesc* RefreshProfileProcess::GetType() const { return tm::TypeOf<RefreshProfileProcess>(); }

void RefreshProfileProcess::CancelRequest() { Reset(); }

// Brings the loading state back to idle for a new start, a cancel or a failure. With the flags
// false and no profile answer held, a later OnAllLoaded returns without doing anything.
void RefreshProfileProcess::Reset() {
    m_AvatarRequest.reset();
    m_ProfileRequest.reset();
    m_AvatarAnswer.reset();
    m_ProfileAnswer.reset();
    m_ProfilesPending = false;
    m_AvatarsPending = false;
}

Profiles* RefreshProfileProcess::FindProfiles() const {
    HaldenService* service = m_Service.get();
    return service ? service->GetProfiles().get() : nullptr;
}

// Requests the profile list, which is required, and the avatar list, which is optional. The
// answers are only stored as they arrive; OnAllLoaded does the work once neither is awaited.
void RefreshProfileProcess::StartRequest() {
    const auto self = tm::share<tm::SceneDataProvider>(this);
    // A restart must not combine an answer of the previous run with a new one.
    Reset();
    HaldenService* service = m_Service.get();
    if (!service) return;
    const tm::shared_ptr<AbsoluteWebService> templates = service->GetRequestTemplates();
    Profiles* profiles = FindProfiles();
    if (!templates || !profiles) {
        OnProfilesFailed(tm::make_shared<tm::ErrorReasonProvider>(NotSent()));
        return;
    }
    using Callback = void (RefreshProfileProcess::*)(tm::shared_ptr<tm::SceneDataProvider>);
    const auto run = [&](const char* name, Callback success, Callback failure) {
        return templates->RunRequest(
            name, tm::MakeWeakMemberFunction<void, tm::shared_ptr<tm::SceneDataProvider>>(this, success),
            tm::MakeWeakMemberFunction<void, tm::shared_ptr<tm::SceneDataProvider>>(this, failure));
    };
    // Callbacks may come during RunRequest (a cached answer): the flags say
    // what still waits, and OnAllLoaded waits for the end of this function.
    m_Starting = true;
    // Raised before the request because a callback inside RunRequest lowers it again. If it is
    // still up afterwards, the answer is yet to come and the handle has to be kept; if it is down,
    // the handle is of no more use.
    m_ProfilesPending = true;
    tm::shared_ptr<tm::TripleRequestHandle> request =
        run("ListProfiles", &RefreshProfileProcess::OnProfilesLoaded, &RefreshProfileProcess::OnProfilesFailed);
    if (m_ProfilesPending) {
        if (request) {
            m_ProfileRequest = std::move(request);
        } else {
            // Reset does not touch m_Starting, so the early ways out clear it themselves.
            m_Starting = false;
            TMLOG(tm::LogWarning, "RefreshProfileProcess: no request template \"ListProfiles\"");
            OnProfilesFailed(tm::make_shared<tm::ErrorReasonProvider>(NotSent()));
            return;
        }
    } else if (!m_ProfileAnswer) {
        // It failed at once.
        m_Starting = false;
        return;
    }
    // Avatars are asked for only while none are held; later refreshes reuse the list.
    if (profiles->Avatars.empty()) {
        m_AvatarsPending = true;
        request = run("ListAvatars", &RefreshProfileProcess::OnAvatarsLoaded, &RefreshProfileProcess::OnAvatarsFailed);
        if (m_AvatarsPending) {
            // No avatar request is not an error. Lowering the flag keeps OnAllLoaded from waiting
            // for an answer that will not come.
            if (request) m_AvatarRequest = std::move(request);
            else m_AvatarsPending = false;
        }
    }
    m_Starting = false;
    // Needed when the answers came during this function, as their own calls were turned away by
    // m_Starting. If something is still awaited, this call returns at once and the last callback
    // does the work.
    OnAllLoaded();
}

void RefreshProfileProcess::OnProfilesLoaded(tm::shared_ptr<tm::SceneDataProvider> answer) {
    const auto self = tm::share<tm::SceneDataProvider>(this);
    m_ProfileRequest.reset();
    m_ProfilesPending = false;
    m_ProfileAnswer = std::move(answer);
    OnAllLoaded();
}

void RefreshProfileProcess::OnAvatarsLoaded(tm::shared_ptr<tm::SceneDataProvider> answer) {
    const auto self = tm::share<tm::SceneDataProvider>(this);
    m_AvatarRequest.reset();
    m_AvatarsPending = false;
    m_AvatarAnswer = std::move(answer);
    OnAllLoaded();
}

// Also reached from OnAllLoaded when the answer held no usable profile. Reset drops an avatar
// request still running, so it cannot carry on a refresh that has failed.
void RefreshProfileProcess::OnProfilesFailed(tm::shared_ptr<tm::SceneDataProvider> error) {
    const auto self = tm::share<tm::SceneDataProvider>(this);
    TMLOG(tm::LogWarning, "RefreshProfileProcess:OnFailDataProvider");
    Reset();
    FireFailed(error ? error : tm::make_shared<tm::ErrorReasonProvider>());
}

// Missing avatars do not fail the refresh. The stored avatar list is not changed, so it stays
// empty and the next refresh asks for it again.
void RefreshProfileProcess::OnAvatarsFailed(tm::shared_ptr<tm::SceneDataProvider>) {
    const auto self = tm::share<tm::SceneDataProvider>(this);
    TMLOG(tm::LogWarning, "RefreshProfileProcess:OnAvatarsFailed");
    m_AvatarRequest.reset();
    m_AvatarAnswer.reset();
    m_AvatarsPending = false;
    OnAllLoaded();
}

// The meeting point of both requests, called after each answer and at the end of StartRequest. It
// passes only when the start is over, nothing is awaited and a profile answer is there.
void RefreshProfileProcess::OnAllLoaded() {
    if (m_Starting || m_ProfilesPending || m_AvatarsPending || !m_ProfileAnswer) return;
    const auto self = tm::share<tm::SceneDataProvider>(this);
    HaldenService* service = m_Service.get();
    Profiles* profiles = FindProfiles();
    if (!service || !profiles) return;

    Profiles::ProfileList loaded;
    // Taken out of the member, so a further call stops at the first check and one answer is worked
    // through once.
    const tm::shared_ptr<tm::SceneDataProvider> answer = std::move(m_ProfileAnswer);
    m_ProfileAnswer.reset();
    const tm::shared_ptr<tm::SceneDataIterator> data = answer->GetItemsIterator("data");
    for (; data && data->IsValid(); data->Next()) {
        // The exception is caught for each entry: a profile that cannot be read is logged and left
        // out, and the others are still loaded.
        try {
            if (tm::shared_ptr<Profile> profile = CreateProfile(data->GetItem(""), service->GetSkins()))
                loaded.push_back(std::move(profile));
        } catch (const tm::Exception& failure) {
            TMLOG(tm::LogWarning, "RefreshProfileProcess: profile left out: ", failure.Message());
        }
    }
    if (const tm::shared_ptr<tm::SceneDataProvider> avatars = std::move(m_AvatarAnswer)) {
        m_AvatarAnswer.reset();
        // CreateAvatars keeps only entries with both an id and a template.
        std::vector<Profiles::Avatar> list = CreateAvatars(avatars);
        std::erase_if(list, [](const Profiles::Avatar& a) { return a.first.IsEmpty() || a.second.IsEmpty(); });
        // Stored before the check for an empty profile list, so new avatars are kept even if the
        // refresh then fails.
        profiles->Avatars = std::move(list);
    }
    // True for an answer without "data" as well as for one whose entries were all left out.
    if (loaded.empty()) {
        // The old list stays.
        OnProfilesFailed(tm::make_shared<tm::ErrorReasonProvider>());
        return;
    }
    // Read before SetProfiles replaces the list, so that the same profile can be selected again by
    // its id in the new one.
    tm::CStringA current = profiles->GetCurrentProfileId();
    profiles->SetProfiles(std::move(loaded));
    // No profile is current yet, but the settings remember a user. Selecting that profile is not
    // enough, as it needs its own tokens and channels, so a full switch is run. If the new list
    // does not have the id, the code goes on to SelectAndSucceed.
    if (current.IsEmpty() && !service->GetSettings().CurrentUser.IsEmpty()) {
        current = service->GetSettings().CurrentUser;
        if (Profiles::FindProfile(profiles->GetProfileList(), current, nullptr)) {
            const tm::shared_ptr<SwitchProfileProcess> change =
                tm::make_shared<SwitchProfileProcess>(m_Service, current);
            // The same pattern as in StartRequest: the switch may end inside Create, and its
            // handle is then not stored.
            m_SwitchRunning = true;
            tm::shared_ptr<tm::TripleRequestHandle> subscription = tm::TripleRequestHandle::Create(
                change,
                tm::MakeWeakMemberFunction<void, tm::shared_ptr<tm::SceneDataProvider>>(
                    this, &RefreshProfileProcess::OnSwitchDone),
                tm::MakeWeakMemberFunction<void, tm::shared_ptr<tm::SceneDataProvider>>(
                    this, &RefreshProfileProcess::OnSwitchFailed));
            if (m_SwitchRunning) m_Switch = std::move(subscription);
            // Nothing is fired here; OnSwitchDone or OnSwitchFailed ends the refresh.
            return;
        }
    }
    SelectAndSucceed(current);
}

// The profile is selected before UpdateCurrentUser runs. The result of SelectProfile is not looked
// at, so the refresh succeeds either way.
void RefreshProfileProcess::SelectAndSucceed(const tm::TDesC8& id) {
    if (Profiles* profiles = FindProfiles()) profiles->SelectProfile(id);
    if (HaldenService* service = m_Service.get()) service->UpdateCurrentUser();
    FireSucceeded();
}

// No selection is needed, because the switch has already selected the profile and updated the
// current user.
void RefreshProfileProcess::OnSwitchDone(tm::shared_ptr<tm::SceneDataProvider>) {
    const auto self = tm::share<tm::SceneDataProvider>(this);
    m_SwitchRunning = false;
    FireSucceeded();
}

// The profile list itself has loaded, so a failed switch still ends the refresh in success, only
// with another profile selected.
void RefreshProfileProcess::OnSwitchFailed(tm::shared_ptr<tm::SceneDataProvider>) {
    const auto self = tm::share<tm::SceneDataProvider>(this);
    m_SwitchRunning = false;
    // The main profile.
    SelectAndSucceed(tm::TDesC8());
}

// ---- Creation ----

CreateProfileProcess::CreateProfileProcess(tm::weak_ptr<HaldenService> service, const tm::TDesC8& name)
    : HaldenProcess(std::move(service)), m_Name(name) {}

CreateProfileProcess::~CreateProfileProcess() = default;

const tm::TypeDesc* CreateProfileProcess::GetType() const { return tm::TypeOf<CreateProfileProcess>(); }

// Adds "CreatedProfileId" to the names the base class answers. It is found even before a profile
// was created, with an empty value, so subscribers should read it after success and be ready for
// an empty id.
bool CreateProfileProcess::GetStringId(const tm::TDesC8& name, tm::CStringA& value) {
    if (name != "CreatedProfileId") return HaldenProcess::GetStringId(name, value);
    value = m_Created ? m_Created->Id : tm::CStringA();
    return true;
}

void CreateProfileProcess::StartRequest() {
    const auto self = tm::share<tm::SceneDataProvider>(this);
    HaldenService* service = m_Service.get();
    if (!service) return;
    m_Pending = service->RequestCreateUser(
        m_Name,
        tm::MakeWeakMemberFunction<void, tm::shared_ptr<JsonProvider>>(this, &CreateProfileProcess::OnProfileCreated),
        tm::MakeWeakMemberFunction<void, tm::ErrorReason>(this, &CreateProfileProcess::OnCreateFailed));
}

// Creation is followed by a full refresh, so the new profile reaches the shared list the same way
// as the others. The process stays unfinished until that refresh ends.
void CreateProfileProcess::OnProfileCreated(tm::shared_ptr<JsonProvider> answer) {
    const auto self = tm::share<tm::SceneDataProvider>(this);
    TMLOG(tm::LogInfo, "CreateProfileProcess:OnProfileCreated");
    HaldenService* service = m_Service.get();
    if (!service) return;
    if (const tm::shared_ptr<tm::SceneDataProvider> data = answer ? answer->GetItem("data") : nullptr) {
        try {
            // Kept only to answer "CreatedProfileId". If the answer cannot be converted, the id
            // stays empty and the refresh still goes ahead.
            m_Created = CreateProfile(data, service->GetSkins());
        } catch (const tm::Exception& failure) {
            TMLOG(tm::LogWarning, "CreateProfileProcess: ", failure.Message());
        }
    }
    // The creation request is over; the same member then holds the refresh.
    m_Pending.reset();
    const tm::shared_ptr<RefreshProfileProcess> refresh = tm::make_shared<RefreshProfileProcess>(m_Service);
    m_Refreshing = true;
    tm::shared_ptr<tm::TripleRequestHandle> subscription = tm::TripleRequestHandle::Create(
        refresh,
        tm::MakeWeakMemberFunction<void, tm::shared_ptr<tm::SceneDataProvider>>(this,
                                                                                &CreateProfileProcess::OnRefreshed),
        tm::MakeWeakMemberFunction<void, tm::shared_ptr<tm::SceneDataProvider>>(this,
                                                                                &CreateProfileProcess::OnFailed2));
    // Left out when the refresh has already ended inside Create: its callback has cleared
    // m_Pending, and storing the handle now would keep a finished refresh.
    if (m_Refreshing) m_Pending = std::move(subscription);
}

void CreateProfileProcess::OnRefreshed(tm::shared_ptr<tm::SceneDataProvider>) {
    const auto self = tm::share<tm::SceneDataProvider>(this);
    m_Refreshing = false;
    m_Pending.reset();
    // Fired only now, so a subscriber finds the reloaded list when it hears of the success.
    FireSucceeded();
}

// Changes the reason into a provider, so that a failed creation and a failed refresh end in the
// same function.
void CreateProfileProcess::OnCreateFailed(tm::ErrorReason error) {
    OnFailed2(tm::make_shared<tm::ErrorReasonProvider>(error));
}

// After a failed refresh m_Created is kept, so "CreatedProfileId" can still name a profile that
// was created although the process failed.
void CreateProfileProcess::OnFailed2(tm::shared_ptr<tm::SceneDataProvider> error) {
    const auto self = tm::share<tm::SceneDataProvider>(this);
    TMLOG(tm::LogWarning, "CreateProfileProcess:OnFail: ", ErrorReasonText(ErrorReasonOf(error)));
    m_Refreshing = false;
    m_Pending.reset();
    FireFailed(error ? error : tm::make_shared<tm::ErrorReasonProvider>());
}

// ---- Registry ----

tm::shared_ptr<tm::SceneDataProvider> CreateProfileProcessByName(const tm::weak_ptr<HaldenService>& service,
                                                                 const tm::TDesC8& name, const tm::TDesC8& argument) {
    // The argument may come bare or in parentheses: "SwitchProfileProcess:(p1)" and
    // "SwitchProfileProcess:p1" both aim at the id "p1".
    if (name == "SwitchProfileProcess") return tm::make_shared<SwitchProfileProcess>(service, UnwrapName(argument));
    if (name == "CreateProfileProcess") return tm::make_shared<CreateProfileProcess>(service, UnwrapName(argument));
    // Tells CreateProcess to go on to the names it handles itself.
    return nullptr;
}

}  // namespace mirel::orb
