#pragma once
// zemo::PlayerStream: turns a request to play a resource into a playable
// stream. It asks the back end's stream service for the stream of a channel
// or station, keeps the answer for three hours with its request record,
// rewrites multicast addresses to the user's UDP proxy and tells the skin
// "OnReady" or "OnError":
//
//     stream->GetFunctor("StoreParam:name:News")();
//     stream->GetFunctor("Request:channels:42")();  // "OnReady", then play "StreamUrl"
//
// The child "PlayerStream" of the player plug-in. Main thread only.

#include "Core/UtcTime.h"
#include "DataProvider/ElementsArray.h"
#include "DataProvider/Future.h"
#include "DataProvider/SceneDataProvider.h"
#include "Engine/App/Plugin.h"
#include "Video/StreamInfo.h"

#include <cstdint>
#include <vector>

namespace mirel::tm {
class ErrorReasonProvider;
class IPermanentServiceProvider;
class IServiceProvider;
struct ErrorReason;
}  // namespace mirel::tm

namespace mirel::orb {
class Stream;
}  // namespace mirel::orb

namespace mirel::zemo {

class PlayerStream : public tm::SceneDataProvider {
public:
    // `services` answers the media player, the stream service, the metrics
    // service, the analytics dispatcher and the application's data source.
    explicit PlayerStream(const tm::shared_ptr<tm::IPermanentServiceProvider>& services);
    ~PlayerStream() override;

    tm::TDesC8 GetClassName() const override { return "PlayerStream"; }
    const tm::TypeDesc* GetType() const override;
    using DataSource::GetType;

    // "StreamData", "Error".
    tm::shared_ptr<tm::SceneDataProvider> GetItem(const tm::TDesC8& name) override;
    // "Request:<type>:<id>:<drm list>:<multicast>", "StoreParam:<key>:<value>", "StopRequest", "Clear".
    tm::Functor GetFunctor(const tm::TDesC8& name) override;
    // "OnReady", "OnError".
    tm::shared_ptr<tm::Future> GetEvent(const tm::TDesC8& name) override;
    // "StreamUrl", "LicenseServer", "NetworkType".
    bool GetStringId(const tm::TDesC8& name, tm::CStringA& value) override;
    // "LatestOffset".
    bool GetInt(const tm::TDesC8& name, int32_t& value) override;
    using DataSource::GetInt;
    using DataSource::GetStringId;

    // The application's screen size in pixels, sent with every request.
    void SetScreenSize(int32_t width, int32_t height);

    void Request(const tm::CStringA& type, const tm::CStringA& id, const tm::CStringA& drmList, int32_t allowMulticast);
    // Drops the request in flight and stops the background's; true when the
    // background's functor was found.
    bool StopRequest();
    // Forgets the stream and the record.
    void Clear();
    bool IsFresh() const;
    bool IsSameResource(const tm::TDesC8& type, const tm::TDesC8& id, int32_t allowMulticast) const;
    // The stream's address through the user's UDP proxy; empty when none applies.
    tm::CStringA GetUrlProxy() const;

    const tm::StreamInfo& GetStreamInfo() const noexcept { return m_Info; }
    tm::StreamInfo& GetStreamInfo() noexcept { return m_Info; }
    const tm::shared_ptr<orb::Stream>& GetStream() const noexcept { return m_Stream; }

private:
    void RequestByArguments(const tm::CStringA& arguments);
    void StoreParam(const tm::CStringA& arguments);
    void StopRequestFunctor() { StopRequest(); }
    void OnStreamReceived(tm::shared_ptr<orb::Stream> stream, tm::StreamInfo info);
    void OnReady();
    void OnError(tm::ErrorReason reason);
    void Reset(const tm::shared_ptr<tm::ErrorReasonProvider>& error);

    tm::shared_ptr<tm::IPermanentServiceProvider> m_Services;
    tm::shared_ptr<tm::Referenced> m_Request;
    tm::shared_ptr<orb::Stream> m_Stream;
    tm::StreamInfo m_Info;
    tm::UtcTime m_Received{0};
    tm::EventsHolder m_ReadyEvent;
    tm::EventsHolder m_ErrorEvent;
    tm::shared_ptr<tm::ErrorReasonProvider> m_Error;
    int32_t m_ScreenWidth = 0;
    int32_t m_ScreenHeight = 0;
};
TM_TYPE_NAME("class zemo::PlayerStream", PlayerStream)

// ---- The player plug-in and its channel and ad children ----
//
// zemo::PlayerPlugin ("PlayerMenuPlugin") is the plug-in through which the
// skin reaches live playback: the channel list and the current channel
// ("$<name>"), the player stream, the player, pre-roll ads and programme
// providers of channels:
//
//     app->AddPlugin(tm::shared_ptr<tm::ITmPlugin>(new zemo::PlayerPlugin(app)));
//     plugin->GetFunctor("$NextChannel")();          // "OnCurrentChannelChanged"
//     plugin->GetFunctor("PlayerStream:Request:channels:42")();
//
// The children are made on first use and kept. Main thread only.

class AdMenu;
class PlayerDataSource;
class ZEMOSettings;

// A channel item may be chosen unless its "favorite" is of type "Lock" or it
// answers "MayBeInappropriate" with a value other than 0.
bool IsSelectableChannel(tm::SceneDataProvider& item);
// The next (previous) selectable item of the list after (before) the item
// whose "id" is `id`, circularly; null for an empty list or one without a
// selectable item.
tm::shared_ptr<tm::SceneDataProvider> CircularNextResourceObject(const tm::shared_ptr<tm::SceneDataProvider>& list,
                                                                 const tm::TDesC8& id);
tm::shared_ptr<tm::SceneDataProvider> CircularPreviousResourceObject(
    const tm::shared_ptr<tm::SceneDataProvider>& list, const tm::TDesC8& id);

class ChannelDataSource : public tm::SceneDataProvider {
public:
    // The channels the filter provider names; fires its unnamed event when rebuilt or cleared.
    class Filter : public tm::data_provider::ElementsArray {
    public:
        // The unnamed event (a tracked subscription); other names as the array.
        tm::shared_ptr<tm::Future> GetEvent(const tm::TDesC8& name) override;
        void Fire();

    private:
        tm::EventsHolder m_Changed;
    };

    // `services` is the application's (settings, data source, saving) and outlives this.
    explicit ChannelDataSource(tm::IServiceProvider* services);
    ~ChannelDataSource() override;

    tm::TDesC8 GetClassName() const override { return "ChannelDataSource"; }
    const tm::TypeDesc* GetType() const override;
    using DataSource::GetType;

    // "CollectionChannels", "CurrentChannel".
    tm::shared_ptr<tm::SceneDataProvider> GetItem(const tm::TDesC8& name) override;
    // "NextChannel", "PrevChannel", "SetCurrentChannel:<id>",
    // "SetChannelsProviderId:<path>[:<id key>]", "RemoveChannelsFilter".
    tm::Functor GetFunctor(const tm::TDesC8& name) override;
    // "OnCurrentChannelChanged".
    tm::shared_ptr<tm::Future> GetEvent(const tm::TDesC8& name) override;
    // "IsChannelExists:<id>".
    bool GetInt(const tm::TDesC8& name, int32_t& value) override;
    using DataSource::GetInt;

    // The setting "CurrentChannelId"; when no channel of the current list has
    // that id, the first selectable channel becomes current (saved, no event).
    tm::CStringA GetCurrentChannelId();
    // Stores and saves the id; true when it changed. No check that it exists.
    bool SetCurrentChannel(const tm::CStringA& id, bool notify);
    void NextChannel();
    void PrevChannel();
    void SetChannelsProviderId(const tm::CStringA& text);
    void RemoveChannelsFilter();

    // The filter when it holds a channel, else the application's "$Channels".
    tm::shared_ptr<tm::SceneDataProvider> GetCurrentList();
    const tm::shared_ptr<Filter>& GetFilter() const noexcept { return m_Filter; }
    const tm::CStringA& GetIdKey() const noexcept { return m_IdKey; }

private:
    void SetCurrentChannelNotified(const tm::CStringA& id) { SetCurrentChannel(id, true); }
    void Step(bool forward);
    void OnProviderChanged(const tm::shared_ptr<tm::SceneDataProvider>& provider);
    void OnProviderFailed(const tm::shared_ptr<tm::SceneDataProvider>& provider);
    tm::shared_ptr<tm::SceneDataProvider> AllChannels() const;
    ZEMOSettings* Settings() const;

    tm::IServiceProvider* m_Services;
    tm::shared_ptr<tm::SceneDataProvider> m_ChannelsProvider;
    // Counted on its own: the skin may keep it beyond this source.
    tm::shared_ptr<Filter> m_Filter;
    tm::shared_ptr<tm::TripleRequestHandle> m_Subscription;
    tm::CStringA m_IdKey;
    tm::EventsHolder m_CurrentChanged;
    bool m_Answered = false;  // the provider answered since the last subscription
};
TM_TYPE_NAME("class zemo::ChannelDataSource", ChannelDataSource)

class AdDataSource : public tm::SceneDataProvider {
public:
    // `services` is the application's and outlives this.
    explicit AdDataSource(tm::IServiceProvider* services);
    ~AdDataSource() override;

    tm::TDesC8 GetClassName() const override { return "AdDataSource"; }
    const tm::TypeDesc* GetType() const override;
    using DataSource::GetType;

    // "Start", "SetCustomParam:<key>:<value>", "ClearCustomParams".
    tm::Functor GetFunctor(const tm::TDesC8& name) override;
    // "Finished".
    tm::shared_ptr<tm::Future> GetEvent(const tm::TDesC8& name) override;

    // Opens "AdMenu.xml" for the current stream's pre-roll ads, or fires "Finished" at once.
    void Start();
    void SetCustomParam(const tm::CStringA& text);
    void ClearCustomParams() { m_CustomParameters.clear(); }
    // The ad menu's end: drops it and fires "Finished".
    void OnAdMenuFinished();

    const tm::shared_ptr<AdMenu>& GetAdMenu() const noexcept { return m_AdMenu; }
    const std::vector<tm::CStringA>& GetCustomParameters() const noexcept { return m_CustomParameters; }

private:
    void FireFinished();

    tm::IServiceProvider* m_Services;
    tm::EventsHolder m_Finished;
    tm::shared_ptr<AdMenu> m_AdMenu;
    std::vector<tm::CStringA> m_CustomParameters;
};
TM_TYPE_NAME("class zemo::AdDataSource", AdDataSource)

class PlayerPlugin final : public tm::ITmPlugin {
public:
    // `services` is the application's and outlives the plug-in. Enters
    // "CircularNextResourceObject" and "CircularPreviouseResourceObject" in
    // the calculator service when there is one.
    explicit PlayerPlugin(tm::IServiceProvider* services);
    ~PlayerPlugin() override;

    tm::TDesC8 GetName() override { return "PlayerMenuPlugin"; }
    // TypeOf<tm::StreamInfo*>(), TypeOf<PlayerStream*>(), TypeOf<PlayerDataSource*>().
    void* GetService(const tm::TypeDesc* type) override;

    // "$<name>" (the channel source's), "ChannelDataSource", "PlayerStream",
    // "Player", "AdDataSource", "CurrentTVProgramm", "TVProgramm:<id>[:<cast id>]",
    // "FilteredTVProgramm:<request>", "Player:<name>".
    tm::shared_ptr<tm::SceneDataProvider> GetItem(const tm::TDesC8& name) override;
    // "$<name>", else "<child>:<functor>".
    tm::Functor GetFunctor(const tm::TDesC8& name) override;
    // "$CurrentChannelPlayingState", "$CurrentChannelId", "PlayerState:<type>:<id>".
    bool GetStringId(const tm::TDesC8& name, tm::CStringA& value) override;
    // "$<name>", "IsPlayCurrentChannel".
    bool GetInt(const tm::TDesC8& name, int32_t& value) override;
    using tm::DataSource::GetFunctor;
    using tm::DataSource::GetInt;
    using tm::DataSource::GetItem;
    using tm::DataSource::GetStringId;

    const tm::shared_ptr<ChannelDataSource>& GetChannelDataSource();
    const tm::shared_ptr<PlayerStream>& GetPlayerStream();
    const tm::shared_ptr<PlayerDataSource>& GetPlayerDataSource();
    const tm::shared_ptr<AdDataSource>& GetAdDataSource();

    // The player data source's state while it plays that resource's fresh
    // stream, else PlayerDataSource::Stopped.
    int32_t GetPlaybackState(const tm::TDesC8& type, const tm::TDesC8& id);
    bool IsPlayCurrentChannel();

private:
    tm::shared_ptr<tm::SceneDataProvider> MakeProgrammeProvider(const tm::CStringA& channelId,
                                                                const tm::TDesC8& castId) const;
    tm::shared_ptr<tm::IPermanentServiceProvider> PermanentServices() const;

    tm::IServiceProvider* m_Services;
    tm::shared_ptr<ChannelDataSource> m_Channels;
    tm::shared_ptr<PlayerStream> m_Stream;
    tm::shared_ptr<PlayerDataSource> m_Player;
    tm::shared_ptr<AdDataSource> m_Ads;
    tm::shared_ptr<tm::Future> m_RestartSubscription;
};
TM_TYPE_NAME("class zemo::PlayerPlugin", PlayerPlugin)

}  // namespace mirel::zemo
