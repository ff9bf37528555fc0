#pragma once
// orb::HaldenService: the one client of the operator's REST back end. It keeps
// the client settings and tokens (HaldenSettings), one option set per HTTP
// verb, the device token, the skin list and the catalogue objects the menus
// bind, and forms and sends every back-end request:
//
//     tm::RequestArguments arguments;
//     arguments["page[limit]"] = {"100"};
//     auto handle = service->SetCommonRequestArgumentsWithToken(
//         "v1/channels.json", arguments, service->GetOptionsForGet()->Clone(), onAnswer, onError, true, "");
//     // releasing `handle` cancels the request
//
// Faces: orb::ITVService (the plug-in "TVService"), orb::IStreamService,
// orb::IWebService, tm::IServiceProvider and tm::DataSource. Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "DataProvider/Future.h"
#include "Periphery/Url.h"
#include "Protocols/Interfaces/TVService.h"
#include "Protocols/OrbWebRequest.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace mirel::tm {
class SceneDataProvider;
namespace data_provider {
class ElementsArray;
}  // namespace data_provider
}  // namespace mirel::tm

namespace mirel::orb {

class AbsoluteWebService;
class CollectionFiltersDP;
class HaldenFavorites;
class HaldenNetworkListener;
class HaldenSettings;
class Profiles;

class HaldenService : public ITVService, public IStreamService, public IWebService, public IWebServiceSource {
public:
    // Keeps what the record gives, reads "skins_list.xml" and the settings
    // file, makes the catalogue objects and writes the settings back.
    explicit HaldenService(const TVServiceDependencies& dependencies);
    ~HaldenService() override;

    // tm::weak_ptr<HaldenService> goes through the plug-in's weak record.
    using ITVService::GetWeakSelfHolder;

    // ---- orb::ITVService ----
    tm::TDesC8 GetName() override { return "TVService"; }
    void OnRestored() override {}
    void ReloadRequestTemplates() override;
    void OnTick() override {}
    void OnIdle() override {}
    // Re-runs the network status whenever the connection comes back.
    tm::network::ISettingsListener* GetNetworkListener() override;
    tm::TDesC8 GetConnectionServer() override;
    int32_t GetMulticastState() override;
    tm::shared_ptr<tm::Referenced> Connect(tm::Functor success, ErrorFunction failure) override;
    bool IsChannelListLoaded() override { return bool(m_ChannelList); }
    void OnModelConnected() override {}
    // Calls the cache reloader's "Fire".
    void ReloadCache() override;
    void OnContentLanguageChanged() override {}

    // ---- orb::IStreamService ----
    // A counted orb::HaldenStreamRequest: the stream request of the resource,
    // registering or linking the device when the back end asks for it.
    tm::shared_ptr<tm::Referenced> RequestStream(const tm::StreamInfo& info, StreamFunction success,
                                                 ErrorFunction failure) override;

    // ---- orb::IWebService ----
    // A template's request: placeholders ("placeholder:<token>") replaced in
    // the path, escaped; the other parameters sent as arguments (FillRequestArguments).
    // A verb other than "get", "put", "patch", "delete" and "post" fails at
    // once ("Unknown message type", code -1) and returns null.
    tm::shared_ptr<tm::Referenced> Request(const tm::CStringA& path, const tm::CStringA& verb,
                                           const tm::CStringA& responseType, const Parameters& parameters,
                                           AnswerFunction success, ErrorFunction failure, bool auth) override;
    // The same with exactly one "page[limit]" and one "page[offset]".
    tm::shared_ptr<tm::Referenced> RequestPage(int32_t offset, int32_t limit, const tm::CStringA& path,
                                               const tm::CStringA& verb, const tm::CStringA& responseType,
                                               const Parameters& parameters, AnswerFunction success,
                                               ErrorFunction failure, bool auth) override;
    // ---- orb::IWebServiceSource ----
    // The service is the application's one web service: every id names it.
    IWebService* FindWebService(const tm::TDesC8& id) override;

    // The parameters into arguments: placeholders into `path`; "!name" only
    // when its resolved value is not empty; any other name always, one value per parameter.
    void FillRequestArguments(const Parameters& parameters, tm::CStringA& path, tm::RequestArguments& arguments);
    // Hands `success` the answer converted by `responseType` (unknown types
    // pass it unchanged after a warning); a converter that finds a required
    // member missing calls `failure` ("Fail to parse response", code -1) instead.
    void OnJsonRequestCompleteConvert(tm::shared_ptr<tm::data_provider::JsonProvider> answer,
                                      const AnswerFunction& success, const ErrorFunction& failure,
                                      const tm::CStringA& responseType);
    // A collection resource by its "object": the loaded channel, a film or
    // radio wrapper, a favourite's resource, else the resource itself.
    tm::shared_ptr<tm::SceneDataProvider> ConvertResource(tm::shared_ptr<tm::SceneDataProvider> resource);

    // ---- Request templates ----
    // A new registry (an empty cache) with "halden_requests_product.xml", then
    // "halden_requests.xml" of the resource file system.
    void LoadRequestTemplates();
    // Forgets the cached template provider of exactly that text.
    void ResetRequestCache(const tm::TDesC8& key);
    // Null before the first load.
    const tm::shared_ptr<AbsoluteWebService>& GetRequestTemplates() const noexcept { return m_Requests; }

    // ---- tm::DataSource: the names the skin binds below the service ----
    // The profiles first, then the request templates, then the catalogue
    // objects ("$Channels", "$ClientConfigs", ...), "$Channel:<id>",
    // "protocol:<process>" and "CollectionFilters:<id>".
    tm::shared_ptr<tm::SceneDataProvider> GetItem(const tm::TDesC8& name) override;
    // The profiles, then the search history, then "SaveAuthParams",
    // "DeeplinkFunctor:<verb>:<link>", "protocol:<command>[:<value>]", the
    // favourites commands of a loaded channel, "ResetGlobalFiltersState:<id>"
    // and "ResetCache:<key>".
    tm::Functor GetFunctor(const tm::TDesC8& name) override;
    // The profiles, "protocol:OnNoAnswer" (GetNoAnswerEvent), then
    // "<child>:<event>" on the child that GetItem finds.
    tm::shared_ptr<tm::Future> GetEvent(const tm::TDesC8& name) override;
    // The profiles, then "protocol:<key>" (ClientId, ClientSecret, DeviceToken, ...).
    bool GetStringId(const tm::TDesC8& name, tm::CStringA& value) override;
    // The profiles only.
    bool GetString(const tm::TDesC8& name, tm::CString& value) override;
    // The profiles, then "IsLoggedIn", "IsMulticastSupported",
    // "IsSessionStored" (1 while the settings hold the tokens of a sign-in),
    // "IsPasswordStored" (1 while they hold a password) and "IsAskingAgain"
    // (1 while a request asks again after a try that went unanswered).
    bool GetInt(const tm::TDesC8& name, int32_t& value) override;
    using tm::DataSource::GetInt;
    using tm::DataSource::GetString;
    using tm::DataSource::GetStringId;

    // One "FAQRequest" template request per ':'-separated section, joined in
    // order; with empty platforms each is a clone answering as "general_questions".
    static tm::shared_ptr<tm::SceneDataProvider> RequestFAQ(const tm::weak_ptr<HaldenService>& service,
                                                            const tm::TDesC8& platforms, const tm::TDesC8& sections);
    // "<verb>:<link>": the one menu call the link names, made on the
    // application's data source; nothing for a link that matches no rule.
    void OpenDeeplink(const tm::CStringA& argument);

    // ---- Catalogue filters (made by the back-end content) ----
    // The kept filters of that collection, a new one when another is kept.
    tm::shared_ptr<tm::SceneDataProvider> GetCollectionFilters(const tm::TDesC8& collectionId);
    // Forgets the kept filters when they belong to that collection.
    void ResetGlobalFiltersState(const tm::TDesC8& collectionId);

    // ---- tm::IServiceProvider ----
    // orb::IStreamService*, orb::Profiles*, orb::ITVService* and
    // orb::IEpgV2AsyncProvider* (null until set); null for anything else.
    void* GetService(const tm::TypeDesc* type) override;

    // ---- Requests ----
    // Adds "access_token" when `withToken` (an empty token logs "access_token
    // empty!!" and the request goes without), then the common arguments;
    // "oauth/" paths go to the multicast auth server on a multicast network
    // when one is set, else to the connection server; an empty `server` means
    // the connection server. Returns the handle of the started request.
    tm::shared_ptr<HaldenRequestHandle> SetCommonRequestArgumentsWithToken(
        const tm::TDesC8& path, tm::RequestArguments& arguments, tm::shared_ptr<tm::NetworkOptions> options,
        JsonAnswerFunction success, ErrorFunction failure, bool withToken, const tm::TDesC8& server);
    // Sets "client_id", "client_version", "locale" and "timezone", replacing the caller's.
    void SetCommonRequestArguments(tm::RequestArguments& arguments);
    // Forms the address (and body) and hands a new request to the network
    // manager; null when the service is gone or has no network manager.
    static tm::shared_ptr<HaldenRequestHandle> StartRequest(const tm::weak_ptr<HaldenService>& service,
                                                            const tm::TDesC8& path,
                                                            const tm::RequestArguments& arguments,
                                                            tm::shared_ptr<tm::NetworkOptions> options,
                                                            JsonAnswerFunction success, ErrorFunction failure,
                                                            const tm::TDesC8& server);

    // A try of a back-end request went unanswered (no connection, a time-out,
    // an answer of 5xx or not JSON) and the request sends it again: fires the
    // no-answer event with an error provider over `error`, so that whoever
    // waits on the back end can say so before the request runs out of tries.
    void OnUnansweredTry(const tm::ErrorReason& error);
    // Fired on every such try; "protocol:OnNoAnswer" of the data-source face.
    tm::EventsHolder& GetNoAnswerEvent() noexcept { return m_NoAnswer; }
    // A request begins (true) or ends (false) asking again after a try that
    // went unanswered; it ends once a try is answered, or the request fails,
    // is withdrawn or goes. While one asks, whoever starts waiting on the
    // back end can say at once what the no-answer event said before it
    // listened (a list whose programme joins a request that asks again).
    void CountAskingAgain(bool asking);
    bool IsAskingAgain() const noexcept { return m_AskingAgain > 0; }

    // ---- Catalogue: the resources called by fixed code ----
    // Each hands its caller's functions the parsed answer or the error and
    // returns the request handle. Ids and kinds are escaped into the path.
    // GET "v1/networks.json", without token.
    tm::shared_ptr<HaldenRequestHandle> RequestNetworks(JsonAnswerFunction success, ErrorFunction failure);
    // POST "v1/account/users.json" with "name".
    tm::shared_ptr<HaldenRequestHandle> RequestCreateUser(const tm::TDesC8& name, JsonAnswerFunction success,
                                                          ErrorFunction failure);
    // GET "v1/blackouts.json", 100 from `offset`, with their channels.
    tm::shared_ptr<HaldenRequestHandle> RequestBlackouts(int32_t offset, JsonAnswerFunction success,
                                                         ErrorFunction failure);
    // POST "/v1/user/devices" with "name" "stb" and the device token.
    tm::shared_ptr<HaldenRequestHandle> RequestLinkDevice(JsonAnswerFunction success, ErrorFunction failure);
    // GET "v1/client_configs/" + id, without token.
    tm::shared_ptr<HaldenRequestHandle> RequestClientConfig(const tm::TDesC8& id, JsonAnswerFunction success,
                                                            ErrorFunction failure);
    // GET "v1/channels.json", 100 from `offset`, expanded, sorted by `sort`.
    tm::shared_ptr<HaldenRequestHandle> RequestChannels(const tm::TDesC8& sort, int32_t offset,
                                                        JsonAnswerFunction success, ErrorFunction failure);
    // The same, adding its arguments to the caller's.
    tm::shared_ptr<HaldenRequestHandle> RequestChannels(tm::RequestArguments& arguments, const tm::TDesC8& sort,
                                                        int32_t offset, JsonAnswerFunction success,
                                                        ErrorFunction failure);
    // The device registration: POST "v1/devices" without token.
    tm::shared_ptr<HaldenRequestHandle> RegisterDevice(JsonAnswerFunction success, ErrorFunction failure);
    // GET "v1/favorites/" + kind ("channels", "movies", "radio_stations"), 100 from `offset`.
    tm::shared_ptr<HaldenRequestHandle> RequestFavorites(const tm::TDesC8& kind, int32_t offset,
                                                         JsonAnswerFunction success, ErrorFunction failure);
    // POST and DELETE of "v1/favorites/" + kind + "/" + id.
    tm::shared_ptr<HaldenRequestHandle> AddFavorite(const tm::TDesC8& kind, const tm::TDesC8& id,
                                                    JsonAnswerFunction success, ErrorFunction failure);
    tm::shared_ptr<HaldenRequestHandle> RemoveFavorite(const tm::TDesC8& kind, const tm::TDesC8& id,
                                                       JsonAnswerFunction success, ErrorFunction failure);
    // GET "v1/<type>/<id>/stream.json" with the protocol, codecs, DRM, screen
    // size, device token and connection type.
    tm::shared_ptr<HaldenRequestHandle> RequestStreamUrl(const tm::StreamInfo& info, JsonAnswerFunction success,
                                                         ErrorFunction failure);

    // ---- Processes ----
    // A new process for the text after "protocol:" ("NetworkStatusProcess",
    // "LoginProcess", "RegisterDeviceProcess", ...); null when nothing matches.
    static tm::shared_ptr<tm::SceneDataProvider> CreateProcess(const tm::weak_ptr<HaldenService>& service,
                                                               const tm::TDesC8& processName);

    // ---- Token grants (POST "oauth/token", without token) ----
    // "password" with the given user name and password.
    tm::shared_ptr<HaldenRequestHandle> RequestToken(const tm::TDesC8& username, const tm::TDesC8& password,
                                                     JsonAnswerFunction success, ErrorFunction failure);
    // "assertion" of the type "external_uid": the multicast network vouches for the client.
    tm::shared_ptr<HaldenRequestHandle> RequestAutoAuthMulticast(JsonAnswerFunction success, ErrorFunction failure);
    // "refresh_token" with the stored refresh token.
    tm::shared_ptr<HaldenRequestHandle> RequestRefreshToken(JsonAnswerFunction success, ErrorFunction failure);
    // "assertion" of the type "same_account": a token for another user of the account.
    tm::shared_ptr<HaldenRequestHandle> RequestSameAccountToken(const tm::TDesC8& userId, JsonAnswerFunction success,
                                                                ErrorFunction failure);
    // Subscribes `callback` to the next refresh result and starts a refresh
    // unless one runs: a refresh grant, falling back to a sign-in, or, within
    // 6000 ms of a successful refresh, the tokens it got after 100 ms. The
    // result is a provider with "old_token" and "new_token", or an error
    // provider ("Error", "ErrorMessage", "Code"). Releasing the future unsubscribes.
    tm::shared_ptr<tm::Future> RefreshToken(tm::ProviderFunction callback);
    // A refresh (or its fallback sign-in, or the 100 ms answer) runs.
    bool IsRefreshPending() const noexcept { return bool(m_PendingRefresh); }

    // The service's own option set of each verb; callers that change one Clone it first.
    const tm::shared_ptr<tm::NetworkOptions>& GetOptionsForGet() const noexcept { return m_GetOptions; }
    const tm::shared_ptr<tm::NetworkOptions>& GetOptionsForPost() const noexcept { return m_PostOptions; }
    const tm::shared_ptr<tm::NetworkOptions>& GetOptionsForPut() const noexcept { return m_PutOptions; }
    const tm::shared_ptr<tm::NetworkOptions>& GetOptionsForDelete() const noexcept { return m_DeleteOptions; }
    const tm::shared_ptr<tm::NetworkOptions>& GetOptionsForPatch() const noexcept { return m_PatchOptions; }

    // ---- Settings and tokens ----
    // Replaces the settings by the file's (defaults for what it lacks); a file
    // that does not parse, or whose top element is not "Settings", is moved
    // aside to "<name>.bad", earlier copies moving on (FIO/SetAside.h; said
    // on the terminal), and the defaults stay.
    // One that cannot be opened (another user's, not a plain file) or moved
    // aside is kept as it is, said on the terminal, and never saved over.
    void LoadSettings();
    // Writes the settings file atomically; a failure is logged and the file
    // stays as it was.
    void SaveSettings();
    // "access_token" and "refresh_token" of a token answer into the settings (a
    // JSON null empties, an absent key or another kind keeps), then saves. A
    // null answer does nothing.
    void StoreTokens(const tm::shared_ptr<tm::SceneDataProvider>& answer);
    // Empties the tokens and the signed-in flag, then saves: the back end
    // refused the session, which a later start must not try again.
    void ForgetSession();
    // "data:device_token" of a registration answer; throws "TMCHECKM: CStringA
    // value not found: device_token" when it is missing.
    void StoreDeviceToken(const tm::shared_ptr<tm::SceneDataProvider>& answer);
    // Stores the current profile's id as CurrentUser and saves, when it is set and changed.
    void UpdateCurrentUser();

    // The password of the next sign-in ("protocol:SetUserPassword"): the next
    // connecting chain takes it, and it replaces the stored "Pwd" only once
    // the back end granted it; until then the stored one stays.
    void SetSignInPassword(const tm::TDesC8& value) { m_SignInPassword = tm::CStringA(value); }
    // The waiting sign-in password, now taken (none when none was set).
    std::optional<tm::CStringA> TakeSignInPassword() { return std::exchange(m_SignInPassword, std::nullopt); }

    // Replace one settings text without saving.
    void SetUsername(const tm::TDesC8& value);
    void SetPassword(const tm::TDesC8& value);
    void SetAccessToken(const tm::TDesC8& value);
    void SetMulticastAuthServer(const tm::TDesC8& value);
    void SetConnectionServer(const tm::TDesC8& value);
    void SetRefreshToken(const tm::TDesC8& value);

    HaldenSettings& GetSettings() const noexcept { return *m_Settings; }
    const tm::CStringA& GetDeviceToken() const noexcept { return m_DeviceToken; }
    const std::vector<tm::CStringA>& GetSkins() const noexcept { return m_Skins; }
    const tm::CStringA& GetApplicationVersion() const noexcept { return m_ApplicationVersion; }
    const tm::shared_ptr<tm::FSFilter>& GetSettingsFileSystem() const noexcept { return m_SettingsFileSystem; }
    const tm::shared_ptr<tm::FileSystem>& GetResourceFileSystem() const noexcept { return m_ResourceFileSystem; }
    // Fired with each refresh result (see RefreshToken).
    tm::EventsHolder& GetTokenRefreshedEvent() noexcept { return m_TokenRefreshed; }

    // ---- Catalogue ----
    // The loaded channels (set by the channel loader); null before.
    const tm::shared_ptr<tm::data_provider::ElementsArray>& GetChannelList() const noexcept { return m_ChannelList; }
    void SetChannelList(tm::shared_ptr<tm::data_provider::ElementsArray> channels);
    // The first channel whose string "id" is exactly `id`; null when none (or
    // no list). Looked up in an index by id, made again when the list is
    // replaced, grows or shrinks, or a found element no longer has the id.
    tm::shared_ptr<tm::SceneDataProvider> FindChannelById(const tm::TDesC8& id);
    const tm::shared_ptr<Profiles>& GetProfiles() const noexcept { return m_Profiles; }
    // The service's one cache reloader ("$CacheReloader"), made when it holds none.
    tm::shared_ptr<tm::SceneDataProvider> GetCacheReloader();
    // The favourites of kind "movies" and "radio_stations" (made by CreateContentObjects).
    const tm::shared_ptr<HaldenFavorites>& GetFavoriteMovies() const noexcept { return m_FavoriteMovies; }
    const tm::shared_ptr<HaldenFavorites>& GetFavoriteRadioStations() const noexcept {
        return m_FavoriteRadioStations;
    }

    // Made by the back-end content: the service's expression functions and
    // its catalogue objects; each called once by the constructor.
    void RegisterCalculatorFunctions();
    void CreateContentObjects();

private:
    void ReadSkinsList();
    // The token refresh's steps, on the main thread.
    void OnTokenRefreshSuccess(tm::shared_ptr<tm::data_provider::JsonProvider> answer);
    void OnTokenRefreshFailed(tm::ErrorReason error);
    void CallTokenRefreshed();
    void OnAuthFail(tm::ErrorReason error);
    void OnRecentRefreshOver();
    // Sends a grant with the common arguments and a clone of the POST set.
    tm::shared_ptr<HaldenRequestHandle> RequestGrant(tm::RequestArguments& arguments, JsonAnswerFunction success,
                                                     ErrorFunction failure);
    // The interface language, or the settings' Locale while the languages service is gone.
    tm::CStringA GetLocale() const;

    // Released in the reverse order: the option sets last (PATCH, DELETE, GET, PUT, POST).
    tm::shared_ptr<tm::NetworkOptions> m_PostOptions;
    tm::shared_ptr<tm::NetworkOptions> m_PutOptions;
    tm::shared_ptr<tm::NetworkOptions> m_GetOptions;
    tm::shared_ptr<tm::NetworkOptions> m_DeleteOptions;
    tm::shared_ptr<tm::NetworkOptions> m_PatchOptions;
    tm::shared_ptr<tm::FSFilter> m_SettingsFileSystem;
    tm::shared_ptr<tm::FileSystem> m_ResourceFileSystem;
    tm::shared_ptr<HaldenSettings> m_Settings;
    tm::CStringA m_SettingsFileName;
    bool m_SettingsFileKept = false;  // the file could not be read: never saved over
    tm::CStringA m_ApplicationVersion;
    tm::shared_ptr<tm::TimeZoneService> m_TimeZoneSource;
    std::vector<tm::CStringA> m_Skins;
    tm::CStringA m_DeviceToken;
    std::optional<tm::CStringA> m_SignInPassword;
    // The refresh grant's, the fallback sign-in's or the 100 ms timer's handle.
    tm::shared_ptr<tm::Referenced> m_PendingRefresh;
    tm::EventsHolder m_TokenRefreshed;
    tm::EventsHolder m_NoAnswer;
    int32_t m_AskingAgain = 0;  // requests asking again after an unanswered try
    // Set for 6000 ms after a refresh succeeded.
    tm::shared_ptr<tm::CyclicTimer> m_RecentlyRefreshed;
    tm::shared_ptr<HaldenNetworkListener> m_NetworkListener;
    // The filters of the last collection asked for (GetCollectionFilters).
    tm::shared_ptr<CollectionFiltersDP> m_CollectionFilters;

protected:
    // The catalogue objects the data-source face hands out, filled by
    // CreateContentObjects and the loaders; null until then.
    tm::shared_ptr<AbsoluteWebService> m_Requests;
    tm::shared_ptr<tm::data_provider::ElementsArray> m_ChannelList;
    struct ChannelIndex;
    std::unique_ptr<ChannelIndex> m_ChannelIndex;  // FindChannelById's, made on first use
    tm::shared_ptr<Profiles> m_Profiles;
    tm::shared_ptr<tm::SceneDataProvider> m_SearchHistory;
    tm::shared_ptr<tm::SceneDataProvider> m_FavoriteChannels;
    tm::shared_ptr<HaldenFavorites> m_FavoriteMovies;
    tm::shared_ptr<HaldenFavorites> m_FavoriteRadioStations;
    tm::shared_ptr<tm::SceneDataProvider> m_ClientConfigs;
    // Its functor "Fire" reloads the channels and blackouts.
    tm::shared_ptr<tm::SceneDataProvider> m_CacheReloader;
};
TM_TYPE_NAME("class orb::HaldenService", HaldenService)

}  // namespace mirel::orb
