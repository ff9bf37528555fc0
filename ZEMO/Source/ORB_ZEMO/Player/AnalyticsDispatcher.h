#pragma once
// zemo::AnalyticsDispatcher: the one entry for analytics reports. Every
// analytics and media-player notification it hears goes on to each of its
// services in the order they were added; it turns the player's "prepared"
// into a start of playback with the stream's name and language, tells the
// services the current profile when it changes, and answers the skin's
// "Analytics", "AnalyticsError", "AnalyticsTagScreen" and "AnalyticsViewedSettings":
//
//     tm::shared_ptr<zemo::AnalyticsDispatcher> dispatcher(
//         new zemo::AnalyticsDispatcher(services, {haldenListener, tracker}));
//     player->AddListener(tm::weak_ptr<tm::IMediaPlayerListener>(
//         static_cast<tm::IMediaPlayerListener*>(dispatcher.get())));
//     dispatcher->GetFunctor("AnalyticsError:net:timeout:5")();
//
// Main thread only; media-player notifications arrive through the player's
// event queue on the main thread.

#include "Core/Referenced.h"
#include "Core/TypeDesc.h"
#include "Engine/App/Plugin.h"
#include "Protocols/Interfaces/AnalyticsListener.h"

#include <vector>

namespace mirel::tm {
class Future;
class IPermanentServiceProvider;
class SceneDataProvider;
}  // namespace mirel::tm

namespace mirel::orb {
class Profiles;
}  // namespace mirel::orb

namespace mirel::zemo {

class AnalyticsDispatcher : public tm::ITmPlugin, public orb::IAnalyticsListener {
public:
    // `services` answers the profile list, the stream record and the languages
    // service; `listeners` are appended in order, as AddListener does.
    explicit AnalyticsDispatcher(const tm::shared_ptr<tm::IPermanentServiceProvider>& services,
                                 const std::vector<tm::shared_ptr<orb::IAnalyticsService>>& listeners = {});
    ~AnalyticsDispatcher() override;

    using tm::ITmPlugin::GetWeakSelfHolder;

    // Appends a service; it is held until the dispatcher dies. Null is refused.
    void AddListener(const tm::shared_ptr<orb::IAnalyticsService>& service);
    int32_t GetListenerCount() const { return int32_t(m_Services.size()); }

    // Sends the current profile to every service.
    void OnProfileChanged();

    // ---- tm::ITmPlugin ----
    tm::TDesC8 GetName() override { return "AnalyticsDispatcher"; }
    void* GetService(const tm::TypeDesc*) override { return nullptr; }
    tm::Functor GetFunctor(const tm::TDesC8& name) override;

    // ---- orb::IAnalyticsListener: forwarded to every service ----
    void OnConnectionChanged(int32_t connectionType, int32_t state) override;
    void OnSettingsSaved() override;
    void OnSettingsViewed() override;
    void OnStream(tm::shared_ptr<orb::Stream> stream) override;
    void OnPlayerStart(const tm::CStringA& title, const tm::CStringA& secondText, bool isChannel) override;
    void OnError(const tm::CStringA& first, const tm::CStringA& second, const tm::CStringA& third) override;
    void OnTagScreen(const tm::CStringA& tag) override;

    // ---- tm::IMediaPlayerListener: forwarded to every service's player face ----
    void OnPlayerPrepared(int32_t sourceType) override;
    void OnPlayerBufferingUpdate(int32_t percent) override;
    void OnPlayerCompletion() override;
    void OnPlayerStarted() override;
    void OnPlayerSeekCompletion() override;
    void OnPlayerError(ErrorType error, int32_t extra) override;
    void OnPlayerInfo(InfoType info, int32_t extra) override;
    void OnPlayerVideoSize(int32_t width, int32_t height) override;
    void OnPlayerTimedText(const tm::CString& text) override;
    void OnPlayerPaused(bool resumed) override;
    void OnPlayerStop() override;

    bool IsStarted() const noexcept { return m_Started; }

private:
    template <class Call>
    void ForEachService(const char* operation, const Call& call);
    void OnProfileReset(tm::shared_ptr<tm::SceneDataProvider>);
    void StartPlayback();
    void RunFunctors(const tm::CStringA& name);

    tm::shared_ptr<tm::IPermanentServiceProvider> m_ServiceProvider;
    std::vector<tm::shared_ptr<orb::IAnalyticsService>> m_Services;  // in the order added
    bool m_Started = false;
    tm::weak_ptr<orb::Profiles> m_Profiles;
    tm::shared_ptr<tm::Future> m_ProfileSubscription;
};
TM_TYPE_NAME("class zemo::AnalyticsDispatcher", AnalyticsDispatcher)

}  // namespace mirel::zemo
