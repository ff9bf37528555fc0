// The service's data-source face: the names the skin binds below the service,
// and the FAQ request that only this face reaches.

#include "Core/CyclicTimer.h"
#include "Core/Logger.h"
#include "Core/TextView.h"
#include "DataProvider/ElementsArray.h"
#include "DataProvider/StockProviders.h"
#include "Protocols/Absolute/AbsoluteWebService.h"
#include "Protocols/Absolute/WebServiceRequestProvider.h"
#include "Protocols/Halden/CatalogueFilters.h"
#include "Protocols/Halden/HaldenFavorites.h"
#include "Protocols/Halden/HaldenProcesses.h"
#include "Protocols/Halden/HaldenService.h"
#include "Protocols/Halden/HaldenSettings.h"
#include "Protocols/Halden/Profiles.h"
#include "Protocols/Model/Channel.h"
#include "Protocols/Model/ChannelsNumberFinder.h"
#include "Protocols/Model/ZEMOModel.h"

#include <utility>

namespace mirel::orb {

namespace {

// Calls `setter` on the service, while it lives, with a copy of `value`.
tm::Functor MakeSetter(HaldenService* service, void (HaldenService::*setter)(const tm::TDesC8&),
                       const tm::TDesC8& value) {
    const tm::weak_ptr<HaldenService> weak(service);
    // The functor can run long after the lookup that made it, when the text `value` points into
    // may be gone; hence the owned string in the capture.
    return tm::MakeStaticFunctor([weak, setter, copy = tm::CStringA(value)] {
        if (HaldenService* self = weak.get()) (self->*setter)(copy.Des());
    });
}

}  // namespace

// The profiles are asked first, then the request templates, so a name that either of them answers
// hides the same name further down. Null means that nobody knows the name.
tm::shared_ptr<tm::SceneDataProvider> HaldenService::GetItem(const tm::TDesC8& name) {
    if (m_Profiles)
        if (tm::shared_ptr<tm::SceneDataProvider> item = m_Profiles->GetItem(name)) return item;
    if (m_Requests)
        if (tm::shared_ptr<tm::SceneDataProvider> request = m_Requests->GetRequest(name)) return request;

    if (name == "$ClientConfigs") return m_ClientConfigs;
    if (name == "$Channels") return m_ChannelList;
    if (name == "$CacheReloader") return m_CacheReloader;
    if (name == "$SearchHistory") return m_SearchHistory;
    // Made anew for each lookup, unlike the members around it, so two bindings don't share one
    // filter object.
    if (name == "FilterProvider") return tm::make_shared<FilterDataProvider>();
    if (name == "$ChannelsNumberFinder") {
        tm::IServiceProvider* application = m_ApplicationProvider.get();
        auto* model = tm::FindService<ZEMOModel>(application);
        if (!model) {
            TMLOG(tm::LogWarning, "HaldenService::GetItem: no channel model for $ChannelsNumberFinder");
            return nullptr;
        }
        return tm::shared_ptr<tm::SceneDataProvider>(
            new ChannelsNumberFinder(model->Channels, m_TimerManager, nullptr));
    }
    if (name == "$FavoriteChannels") return m_FavoriteChannels;
    if (name == "$FavoriteMovies") return m_FavoriteMovies;
    if (name == "$FavoriteRadioStations") return m_FavoriteRadioStations;

    tm::TDesC8 head;
    tm::TDesC8 tail;
    // From here on a name needs a head and a tail; a plain name that matched nothing above ends as
    // null.
    if (!SplitProcessName(name, head, tail)) return nullptr;
    if (head == "$Channel") return FindChannelById(tail);
    if (head == "protocol") return CreateProcess(tm::weak_ptr<HaldenService>(this), tail);
    if (head == "CollectionFilters") return GetCollectionFilters(tail);
    return nullptr;
}

// Asks the profiles and the search history before the service's own commands, so their names win.
// An empty functor stands for an unknown command. Those made here hold the service weakly, so a
// binding may keep one after the service is gone.
tm::Functor HaldenService::GetFunctor(const tm::TDesC8& name) {
    if (m_Profiles)
        if (tm::Functor functor = m_Profiles->GetFunctor(name)) return functor;
    if (m_SearchHistory)
        if (tm::Functor functor = m_SearchHistory->GetFunctor(name)) return functor;
    if (name == "SaveAuthParams") return tm::MakeWeakMemberFunctor(this, &HaldenService::SaveSettings);

    // Names are unwrapped first, so "(protocol:SaveSettings)" is a command too.
    const tm::SplitResult parts = tm::Split(UnwrapName(name), ':');
    const tm::TDesC8& head = parts.head;
    const tm::TDesC8& tail = parts.tail;
    if (head == "DeeplinkFunctor")
        return tm::MakeWeakMemberFunctor(this, &HaldenService::OpenDeeplink, tm::CStringA(tail));
    if (head == "protocol") {
        // The value is what follows the second colon and may hold colons itself:
        // "protocol:SetConnectionServer:a:b" gives the key "SetConnectionServer" and the value
        // "a:b".
        const tm::SplitResult command = tm::Split(tail, ':');
        const tm::TDesC8& key = command.head;
        if (key == "Logout") return tm::MakeWeakMemberFunctor(this, &HaldenService::ReloadRequestTemplates);
        if (key == "SaveSettings") return tm::MakeWeakMemberFunctor(this, &HaldenService::SaveSettings);
        if (key == "SetUserName") return MakeSetter(this, &HaldenService::SetUsername, command.tail);
        if (key == "SetUserPassword") return MakeSetter(this, &HaldenService::SetSignInPassword, command.tail);
        if (key == "SetConnectionServer") return MakeSetter(this, &HaldenService::SetConnectionServer, command.tail);
        if (key == "SetMulticastAuthServer")
            return MakeSetter(this, &HaldenService::SetMulticastAuthServer, command.tail);
        if (key == "SetAccessToken") return MakeSetter(this, &HaldenService::SetAccessToken, command.tail);
        if (key == "SetRefreshToken") return MakeSetter(this, &HaldenService::SetRefreshToken, command.tail);
        // An unknown "protocol" command ends here and is not tried against the heads below.
        return nullptr;
    }
    if (head == "AddToFavorites" || head == "RemoveFromFavorites" || head == "FavoritesAction") {
        // The tail is a channel id. The functor comes from the channel's "favorite" item, asked
        // for under the same head; an unknown channel or one without that item gives null.
        const tm::shared_ptr<tm::SceneDataProvider> channel = FindChannelById(tail);
        const tm::shared_ptr<tm::SceneDataProvider> favorite = channel ? channel->GetItem("favorite") : nullptr;
        return favorite ? favorite->GetFunctor(head) : nullptr;
    }
    if (head == "ResetGlobalFiltersState")
        return MakeSetter(this, &HaldenService::ResetGlobalFiltersState, tail);
    // Whether m_Requests exists is tested at lookup, not at the call: a binding made before it is
    // there gets null and has to look the name up again.
    if (head == "ResetCache" && m_Requests) return MakeSetter(this, &HaldenService::ResetRequestCache, tail);
    return nullptr;
}

// Events of children are named "child:event": in "$FavoriteChannels:OnChangeFailed" the head names
// the favourites list and the tail the event asked of it. With no colon the tail is empty, which a
// favourites list takes as a subscription to its contents.
tm::shared_ptr<tm::Future> HaldenService::GetEvent(const tm::TDesC8& name) {
    if (m_Profiles)
        if (tm::shared_ptr<tm::Future> future = m_Profiles->GetEvent(name)) return future;
    if (name == "protocol:OnNoAnswer") return m_NoAnswer.CreateFuture();
    const tm::SplitResult parts = tm::Split(name, ':');
    const tm::shared_ptr<tm::SceneDataProvider> child = FindItem(UnwrapName(parts.head));
    return child ? child->GetEvent(UnwrapName(parts.tail)) : nullptr;
}

// Apart from what the profiles answer, only "protocol:" names are known here, such as
// "protocol:RegionUid". For any other name or key the method returns false and leaves `value` as
// the profiles left it.
bool HaldenService::GetStringId(const tm::TDesC8& name, tm::CStringA& value) {
    if (m_Profiles && m_Profiles->GetStringId(name, value)) return true;
    tm::TDesC8 head;
    tm::TDesC8 key;
    if (!SplitProcessName(name, head, key) || head != "protocol") return false;
    const HaldenSettings& settings = *m_Settings;
    if (key == "ClientId") value = settings.GetClientId();
    else if (key == "ClientSecret") value = settings.GetClientSecret();
    else if (key == "ConnectionServer") value = settings.ConnectionServer;
    else if (key == "MulticastAuthServer") value = settings.MulticastAuthServer;
    else if (key == "DeviceToken") value = m_DeviceToken;
    else if (key == "Username") value = settings.Username;
    else if (key == "RegionUid") value = settings.RegionUid;
    else if (key == "NetworkIP") value = settings.ClientAddress;
    else return false;
    return true;
}

// No name of the service's own is answered here; its own strings go through GetStringId.
bool HaldenService::GetString(const tm::TDesC8& name, tm::CString& value) {
    return m_Profiles && m_Profiles->GetString(name, value);
}

bool HaldenService::GetInt(const tm::TDesC8& name, int32_t& value) {
    if (m_Profiles && m_Profiles->GetInt(name, value)) return true;
    if (name == "IsLoggedIn") {
        value = m_Settings->LoggedIn;
        return true;
    }
    if (name == "IsSessionStored") {
        // A session needs both tokens: an access token with an empty refresh token still gives 0.
        value = m_Settings->AccessToken.IsEmpty() || m_Settings->RefreshToken.IsEmpty() ? 0 : 1;
        return true;
    }
    if (name == "IsPasswordStored") {
        // Tells only whether a password is there; the text itself is not among the keys of
        // GetStringId.
        value = m_Settings->Pwd.IsEmpty() ? 0 : 1;
        return true;
    }
    if (name == "IsAskingAgain") {
        value = IsAskingAgain() ? 1 : 0;
        return true;
    }
    if (name == "IsMulticastSupported") {
        // -1 (not yet known) counts as no.
        value = m_Settings->IsMulticastNetwork() ? 1 : 0;
        return true;
    }
    return false;
}

// Makes one request per section and joins them in the order of `sections`. With platforms "tv" and
// sections "a:b" it looks up "FAQRequest:(platforms:tv):(section:a)" and then the same with
// "(section:b)". The result is never null: without a service, or when no request is found, the
// joiner is simply empty.
tm::shared_ptr<tm::SceneDataProvider> HaldenService::RequestFAQ(const tm::weak_ptr<HaldenService>& weakService,
                                                                const tm::TDesC8& platforms,
                                                                const tm::TDesC8& sections) {
    const tm::shared_ptr<tm::data_provider::JoinerDataProvider> joiner =
        tm::make_shared<tm::data_provider::JoinerDataProvider>();
    HaldenService* service = weakService.get();
    if (!service) return joiner;
    for (tm::Tokenizer section(sections, ':'); section.Next();) {
        const tm::CStringA name =
            tm::CStringA("FAQRequest:(platforms:") + platforms + "):(section:" + section.Token() + ")";
        tm::shared_ptr<tm::SceneDataProvider> request = service->GetItem(name);
        if (!request) continue;
        if (platforms.IsEmpty()) {
            // Without platforms the answer holds the general questions.
            request = request->GetItem("clone");
            // The cast gives null both for a missing clone and for an item of another type; that
            // section is then left out and the others still go in. The response type has to be set
            // before the request is moved into the joiner.
            auto* clone = dynamic_cast<WebServiceRequestProvider*>(request.get());
            if (!clone) continue;
            clone->m_ResponseType = "general_questions";
        }
        joiner->m_Joined.push_back(std::move(request));
    }
    return joiner;
}

}  // namespace mirel::orb
