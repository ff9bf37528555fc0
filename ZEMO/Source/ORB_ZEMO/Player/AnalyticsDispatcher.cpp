/*
 * Fans out application, profile and media player events to a list of analytics services, in the
 * order they were added. Nearly all notifications pass through ForEachService, which isolates the
 * services from each other's exceptions. Profile resets arrive by subscription and are turned into
 * a user info record, while the scene reaches the same notifications by name through GetFunctor.
 * For playback, m_Started remembers whether a start is still open, so that StartPlayback can close
 * it before it announces the next one.
 */
#include "ORB_ZEMO/Player/AnalyticsDispatcher.h"

#include "Core/Exception.h"
#include "Core/Function.h"
#include "Core/Logger.h"
#include "Core/ServiceProvider.h"
#include "Core/TextView.h"
#include "DataProvider/Future.h"
#include "ORB_ZEMO/Settings/LanguagesService.h"
#include "Protocols/Halden/Profiles.h"
#include "Protocols/Interfaces/Stream.h"
#include "Video/StreamInfo.h"

#include <exception>
#include <utility>

namespace mirel::zemo {

AnalyticsDispatcher::AnalyticsDispatcher(const tm::shared_ptr<tm::IPermanentServiceProvider>& services,
                                         const std::vector<tm::shared_ptr<orb::IAnalyticsService>>& listeners)
    : m_ServiceProvider(services) {
    // The services are added before the profile is looked at, so the first profile notification
    // below reaches them.
    for (const auto& listener : listeners) AddListener(listener);
    auto* profiles = tm::FindService<orb::Profiles>(m_ServiceProvider.get());
    // Without profiles the dispatcher still forwards the other events; it just has no subscription
    // to profile resets.
    if (!profiles) {
        TMLOG(tm::LogError, "AnalyticsDispatcher: no profiles!");
        return;
    }
    m_Profiles = tm::weak_ptr<orb::Profiles>(profiles);
    m_ProfileSubscription = tm::SubscribeEvent(
        profiles,
        tm::MakeWeakMemberFunction<void, tm::shared_ptr<tm::SceneDataProvider>>(
            tm::weak_ptr<AnalyticsDispatcher>(this), &AnalyticsDispatcher::OnProfileReset),
        tm::TDesC8("ProfileReset"));
    // A profile that is already current was set before the subscription existed, so it is
    // announced here once.
    if (profiles->GetCurrentProfile()) OnProfileChanged();
}

AnalyticsDispatcher::~AnalyticsDispatcher() {
    // The subscription goes first, so no profile event can arrive while the rest is being cleared.
    m_ProfileSubscription.reset();
    m_Profiles.reset();
    m_Services.clear();
}

// Null is refused here, which lets the loops call each entry without a check. Duplicates are
// accepted: a service added twice receives each notification twice.
void AnalyticsDispatcher::AddListener(const tm::shared_ptr<orb::IAnalyticsService>& service) {
    if (!service) {
        TMLOG(tm::LogError, "AnalyticsDispatcher: null service refused");
        return;
    }
    m_Services.push_back(service);
}

// One failing service must not keep the notification from the others.
template <class Call>
void AnalyticsDispatcher::ForEachService(const char* operation, const Call& call) {
    // By index: a service may append another while it is called.
    for (size_t i = 0; i < m_Services.size(); ++i) {
        // A copy, not a reference: an append during the call may reallocate the vector. The size
        // is read again on each pass, so a service appended meanwhile gets this notification too.
        const tm::shared_ptr<orb::IAnalyticsService> service = m_Services[i];
        try {
            call(*service);
        } catch (const tm::Exception& error) {
            TMLOG(tm::LogError, "AnalyticsDispatcher: service ", int(i), " failed in ", operation, ": ",
                  error.Message());
        } catch (const std::exception& error) {
            TMLOG(tm::LogError, "AnalyticsDispatcher: service ", int(i), " failed in ", operation, ": ", error.what());
        } catch (...) {
            TMLOG(tm::LogError, "AnalyticsDispatcher: service ", int(i), " failed in ", operation);
        }
    }
}

// The event's argument is not used; the current profile is read from the profiles service instead.
void AnalyticsDispatcher::OnProfileReset(tm::shared_ptr<tm::SceneDataProvider>) {
    OnProfileChanged();
}

// Builds one record and shows it to all services. If the profiles are gone or none is current, it
// logs an error and notifies nobody. The language keeps its default value when there is no
// languages service.
void AnalyticsDispatcher::OnProfileChanged() {
    const tm::shared_ptr<orb::Profiles> profiles = m_Profiles.lock();
    if (!profiles) {
        TMLOG(tm::LogError, "AnalyticsDispatcher: no profiles");
        return;
    }
    const tm::shared_ptr<orb::Profile>& profile = profiles->GetCurrentProfile();
    if (!profile) {
        TMLOG(tm::LogError, "AnalyticsDispatcher: no current profile");
        return;
    }
    orb::AnalyticsUserInfo info;
    info.birthYear = profile->BirthYear;
    info.trackingId = profile->TrackingId;
    if (m_ServiceProvider) {
        auto* languages = tm::FindService<LanguagesService>(m_ServiceProvider.get());
        if (languages) info.language = languages->GetLanguage();
    }
    ForEachService("OnProfileChanged", [&](orb::IAnalyticsService& s) { s.OnProfileChanged(info); });
}

// ---- data-source face

void AnalyticsDispatcher::RunFunctors(const tm::CStringA& name) {
    // The functors are looked up at the moment of the call, so services added later take part,
    // unlike in the chain that GetFunctor builds. A service without a functor of that name is
    // skipped.
    for (size_t i = 0; i < m_Services.size(); ++i) {
        const tm::shared_ptr<orb::IAnalyticsService> service = m_Services[i];
        if (tm::Functor functor = service->GetFunctor(name.Des())) functor();
    }
}

// The text before the first colon selects the action and the rest is its argument. An unknown head
// gives an empty functor, which tells the caller that the name does not belong here.
tm::Functor AnalyticsDispatcher::GetFunctor(const tm::TDesC8& name) {
    const tm::SplitResult parts = tm::Split(name, ':');
    const tm::weak_ptr<AnalyticsDispatcher> self(this);
    using D = AnalyticsDispatcher;
    if (parts.head == tm::TDesC8("AnalyticsViewedSettings")) return tm::MakeWeakMemberFunctor(self, &D::OnSettingsViewed);
    if (parts.head == tm::TDesC8("AnalyticsError")) {
        const tm::SplitResult first = tm::Split(parts.tail, ':');
        const tm::SplitResult rest = tm::Split(first.tail, ':');
        // "AnalyticsError:net:404:timed out" gives a = "net", b = "404" and c = "timed out";
        // further colons stay in c. The texts are copied because the functor may run after the
        // view in name has expired.
        const tm::CStringA a(first.head), b(rest.head), c(rest.tail);
        return tm::MakeStaticFunctor([self, a, b, c] {
            if (const tm::shared_ptr<D> dispatcher = self.lock()) dispatcher->OnError(a, b, c);
        });
    }
    if (parts.head == tm::TDesC8("AnalyticsTagScreen")) {
        return tm::MakeWeakMemberFunctor(self, &D::OnTagScreen, tm::CStringA(parts.tail));
    }
    if (parts.head == tm::TDesC8("Analytics")) {
        // The services' functors are found now and called in list order later.
        tm::Functor chain;
        for (const auto& service : m_Services) {
            tm::Functor functor = service->GetFunctor(parts.tail);
            if (!functor) continue;
            // The pairs nest to the left: three functors become ((first, second), third), which
            // keeps the list order.
            chain = chain ? tm::MakePairFunctor(std::move(chain), std::move(functor)) : std::move(functor);
        }
        // A known prefix that no service answers gives a functor that does nothing, so it stays
        // distinct from the empty result for an unknown name.
        return chain ? chain : tm::DoNothingFunctor();
    }
    return tm::Functor();
}

// ---- orb::IAnalyticsListener

void AnalyticsDispatcher::OnConnectionChanged(int32_t connectionType, int32_t state) {
    ForEachService("OnConnectionChanged",
                   [&](orb::IAnalyticsService& s) { s.OnConnectionChanged(connectionType, state); });
}

void AnalyticsDispatcher::OnSettingsSaved() {
    ForEachService("OnSettingsSaved", [](orb::IAnalyticsService& s) { s.OnSettingsSaved(); });
}

void AnalyticsDispatcher::OnSettingsViewed() {
    ForEachService("OnSettingsViewed", [](orb::IAnalyticsService& s) { s.OnSettingsViewed(); });
}

void AnalyticsDispatcher::OnStream(tm::shared_ptr<orb::Stream> stream) {
    ForEachService("OnStream", [&](orb::IAnalyticsService& s) { s.OnStream(stream); });
}

void AnalyticsDispatcher::OnPlayerStart(const tm::CStringA& title, const tm::CStringA& secondText, bool isChannel) {
    // Copied before the round, so every service sees the same texts even if one of them changes
    // the caller's strings.
    const tm::CStringA t(title), second(secondText);
    ForEachService("OnPlayerStart", [&](orb::IAnalyticsService& s) { s.OnPlayerStart(t, second, isChannel); });
}

void AnalyticsDispatcher::OnError(const tm::CStringA& first, const tm::CStringA& second, const tm::CStringA& third) {
    const tm::CStringA a(first), b(second), c(third);
    ForEachService("OnError", [&](orb::IAnalyticsService& s) { s.OnError(a, b, c); });
}

void AnalyticsDispatcher::OnTagScreen(const tm::CStringA& tag) {
    const tm::CStringA copy(tag);
    ForEachService("OnTagScreen", [&](orb::IAnalyticsService& s) { s.OnTagScreen(copy); });
}

// ---- tm::IMediaPlayerListener

void AnalyticsDispatcher::StartPlayback() {
    // Without a stream record nothing is announced, and m_Started keeps its value.
    auto* record = tm::FindService<tm::StreamInfo>(m_ServiceProvider.get());
    if (!record) return;
    // A start still open from the previous stream is closed first, so the services see a stop
    // before the next start.
    if (m_Started) {
        ForEachService("OnPlayerStop", [](orb::IAnalyticsService& s) { s.OnPlayerStop(); });
        m_Started = false;
    }
    // These are copies, so a service that changes the stream record during the calls below does
    // not alter what the later ones receive.
    const tm::CStringA name(record->name), lang(record->lang);
    const bool live = record->type == tm::TDesC8("channels");
    // Only live channels are tagged as a screen, and before the start: a channel named "News"
    // sends "Channel/News" and then OnPlayerStart with isChannel true.
    if (live) OnTagScreen(tm::CStringA("Channel/") + name);
    OnPlayerStart(name, lang, live);
    m_Started = true;
}

// The services hear that the player is prepared before they hear of the playback's start.
void AnalyticsDispatcher::OnPlayerPrepared(int32_t sourceType) {
    ForEachService("OnPlayerPrepared", [&](orb::IAnalyticsService& s) { s.OnPlayerPrepared(sourceType); });
    StartPlayback();
}

void AnalyticsDispatcher::OnPlayerBufferingUpdate(int32_t percent) {
    ForEachService("OnPlayerBufferingUpdate", [&](orb::IAnalyticsService& s) { s.OnPlayerBufferingUpdate(percent); });
}

void AnalyticsDispatcher::OnPlayerCompletion() {
    // Completion closes the playback by itself, so the next StartPlayback sends no OnPlayerStop
    // for it.
    m_Started = false;
    ForEachService("OnPlayerCompletion", [](orb::IAnalyticsService& s) { s.OnPlayerCompletion(); });
}

// Forwards the player's own event and leaves m_Started alone; the start with title and language is
// OnPlayerStart, sent from StartPlayback.
void AnalyticsDispatcher::OnPlayerStarted() {
    ForEachService("OnPlayerStarted", [](orb::IAnalyticsService& s) { s.OnPlayerStarted(); });
}

void AnalyticsDispatcher::OnPlayerSeekCompletion() {
    ForEachService("OnPlayerSeekCompletion", [](orb::IAnalyticsService& s) { s.OnPlayerSeekCompletion(); });
}

// An error does not clear m_Started, so if no stop or completion follows, the next StartPlayback
// sends the missing OnPlayerStop.
void AnalyticsDispatcher::OnPlayerError(ErrorType error, int32_t extra) {
    ForEachService("OnPlayerError", [&](orb::IAnalyticsService& s) { s.OnPlayerError(error, extra); });
}

void AnalyticsDispatcher::OnPlayerInfo(InfoType info, int32_t extra) {
    ForEachService("OnPlayerInfo", [&](orb::IAnalyticsService& s) { s.OnPlayerInfo(info, extra); });
}

void AnalyticsDispatcher::OnPlayerVideoSize(int32_t width, int32_t height) {
    ForEachService("OnPlayerVideoSize", [&](orb::IAnalyticsService& s) { s.OnPlayerVideoSize(width, height); });
}

void AnalyticsDispatcher::OnPlayerTimedText(const tm::CString& text) {
    const tm::CString copy(text);
    ForEachService("OnPlayerTimedText", [&](orb::IAnalyticsService& s) { s.OnPlayerTimedText(copy); });
}

void AnalyticsDispatcher::OnPlayerPaused(bool resumed) {
    // The argument is true on resume and false on pause, and the flag follows it before the
    // services are told.
    m_Started = resumed;
    ForEachService("OnPlayerPaused", [&](orb::IAnalyticsService& s) { s.OnPlayerPaused(resumed); });
}

// Forwarded whether or not a start is open; clearing the flag keeps StartPlayback from sending a
// second stop.
void AnalyticsDispatcher::OnPlayerStop() {
    ForEachService("OnPlayerStop", [](orb::IAnalyticsService& s) { s.OnPlayerStop(); });
    m_Started = false;
}

}  // namespace mirel::zemo
