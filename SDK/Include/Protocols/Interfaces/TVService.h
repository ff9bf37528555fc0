#pragma once
// orb::ITVService: the application's view of the back-end client, a plug-in
// named "TVService" that the application creates at start with a dependency
// record, drives from its main loop and finds by the service key
// TypeOf<orb::ITVService*>(). Also the service's two further faces, the stream
// face (orb::IStreamService) and the request-template face (orb::IWebService).
//
//     orb::TVServiceDependencies deps;
//     deps.networkManager = manager;  // ... and the other members
//     tm::shared_ptr<orb::HaldenService> service(new orb::HaldenService(deps));
//     service->OnTick();  // every main-loop tick
//
// Main thread only.

#include "Core/Function.h"
#include "Core/Functor.h"
#include "Core/Referenced.h"
#include "Core/ServiceProvider.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Engine/App/Plugin.h"
#include "Serialization/Serializator.h"

#include <cstdint>
#include <vector>

namespace mirel::tm {
class NetworkManager;
class HttpOptions;
class ITimerManager;
class SceneDataProvider;
class FSFilter;
class FileSystem;
class TimeZoneService;
struct ErrorReason;
struct StreamInfo;
namespace network {
class ISettingsListener;
}  // namespace network
}  // namespace mirel::tm

namespace mirel::orb {

class ContentFilter;
class IEpgV2AsyncProvider;
class ILanguagesService;
class Stream;

// What the application hands to the back-end client: built once, passed by reference.
struct TVServiceDependencies {
    // The running application's service provider, held weakly (made with the
    // weak record of the application's service-provider face).
    tm::weak_ptr<tm::IServiceProvider> applicationProvider;
    tm::shared_ptr<tm::NetworkManager> networkManager;
    // Source of the per-verb option sets.
    tm::shared_ptr<tm::HttpOptions> httpOptions;
    tm::shared_ptr<tm::ITimerManager> timerManager;
    tm::shared_ptr<ContentFilter> contentFilter;
    // The user's settings folder: the settings file lives here.
    tm::shared_ptr<tm::FSFilter> settingsFileSystem;
    // The skin search path: "skins_list.xml" is read here.
    tm::shared_ptr<tm::FileSystem> resourceFileSystem;
    // The read-only setting ProtocolSettingsFile.
    tm::CStringA settingsFileName;
    // Sent as "client_version".
    tm::CStringA applicationVersion;
    // May be null; its current offset is sent as "timezone".
    tm::shared_ptr<tm::TimeZoneService> timeZoneSource;
    // Its current language code is sent as "locale".
    tm::weak_ptr<ILanguagesService> languageSettings;
    // The read-only settings VideoProtocol, DRM, IconSize, MaxNumberOfChannels and LoadHistory.
    tm::CStringA defaultVideoProtocol;
    tm::CStringA defaultDrm;
    int32_t iconSize = 0;
    int32_t maxNumberOfChannels = 0;
    int32_t loadHistory = 0;
};

class ITVService : public tm::ITmPlugin {
public:
    ~ITVService() override;

    // Keeps the application provider, network manager, timer manager, content
    // filter, languages service, icon size, video protocol and DRM of the record.
    virtual void SetDependencies(const TVServiceDependencies& dependencies);
    virtual void OnRestored() = 0;
    // Reads the skin's request templates again (the skin was reloaded).
    virtual void ReloadRequestTemplates() = 0;
    // Every main-loop tick.
    virtual void OnTick() = 0;
    // After two ticks in a row without a menu.
    virtual void OnIdle() = 0;
    // The listener to register for network connection changes; null while there is none.
    virtual tm::network::ISettingsListener* GetNetworkListener() = 0;
    // A view of the server every request goes to; valid until the settings change.
    virtual tm::TDesC8 GetConnectionServer() = 0;
    // -1 not yet known, 0 no multicast network, above 0 a multicast network.
    virtual int32_t GetMulticastState() = 0;
    // Starts the connecting chain (network status, sign-in, device, profiles,
    // channels, favourites, blackouts); `success` or `failure` is called once
    // at its end. Releasing the returned handle cancels what is pending.
    virtual tm::shared_ptr<tm::Referenced> Connect(tm::Functor success,
                                                   tm::Function<void, tm::ErrorReason> failure) = 0;
    virtual bool IsChannelListLoaded() = 0;
    virtual void OnModelConnected() = 0;
    // Loads the channel list and its blackouts again.
    virtual void ReloadCache() = 0;
    // The application changed the content language.
    virtual void OnContentLanguageChanged() = 0;

    // The application sets the EPG provider right after creating the service.
    void SetEpgProvider(tm::shared_ptr<IEpgV2AsyncProvider> provider);
    const tm::shared_ptr<IEpgV2AsyncProvider>& GetEpgProvider() const noexcept { return m_EpgProvider; }

    const tm::weak_ptr<tm::IServiceProvider>& GetApplicationProvider() const noexcept {
        return m_ApplicationProvider;
    }
    const tm::shared_ptr<tm::NetworkManager>& GetNetworkManager() const noexcept { return m_NetworkManager; }
    const tm::shared_ptr<tm::ITimerManager>& GetTimerManager() const noexcept { return m_TimerManager; }
    const tm::shared_ptr<ContentFilter>& GetContentFilter() const noexcept { return m_ContentFilter; }
    const tm::weak_ptr<ILanguagesService>& GetLanguageSettings() const noexcept { return m_LanguageSettings; }
    int32_t GetIconSize() const noexcept { return m_IconSize; }
    const tm::CStringA& GetDefaultVideoProtocol() const noexcept { return m_DefaultVideoProtocol; }
    const tm::CStringA& GetDefaultDrm() const noexcept { return m_DefaultDrm; }

protected:
    ITVService() = default;

    tm::weak_ptr<tm::IServiceProvider> m_ApplicationProvider;
    tm::shared_ptr<IEpgV2AsyncProvider> m_EpgProvider;
    tm::shared_ptr<tm::NetworkManager> m_NetworkManager;
    tm::shared_ptr<tm::ITimerManager> m_TimerManager;
    tm::shared_ptr<ContentFilter> m_ContentFilter;
    tm::weak_ptr<ILanguagesService> m_LanguageSettings;
    int32_t m_IconSize = 0;
    tm::CStringA m_DefaultVideoProtocol;
    tm::CStringA m_DefaultDrm;
};
TM_TYPE_NAME("class orb::ITVService", ITVService)

// The stream face: the player asks it for playable streams.
class IStreamService {
public:
    using StreamFunction = tm::Function<void, tm::shared_ptr<Stream>>;

    virtual ~IStreamService();
    // Asks for the stream of the resource `info` names; `success` gets the
    // stream, `failure` the error, once. Releasing the returned handle ends
    // everything pending, and neither is called.
    virtual tm::shared_ptr<tm::Referenced> RequestStream(const tm::StreamInfo& info, StreamFunction success,
                                                         tm::Function<void, tm::ErrorReason> failure) = 0;
    tm::WeakSelfHolder& GetWeakSelfHolder() const { return m_WeakSelf; }

private:
    mutable tm::WeakSelfHolder m_WeakSelf;
};
TM_TYPE_NAME("class orb::IStreamService", IStreamService)

// The request-template face: template providers run their requests through it.
class IWebService {
public:
    // One parameter of a request template: "Name" and "Value" (attributes).
    class Parameter : public tm::Referenced, public tm::ISerializable {
    public:
        Parameter() = default;
        Parameter(const tm::TDesC8& name, const tm::TDesC8& value) : Name(name), Value(value) {}

        tm::TDesC8 GetClassName() const override { return "Parameter"; }
        const tm::TypeDesc* GetType() const override;
        void Serialize(tm::ISerializator& serializator) override;

        tm::CStringA Name;
        tm::CStringA Value;
    };
    using Parameters = std::vector<tm::shared_ptr<Parameter>>;
    using AnswerFunction = tm::Function<void, tm::shared_ptr<tm::SceneDataProvider>>;

    virtual ~IWebService();
    // Sends `path` with the verb ("get", "put", "patch", "delete", "post") and
    // the parameters; `success` gets the answer converted by `responseType`,
    // `failure` the error, once. Releasing the handle cancels the request.
    virtual tm::shared_ptr<tm::Referenced> Request(const tm::CStringA& path, const tm::CStringA& verb,
                                                   const tm::CStringA& responseType, const Parameters& parameters,
                                                   AnswerFunction success, tm::Function<void, tm::ErrorReason> failure,
                                                   bool auth) = 0;
    // The same for `limit` items from `offset` ("page[limit]", "page[offset]").
    virtual tm::shared_ptr<tm::Referenced> RequestPage(int32_t offset, int32_t limit, const tm::CStringA& path,
                                                       const tm::CStringA& verb, const tm::CStringA& responseType,
                                                       const Parameters& parameters, AnswerFunction success,
                                                       tm::Function<void, tm::ErrorReason> failure, bool auth) = 0;
    tm::WeakSelfHolder& GetWeakSelfHolder() const { return m_WeakSelf; }

private:
    mutable tm::WeakSelfHolder m_WeakSelf;
};
TM_TYPE_NAME("class orb::IWebService", IWebService)
TM_TYPE_NAME("class orb::IWebService::Parameter", IWebService::Parameter)

// Web services by id, for providers whose template names a WebServiceId.
// Service key: TypeOf<orb::IWebServiceSource*>().
class IWebServiceSource {
public:
    virtual ~IWebServiceSource();
    // The web service registered under `id`; null when none.
    virtual IWebService* FindWebService(const tm::TDesC8& id) = 0;
};
TM_TYPE_NAME("class orb::IWebServiceSource", IWebServiceSource)

}  // namespace mirel::orb
