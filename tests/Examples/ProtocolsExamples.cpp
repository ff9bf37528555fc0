// The usage examples of the back-end protocol headers, copied from their comments
// as written. Each sits in a function whose parameters stand for the
// example's placeholders (a member of a stand-in class where the example uses
// "this"). The test build compiles them, so an example that drifts from the
// code fails the build; they never run.

#include "DataProvider/Future.h"
#include "DataProvider/GroupingArray.h"
#include "DataProvider/JsonProvider.h"
#include "ORB_ZEMO/Player/AnalyticsDispatcher.h"
#include "ORB_ZEMO/Settings/ZEMOSettings.h"
#include "Periphery/HttpOptions.h"
#include "Periphery/NetworkManager.h"
#include "Periphery/TimeZoneService.h"
#include "Protocols/Absolute/AbsoluteEpgService.h"
#include "Protocols/Absolute/AbsoluteWebService.h"
#include "Protocols/Absolute/CachedWebRequest.h"
#include "Protocols/Absolute/ProgramCache.h"
#include "Protocols/Absolute/WebServiceRequestPageWindow.h"
#include "Protocols/Absolute/WebServiceRequestProvider.h"
#include "Protocols/EPG/HaldenEPGV2Service.h"
#include "Protocols/Halden/AnalyticsTracker.h"
#include "Protocols/Halden/CalculatorFunctions.h"
#include "Protocols/Halden/CatalogueFilters.h"
#include "Protocols/Halden/ClientConfigLoader.h"
#include "Protocols/Halden/HaldenCacheReloader.h"
#include "Protocols/Halden/HaldenChannel.h"
#include "Protocols/Halden/HaldenChannelProcesses.h"
#include "Protocols/Halden/HaldenClientConfigs.h"
#include "Protocols/Halden/HaldenConnectingRequest.h"
#include "Protocols/Halden/HaldenFavorites.h"
#include "Protocols/Halden/HaldenPaging.h"
#include "Protocols/Halden/HaldenProcesses.h"
#include "Protocols/Halden/HaldenProfileProcesses.h"
#include "Protocols/Halden/HaldenResponseConversion.h"
#include "Protocols/Halden/HaldenSearchHistory.h"
#include "Protocols/Halden/HaldenService.h"
#include "Protocols/Halden/HaldenSettings.h"
#include "Protocols/Halden/HaldenStreamRequest.h"
#include "Protocols/Halden/HaldenVod.h"
#include "Protocols/Halden/HeartbeatTracker.h"
#include "Protocols/Halden/ProfileConversion.h"
#include "Protocols/Halden/Profiles.h"
#include "Protocols/Interfaces/AnalyticsListener.h"
#include "Protocols/Interfaces/AnalyticsSender.h"
#include "Protocols/Interfaces/ChannelEpg.h"
#include "Protocols/Interfaces/ContentFilter.h"
#include "Protocols/Interfaces/LanguagesService.h"
#include "Protocols/Interfaces/Stream.h"
#include "Protocols/Interfaces/TVService.h"
#include "Protocols/Model/Cast.h"
#include "Protocols/Model/CastTileInfo.h"
#include "Protocols/Model/CastsFutureData.h"
#include "Protocols/Model/Channel.h"
#include "Protocols/Model/ChannelsNumberFinder.h"
#include "Protocols/Model/ImageUrl.h"
#include "Protocols/Model/ZEMOModel.h"
#include "Protocols/OrbWebRequest.h"
#include "Protocols/UriTemplate.h"
#include "Protocols/WebContentCache.h"
#include "Protocols/YouboraAnalytics/YouboraAnalyticsTracker.h"
#include "Protocols/ZEMOLiveImageSequences.h"

#include <functional>
#include <vector>

namespace mirel::examples {

// Stands in for a menu that keeps its pending request in a member.
class PendingHolder : public tm::WeakReferenced {
public:
    // The seven functions below are members because each stores what it starts in a field. A local
    // handle would be released on return, before a later answer could arrive.
    void WebServiceRequestProviderExample(const tm::shared_ptr<orb::AbsoluteWebService>& registry,
                                          tm::ProviderFunction onLoaded, tm::ProviderFunction onFailed);
    // Takes one callback where the other process examples take two, because the same function is
    // told of success and of failure.
    void HaldenChannelProcessesExample(const tm::shared_ptr<orb::HaldenService>& service, tm::ProviderFunction onDone,
                                       const tm::CStringA& channelId);
    void HaldenChannelsLoaderExample(const tm::shared_ptr<orb::HaldenService>& service,
                                     orb::HaldenChannelsLoader::SuccessFunction onLoaded,
                                     orb::HaldenChannelsLoader::FailureFunction onFailed);
    void HaldenProcessesExample(const tm::shared_ptr<orb::HaldenService>& service, tm::ProviderFunction onDone,
                                tm::ProviderFunction onFailed);
    void HaldenProfileProcessesExample(const tm::shared_ptr<orb::HaldenService>& service, tm::ProviderFunction onDone,
                                       tm::ProviderFunction onFailed);
    void HaldenCacheReloaderExample(const tm::shared_ptr<orb::HaldenService>& service, tm::ProviderFunction onDone);
    // Connecting reports through a plain functor and an ErrorFunction, not through provider
    // functions, so its result goes to m_Chain and not to m_Pending.
    void HaldenConnectingRequestExample(const tm::shared_ptr<orb::HaldenService>& service, tm::Functor onConnected,
                                        orb::ErrorFunction onFailed);

private:
    // Shared by five of the examples, so a holder keeps at most one such request. Storing a new
    // handle drops this holder's reference to the earlier one.
    tm::shared_ptr<tm::TripleRequestHandle> m_Pending;
    // Typed only as Referenced, since nothing is ever called on it. Holding it is what keeps the
    // connecting steps going.
    tm::shared_ptr<tm::Referenced> m_Chain;
    // Keeps its full type, unlike m_Chain, because Start is called through it after the
    // assignment.
    tm::shared_ptr<orb::HaldenChannelsLoader> m_Loader;
};

// Protocols/Absolute/AbsoluteWebService.h
void AbsoluteWebServiceExample(tm::weak_ptr<orb::IWebService> webService, tm::IServiceProvider* application,
                               const tm::shared_ptr<tm::FSFilter>& resources, tm::ProviderFunction onLoaded,
                               tm::ProviderFunction onFailed) {
    // The web service goes in as a weak reference, so this argument alone does not keep it alive.
    // The owner has to hold it for as long as requests are run.
    tm::shared_ptr<orb::AbsoluteWebService> registry(new orb::AbsoluteWebService(webService, application));
    // Comes before RunRequest, which names its request by text. The folder is dereferenced here,
    // so it must not be null.
    registry->Load("halden_requests.xml", *resources);
    // The text is a request name, then arguments in parentheses: "Movies" with genre 7. Unlike
    // GetRequest, this takes both callbacks at once and gives back only a handle, so the data is
    // reached through onLoaded.
    auto handle = registry->RunRequest("Movies:(genre:7)", onLoaded, onFailed);
}

// Protocols/Absolute/CachedWebRequest.h
void CachedWebRequestExample(const tm::shared_ptr<tm::SceneDataProvider>& cached,
                             const tm::shared_ptr<tm::ITimerManager>& timers, tm::ProviderFunction onLoaded) {
    // Wraps data that is already there so that a subscriber can treat it like a running request.
    // The timers are needed to put off the answer: onLoaded does not run inside the subscribing
    // call, and the caller can finish its own setup first.
    tm::shared_ptr<tm::SceneDataProvider> hit(new orb::CachedWebRequest(cached, timers));
    auto future = tm::SubscribeProviderEvent(hit, onLoaded, "");  // onLoaded runs on the next tick
}

// Protocols/Absolute/ProgramCache.h
void ProgramCacheExample(tm::UtcTime dayBegin, tm::UtcTime dayEnd, tm::UtcTime begin, tm::UtcTime end,
                         const orb::AbsoluteEpgService::ProgramCache::CastList& casts,
                         orb::AbsoluteEpgService::ProgramCache::CastList& shown) {
    using ProgramCache = orb::AbsoluteEpgService::ProgramCache;
    tm::shared_ptr<ProgramCache> cache(new ProgramCache("epg1", 0));  // 0: seven days
    // The bounds are passed apart from the list, as the time span the casts stand for. They are
    // the caller's statement and have to match what was really loaded.
    cache->AddCasts(dayBegin, dayEnd, casts);
    // CheckRange has to come first. When the cache does not cover the range, CollectRange is
    // skipped and `shown` keeps what it held, so the caller must be ready to load the range
    // instead.
    if (cache->CheckRange(begin, end)) cache->CollectRange(begin, end, shown);
}

// Protocols/Absolute/AbsoluteEpgService.h
void AbsoluteEpgServiceExample(const tm::shared_ptr<orb::IEpgV2AsyncProvider>& provider,
                               const tm::shared_ptr<tm::ITimerManager>& timers,
                               const orb::AbsoluteEpgService::ChannelList& channels,
                               const tm::shared_ptr<tm::FSFilter>& cacheFolder,
                               const tm::shared_ptr<orb::Channel>& channel, tm::UtcTime begin, tm::UtcTime end,
                               orb::CastsFutureData::CastsFunction listener) {
    tm::shared_ptr<orb::AbsoluteEpgService> epg(new orb::AbsoluteEpgService(
        provider, timers, channels, cacheFolder, 21600, 6));
    // Casts are looked up by EPGId here, while IChannelEpg and the icon cache are asked with the
    // channel's Id. The returned object is a temporary in this line. A caller that wants to read
    // Casts afterwards keeps it in a variable, as the Tile example does.
    epg->GetCastsByTime(channel->EPGId, begin, end)->Request(listener);
}

// Protocols/Absolute/WebServiceRequestProvider.h
void PendingHolder::WebServiceRequestProviderExample(const tm::shared_ptr<orb::AbsoluteWebService>& registry,
                                                     tm::ProviderFunction onLoaded, tm::ProviderFunction onFailed) {
    // Gives the provider itself, not just a handle, so the same object can be read once the answer
    // has come.
    auto movies = registry->GetRequest("Movies:(response_type:series)");
    // One provider is watched for both outcomes. The new handle is created before the assignment
    // lets go of the old one, so for a moment both requests can exist.
    m_Pending = tm::TripleRequestHandle::Create(movies, onLoaded, onFailed);
    // later: movies->FindItemsIterator(...), movies->GetItem("Response")
}

// Protocols/Absolute/WebServiceRequestPageWindow.h
void WebServiceRequestPageWindowExample(const tm::shared_ptr<tm::SceneDataProvider>& pageProvider,
                                        tm::SceneDataWindow::ChangedCallback onChanged, int32_t focused) {
    tm::shared_ptr<tm::SceneDataWindow> window = pageProvider->CreateDataWindow("0");  // "1": cyclic
    // Set before the first RequestOffset, so that a page which arrives at once still finds a
    // callback to report to.
    window->SetChangedCallback(onChanged);  // (old first, old last, new first, new last)
    // A result of 0 means the item is not loaded yet, and it is no error. The caller draws nothing
    // for it now and looks again when the callback names the new range.
    if (window->RequestOffset(focused) == 0) { /* onChanged tells when the page is there */ }
}

// Protocols/EPG/HaldenEPGV2Service.h
void HaldenEPGV2ServiceExample(const tm::shared_ptr<orb::HaldenService>& service,
                               const tm::shared_ptr<tm::NetworkManager>& manager,
                               const tm::shared_ptr<tm::HttpOptions>& httpOptions, tm::UtcTime day,
                               orb::IEpgV2AsyncProvider::CastsFunction onCasts,
                               orb::IEpgV2AsyncProvider::ErrorFunction onError) {
    // Built with the service and then handed back to it by the next call, so the two objects must
    // be made in this order.
    tm::shared_ptr<orb::HaldenEPGV2Service> epg(new orb::HaldenEPGV2Service(service, manager, httpOptions, ""));
    service->SetEpgProvider(epg);
    // The day is passed twice, as a time and as the text made from it. Both must come from the
    // same value, or the request and its answer would speak of different days.
    auto handle = epg->GetProgramEventsAsync("ch1", day, orb::FormatPivotDate(day), onCasts, onError);
}

// Protocols/Halden/HaldenStreamRequest.h
void HaldenStreamRequestExample(const tm::shared_ptr<orb::HaldenService>& service, const tm::StreamInfo& info,
                                orb::IStreamService::StreamFunction onStream, orb::ErrorFunction onError) {
    // The result offers no methods of its own. Its only use is to be held, so a player keeps it
    // until the stream has come or is no longer wanted.
    tm::shared_ptr<tm::Referenced> handle = service->RequestStream(info, onStream, onError);
    // releasing `handle` cancels whatever is pending; neither function is called
}

// Protocols/Halden/HaldenChannelProcesses.h
void PendingHolder::HaldenChannelProcessesExample(const tm::shared_ptr<orb::HaldenService>& service,
                                                  tm::ProviderFunction onDone, const tm::CStringA& channelId) {
    // Kept in a variable of its own type because it is both the request to run and the object to
    // ask for the result afterwards.
    auto subscribed = tm::make_shared<orb::SubscribedChannelsProcess>(service);
    // onDone is passed for success and for failure, so it runs either way. It cannot tell the two
    // apart by which function was called.
    m_Pending = tm::TripleRequestHandle::Create(subscribed, onDone, onDone);
    // The channel id is the whole key, so one process answers for many channels. The value is a
    // lock flag and so the reverse of "subscribed": 1 means locked.
    [[maybe_unused]] int32_t locked = subscribed->GetInt(channelId);  // 1: no subscription covers it
}

// The loader differs from the processes: it takes its callbacks in the constructor and is started
// by hand, not through a TripleRequestHandle. Loading and applying are separate steps, and the
// second is left to the caller's onLoaded.
void PendingHolder::HaldenChannelsLoaderExample(const tm::shared_ptr<orb::HaldenService>& service,
                                                orb::HaldenChannelsLoader::SuccessFunction onLoaded,
                                                orb::HaldenChannelsLoader::FailureFunction onFailed) {
    // Stored before Start, so that a callback which runs during Start already finds the member
    // set.
    m_Loader = tm::make_shared<orb::HaldenChannelsLoader>(service, onLoaded, onFailed);
    m_Loader->Start();
    // in onLoaded(loader): loader->Apply();
}

// Protocols/Halden/HaldenProcesses.h
void PendingHolder::HaldenProcessesExample(const tm::shared_ptr<orb::HaldenService>& service,
                                           tm::ProviderFunction onDone, tm::ProviderFunction onFailed) {
    // The process is chosen by text, so a misspelt name still compiles. The examples that use
    // make_shared with the class have the compiler check it instead.
    auto process = orb::HaldenService::CreateProcess(service, "NetworkStatusProcess");
    // The local `process` ends with this function, and from then on the handle is what keeps the
    // process alive.
    m_Pending = tm::TripleRequestHandle::Create(process, onDone, onFailed);
    // releasing m_Pending (the last holder) cancels the running request
}

// Protocols/Halden/CatalogueFilters.h
void CatalogueFiltersExample(const tm::shared_ptr<orb::HaldenService>& service, tm::CStringA& path) {
    // The part after the colon picks the collection, so the filters obtained here belong to
    // "movies".
    auto filters = service->GetItem("CollectionFilters:movies");
    // FindFunctor only looks the action up, and the trailing () runs it. The key carries the
    // arguments: "genre" and "7" come back in the path below as filter[genre]:7, while the title
    // "Drama" does not appear there.
    filters->FindFunctor("DropdownFilters:AddFilter:genre:7:Drama")();
    // Adding a filter and applying it are two actions, so several can be added before one Apply.
    // It runs before the path is read.
    filters->FindFunctor("DropdownFilters:Apply")();
    // The text is appended, so `path` must already hold the request to narrow. "Movies" becomes
    // "Movies:(add_parameter:(filter[genre]:7))". Running this twice on the same string would add
    // the filter twice.
    filters->GetStringId("DropdownFilters:FilterResultProvider", path);  // path += ":(add_parameter:(filter[genre]:7))"
}

// Protocols/Halden/AnalyticsTracker.h
void AnalyticsTrackerExample(const tm::shared_ptr<tm::NetworkManager>& network,
                             const tm::shared_ptr<tm::HttpOptions>& httpOptions,
                             const tm::shared_ptr<tm::CyclicTimerManager>& timers,
                             const tm::shared_ptr<zemo::AnalyticsDispatcher>& dispatcher) {
    auto tracker = tm::make_shared<orb::AnalyticsTracker>(network, httpOptions, timers);
    // Added before playback starts, because the calls follow one another from OnStream to
    // OnPlayerStop and describe one viewing together.
    dispatcher->AddListener(tracker);  // then OnStream, OnPlayerStart, ... OnPlayerStop
}

// Protocols/Halden/HaldenResponseConversion.h
void HaldenResponseConversionExample(const tm::shared_ptr<tm::SceneDataProvider>& answer,
                                     const tm::shared_ptr<orb::HaldenService>& service, int32_t& total) {
    // The service is needed because the rows are its loaded channels. The answer itself only names
    // them.
    tm::shared_ptr<tm::SceneDataProvider> page = orb::ConvertChannels(answer, service);
    page->GetItemsIterator("");  // the loaded channels named by "data"
    page->FindInt("total", total);
}

// Protocols/Halden/HaldenSearchHistory.h
void HaldenSearchHistoryExample(const tm::shared_ptr<orb::HaldenSearchHistory>& history) {
    // The text after the colon is the search to store. Nothing is stored until the functor is
    // called.
    history->GetFunctor("AddToHistory:news")();
    // Fetched after the call above, so that the new entry is among the rows.
    auto rows = history->GetItemsIterator("");  // "news" first
}

// Protocols/Halden/ProfileConversion.h
void ProfileConversionExample(const tm::shared_ptr<tm::SceneDataProvider>& answer,
                              const tm::shared_ptr<tm::SceneDataProvider>& avatarsAnswer,
                              const tm::shared_ptr<orb::HaldenService>& service,
                              const tm::shared_ptr<orb::Profiles>& profiles, orb::Profiles::ProfileList& loaded) {
    // The iterator is tested for null before IsValid, so an answer without a "data" list gives no
    // profiles and does not crash. CreateProfile can return null, and such an item is skipped:
    // three items with one refused leave two profiles, and `loaded` gets no null entries from this
    // loop.
    for (auto data = answer->GetItemsIterator("data"); data && data->IsValid(); data->Next())
        if (auto profile = orb::CreateProfile(data->GetItem(""), service->GetSkins())) loaded.push_back(profile);
    // Has to be done before SetProfiles, which assigns avatars to the profiles from this list.
    profiles->Avatars = orb::CreateAvatars(avatarsAnswer);
}

// Protocols/Halden/HaldenClientConfigs.h
void HaldenClientConfigsExample(const tm::shared_ptr<orb::HaldenService>& service,
                                const orb::HaldenSettings& settings, tm::CStringA& url) {
    auto configs = tm::make_shared<orb::HaldenClientConfigs>(service, settings.ClientConfig);
    configs->LoadConfigured();
    // The first part of the key, "stb", picks the configuration. The rest is the path a single
    // ClientConfigLoader understands, so the same value is reached there without the prefix.
    configs->FindStringId("stb:ClientConfig:data:update_service_url", url);
}

// Protocols/Halden/HaldenProfileProcesses.h
void PendingHolder::HaldenProfileProcessesExample(const tm::shared_ptr<orb::HaldenService>& service,
                                                  tm::ProviderFunction onDone, tm::ProviderFunction onFailed) {
    auto refresh = tm::make_shared<orb::RefreshProfileProcess>(service);
    // Success and failure have separate functions here, unlike the channel and blackout processes,
    // so the caller can react to a refused refresh.
    m_Pending = tm::TripleRequestHandle::Create(refresh, onDone, onFailed);
    // registry: "RefreshProfileProcess", "SwitchProfileProcess:<id>", "CreateProfileProcess:<name>"
}

// Protocols/Halden/ClientConfigLoader.h
void ClientConfigLoaderExample(const tm::shared_ptr<orb::HaldenService>& service) {
    // The name is fixed when the loader is made. One loader serves one configuration, which is why
    // its paths start at "ClientConfig".
    auto loader = tm::make_shared<orb::ClientConfigLoader>(service, "stb");
    auto future = loader->GetEvent("");  // fired with the loader
    // later: loader->FindStringId("ClientConfig:data:update_service_url", url)
}

// Protocols/Halden/CalculatorFunctions.h
void CalculatorFunctionsExample(const tm::shared_ptr<tm::SceneDataProvider>& images,
                                const tm::shared_ptr<tm::SceneDataProvider>& events) {
    // The number only chooses the plural form and is not part of the key. The caller still has to
    // put the 3 into the translated text.
    tm::CStringA key = orb::PluralKey(3, "months");            // "months_few"
    tm::CStringA url = orb::FindBestImageUrl(images, "poster", false, 300.0f, 200.0f);
    // The name of the time field is an argument, so lists that keep their time under another name
    // can be grouped too.
    tm::shared_ptr<tm::data_provider::GroupingArray> days = orb::GroupByDay(events, "start_at");
}

// Protocols/Halden/HaldenService.h
void HaldenServiceExample(const tm::shared_ptr<orb::HaldenService>& service, orb::JsonAnswerFunction onAnswer,
                          orb::ErrorFunction onError) {
    tm::RequestArguments arguments;
    // Each argument holds a list of values. This assignment replaces the whole list with one
    // entry, whereas push_back would add a second value under the same name. Numbers are passed as
    // text.
    arguments["page[limit]"] = {"100"};
    // The options are cloned so that whatever is set for this one request does not leak into the
    // service's options and from there into other requests.
    auto handle = service->SetCommonRequestArgumentsWithToken(
        "v1/channels.json", arguments, service->GetOptionsForGet()->Clone(), onAnswer, onError, true, "");
    // releasing `handle` cancels the request
}

// Protocols/Halden/HaldenCacheReloader.h
void PendingHolder::HaldenCacheReloaderExample(const tm::shared_ptr<orb::HaldenService>& service,
                                               tm::ProviderFunction onDone) {
    // The new blackouts stay in the process until Apply is called, so onDone needs a way to reach
    // this object.
    auto blackouts = tm::make_shared<orb::RefreshBlackoutsProcess>(service);
    m_Pending = tm::TripleRequestHandle::Create(blackouts, onDone, onDone);
    // in onDone: blackouts->Apply();

    service->GetItem("$CacheReloader")->GetFunctor("Fire")();
}

// Protocols/Halden/HaldenPaging.h
void HaldenPagingExample(tm::DataSource* answer, int32_t itemsOnThePage,
                         const std::function<void(int32_t)>& RequestPage) {
    // Carries the state of one load from page to page, so real code keeps it beside the request
    // and not in a local. A fresh walk for each page would forget which page was asked for.
    orb::PageWalk walk("Channel list");  // Restart() before each load
    // Read once for each answer. The verdict says how many items to use and, separately, whether
    // to go on, so the last page's items are taken too. If `take` is 30 on a page of 100, the
    // first 30 are used and the rest are left.
    const orb::PageWalk::Verdict verdict = walk.Read(answer, itemsOnThePage);
    // take the page's first verdict.take items, then:
    if (verdict.step == orb::PageStep::kNext) RequestPage(walk.Asked());
}

// Protocols/Halden/HeartbeatTracker.h
void HeartbeatTrackerExample(const tm::shared_ptr<tm::IPermanentServiceProvider>& services,
                             const tm::shared_ptr<tm::NetworkManager>& network,
                             const tm::shared_ptr<tm::HttpOptions>& httpOptions,
                             const tm::shared_ptr<tm::CyclicTimerManager>& timers,
                             const tm::shared_ptr<zemo::AnalyticsDispatcher>& dispatcher) {
    auto tracker = tm::make_shared<orb::HeartbeatTracker>(services, network, httpOptions, timers);
    // Registered the same way as the other trackers, so several of them can listen to one
    // dispatcher side by side.
    dispatcher->AddListener(tracker);  // then OnStream, OnPlayerStart, ... OnPlayerStop
}

// Protocols/Halden/HaldenChannel.h
void HaldenChannelExample(int32_t count, const tm::shared_ptr<orb::HaldenService>& service,
                          const tm::shared_ptr<tm::SceneDataProvider>& item,
                          const tm::shared_ptr<orb::SubscribedChannelsProcess>& subscriptions,
                          const tm::shared_ptr<orb::HaldenFavorites>& favoriteChannels) {
    // The subscriptions go in as a raw pointer, so this argument passes no ownership. The
    // favorites are passed as a shared pointer.
    tm::shared_ptr<orb::HaldenChannel> channel =
        orb::HaldenChannel::Create(count, service, item, subscriptions.get(), favoriteChannels);
    // The question's arguments travel inside the key, separated by colons, so an ordinary integer
    // lookup can serve as a call with two parameters.
    channel->GetInt("IsLiveBlackout:1700000000:1700003600");
}

// Protocols/Halden/HaldenConnectingRequest.h
void PendingHolder::HaldenConnectingRequestExample(const tm::shared_ptr<orb::HaldenService>& service,
                                                   tm::Functor onConnected, orb::ErrorFunction onFailed) {
    // One handle stands for the whole sequence of steps. On a second call the new chain is started
    // before the assignment releases the old one.
    m_Chain = service->Connect(onConnected, onFailed);
    // releasing m_Chain (the last holder) cancels every pending step, silently
}

// Protocols/Halden/Profiles.h
void ProfilesExample(const tm::shared_ptr<orb::Profiles>& profiles, const std::vector<orb::Profiles::Avatar>& avatars,
                     orb::Profiles::ProfileList& loaded, const orb::HaldenSettings& settings) {
    profiles->Avatars = avatars;                // the avatar answer
    // The list is moved from, so `loaded` must be treated as used up afterwards and filled anew
    // before its next use.
    profiles->SetProfiles(std::move(loaded));  // sorted, main profile first, avatars assigned
    // Comes last, because the selection is made among the profiles set just above.
    profiles->SelectProfile(settings.CurrentUser);
}

// Protocols/Halden/HaldenVod.h
void HaldenVodExample(const tm::shared_ptr<tm::SceneDataProvider>& item,
                      const tm::shared_ptr<orb::HaldenFavorites>& movies, int32_t& isFavorite) {
    tm::shared_ptr<tm::SceneDataProvider> film = orb::HaldenVod::Create(item, movies);
    // The "favorite:" prefix leads from the film to its favorite entry, and the rest names an
    // action that entry offers.
    film->FindFunctor("favorite:AddToFavorites")();
    film->FindInt("favorite:IsFavorite", isFavorite);
}

// Protocols/Halden/HaldenFavorites.h
void HaldenFavoritesExample(const tm::shared_ptr<orb::HaldenService>& service) {
    auto list = tm::make_shared<orb::HaldenFavorites>(service, "movies");
    // The entry is made with its list and then registered in it. Both steps are needed: the first
    // tells the entry where it belongs, the second lets the list find it.
    auto favorite = tm::make_shared<orb::HaldenFavorite>(list, "m2", 0);
    list->Register(favorite);  // "AddToFavorites", "IsFavorite", ... bind to it
}

// Stands in for the player the stream example hands the address to.
void Play(const tm::CStringA& url);

// Protocols/Interfaces/Stream.h
void StreamExample(orb::IStreamService* streamService, const tm::StreamInfo& info, orb::ErrorFunction onError) {
    // The lambda captures nothing, so it stays valid when the stream arrives after this function
    // has returned.
    streamService->RequestStream(info, tm::MakeStaticFunction<void, tm::shared_ptr<orb::Stream>>(
        [](tm::shared_ptr<orb::Stream> stream) { Play(stream->url); }), onError);
}

// Protocols/Interfaces/ChannelEpg.h
void ChannelEpgExample(tm::IServiceProvider* services, const tm::shared_ptr<orb::Channel>& channel) {
    auto* epg = tm::FindService<orb::IChannelEpg>(services);
    // Without the service the result is null, so callers test `onAir` before use. Even a non-null
    // result is future data, whose casts may still be on their way.
    tm::shared_ptr<orb::CastsFutureData> onAir = epg ? epg->GetCurrentCast(channel->Id) : nullptr;
}

// Protocols/Interfaces/AnalyticsListener.h
void AnalyticsListenerExample() {
    class PlayCounter : public orb::IAnalyticsService {
        // The parameters are unnamed because they are not used. The `override` makes the build
        // fail if the interface changes this signature, where a plain method would silently stop
        // being called. It is private by default here, but calls through the interface still reach
        // it.
        void OnPlayerStart(const tm::CStringA&, const tm::CStringA&, bool) override { ++plays; }
        int plays = 0;
    };
}

// Protocols/Interfaces/TVService.h
void TVServiceExample(const tm::shared_ptr<tm::NetworkManager>& manager) {
    // The dependencies go in together as one struct, so its members are filled before the
    // constructor receives it.
    orb::TVServiceDependencies deps;
    deps.networkManager = manager;  // ... and the other members
    tm::shared_ptr<orb::HaldenService> service(new orb::HaldenService(deps));
    service->OnTick();  // every main-loop tick
}

// Protocols/Interfaces/LanguagesService.h
void LanguagesServiceExample(const tm::weak_ptr<orb::ILanguagesService>& weakLanguages, tm::CStringA& locale) {
    // get() gives a plain pointer, null once the service is gone, in which case `locale` keeps its
    // value. The pointer does not keep the service alive, so it is used inside this block and not
    // stored.
    if (orb::ILanguagesService* languages = weakLanguages.get())
        locale = languages->GetLanguage();
}

// Protocols/Interfaces/AnalyticsSender.h
void AnalyticsSenderExample(const tm::shared_ptr<orb::IAnalyticsSender>& sender) {
    // Only prepares the event, and nothing is sent until the functor is called. The key splits
    // into the action, the event name "play" and a pair that is divided at the equals sign.
    tm::Functor tag = sender->GetFunctor("AnalyticsTagEvent:play:channel=7");
    tag();  // TagEvent("play", {{"channel", "7"}})
}

// Protocols/Model/CastsFutureData.h
class Tile : public tm::WeakReferenced {
public:
    // Receives the casts when they arrive after the request. It takes the same list type as Show,
    // so both paths can display in the same way.
    void OnCasts(const orb::CastsFutureData::CastList& casts);
    void Show(const orb::CastsFutureData::CastList& casts);
    void CastsFutureDataExample(const tm::shared_ptr<orb::AbsoluteEpgService>& service, const tm::CStringA& channel,
                                tm::UtcTime begin, tm::UtcTime end, const tm::weak_ptr<Tile>& self);
};

// Covers both ways an answer can come: at once, shown by the last line, or later, through OnCasts.
void Tile::CastsFutureDataExample(const tm::shared_ptr<orb::AbsoluteEpgService>& service, const tm::CStringA& channel,
                                  tm::UtcTime begin, tm::UtcTime end, const tm::weak_ptr<Tile>& self) {
    // Held in a variable because Casts is read from it after the request has been made.
    tm::shared_ptr<orb::CastsFutureData> future = service->GetCastsByTime(channel, begin, end);
    // The callback is bound to a weak reference, so a pending request does not keep a closed tile
    // alive.
    future->Request(tm::MakeWeakMemberFunction<void, const orb::CastsFutureData::CastList&>(self, &Tile::OnCasts));
    Show(future->Casts);  // a starter that answers at once has filled it already
}

// Protocols/Model/ImageUrl.h
void ImageUrlExample() {
    // sx 1.5, sy 1.0: "https://img/{width}x{height}{crop}" gives "https://img/152x50c"
    tm::CStringA url = orb::FormatImageUrl(101, 50, true, "https://img/{width}x{height}{crop}");
}

// Protocols/Model/ChannelsNumberFinder.h
void ChannelsNumberFinderExample(const tm::shared_ptr<orb::ZEMOModel>& model,
                                 const tm::shared_ptr<tm::ITimerManager>& timers) {
    tm::shared_ptr<orb::ChannelsNumberFinder> finder(
        new orb::ChannelsNumberFinder(model->Channels, timers, nullptr));
    // The text after the colon is the channel number, not its id. Listeners must use the event
    // names exactly as they are spelled here.
    finder->GetFunctor("FindNext:7")();  // fires "OnChannelFinded" or "OnChannelNotFinded"
}

// Protocols/Model/CastTileInfo.h
void CastTileInfoExample(const tm::shared_ptr<orb::Cast>& cast, tm::CString& text) {
    tm::shared_ptr<orb::CastTileInfo> tile(new orb::CastTileInfo(cast, 3));
    tile->GetType();                         // "NowCast.playing"
    // The field gives text for display, not a time. A programme that is running can answer with
    // words in place of a clock time, so do not parse it.
    tile->GetString("BeginTime", text);      // "ON NOW", translated
}

// Protocols/Model/Cast.h
void CastExample(const tm::shared_ptr<tm::data_provider::JsonProvider>& event) {
    tm::shared_ptr<orb::Cast> cast = orb::CreateEPGCast(event);  // null: rejected
    tm::CString title;
    cast->GetString("Title", title);
}

// Protocols/Model/ZEMOModel.h
class Guide : public tm::WeakReferenced {
public:
    void OnChannels();
    void ZEMOModelExample(const tm::shared_ptr<orb::ZEMOModel>& model,
                          std::vector<tm::shared_ptr<orb::Channel>>& loaded);

private:
    // Holds the registration returned by AddListener as a member, so that it lasts as long as the
    // guide and not just for one call.
    tm::shared_ptr<orb::ZEMOModel::FunctorPointer> m_ChannelsChanged;
};

void Guide::ZEMOModelExample(const tm::shared_ptr<orb::ZEMOModel>& model,
                             std::vector<tm::shared_ptr<orb::Channel>>& loaded) {
    // Registered before the list is changed, so this guide hears of the change made below. The
    // weak binding means the model does not keep the guide alive.
    m_ChannelsChanged = model->AddListener(tm::MakeWeakMemberFunctor(this, &Guide::OnChannels));
    // Swapping exchanges the two lists without copying, so `loaded` holds the previous channels
    // afterwards. It informs nobody by itself.
    model->Channels.swap(loaded);   // the channel loader
    // Called after the swap, so that a listener which reads the model finds the new channels and
    // not the old ones.
    model->NotifyListeners();       // the cache reloader
}

// Protocols/Model/Channel.h
void ChannelExample(const tm::shared_ptr<orb::HaldenService>& service) {
    tm::shared_ptr<orb::Channel> channel(new orb::Channel(service));
    // The id is the key for lookups such as GetIcon("ch1"). The number is what the viewer types,
    // as in "FindNext:7", and the two are not interchangeable.
    channel->Id = "ch1";
    channel->Number = 7;  // GetString("Number") answers "7"
}

// Protocols/OrbWebRequest.h
void OrbWebRequestExample(const tm::shared_ptr<orb::HaldenService>& service, const tm::CStringA& server,
                          const tm::RequestArguments& arguments) {
    // Deliberately not const, since the next call points this variable at other options.
    tm::shared_ptr<tm::NetworkOptions> options = service->GetOptionsForPost();
    // Order matters: only after this call does `options` carry the arguments, so the request must
    // be given the variable as it stands now. The service's own options are left alone, because
    // the body goes into the clone.
    tm::CStringA url = orb::FormRESTfullUrl(server, "oauth/token", arguments, options);
    // options is now a clone carrying the arguments as its body (option 16)
}

// Protocols/UriTemplate.h
void UriTemplateExample() {
    orb::UriTemplate uri("https://ads.example/vast{?version,did}");
    // Only `version` is set. `did` has no value and is left out of the result together with its
    // name, so no empty parameter remains in the address.
    uri.SetVariable("version", "1.0");
    tm::CStringA url = uri.Expand();  // "https://ads.example/vast?version=1.0"
}

// Protocols/WebContentCache.h
void WebContentCacheExample(const tm::shared_ptr<tm::Texture>& emptyIcon,
                            const tm::shared_ptr<tm::IAnimaTrack>& previewFallback,
                            const tm::shared_ptr<tm::FSFilter>& cacheFolder, const orb::ZEMOModel& model) {
    // Takes the fallback pictures up front, one for icons and one for previews, before any channel
    // is known.
    tm::shared_ptr<orb::WebContentCache> cache(new orb::WebContentCache(emptyIcon, previewFallback));
    // Done before icons are asked for, because they are looked up by the ids of the channels given
    // here.
    cache->UpdateChannels(cacheFolder, model);        // "ConnectModel"
    tm::shared_ptr<tm::IAnimaTrack> logo = cache->GetIcon("ch1");
}

// Protocols/YouboraAnalytics/YouboraAnalyticsTracker.h
void YouboraAnalyticsTrackerExample(const tm::shared_ptr<tm::IPermanentServiceProvider>& services,
                                    const tm::shared_ptr<tm::NetworkManager>& network,
                                    const tm::shared_ptr<tm::HttpOptions>& httpOptions,
                                    const tm::shared_ptr<tm::CyclicTimerManager>& timers,
                                    const tm::shared_ptr<zemo::ZEMOSettings>& settings,
                                    const tm::shared_ptr<zemo::AnalyticsDispatcher>& dispatcher) {
    // The settings object is dereferenced here, so it must exist before the tracker is made.
    auto tracker = tm::make_shared<orb::YouboraAnalyticsTracker>(services, network, httpOptions, timers,
                                                                 settings->YouboraAnalyticsSettings);
    dispatcher->AddListener(tracker);  // then OnStream, OnPlayerStart, ... OnPlayerStop
}

// Protocols/ZEMOLiveImageSequences.h
void ZEMOLiveImageSequencesExample(const tm::shared_ptr<orb::WebContentCache>& cache, tm::IServiceProvider* services) {
    tm::shared_ptr<tm::IAnimaTrack> logo = cache->GetIcon("ch1");   // a ZEMOLiveIconSequence
    // Getting the track does not run it. Start hands it the services it works with, so they must
    // be available by then.
    logo->Start(services);
}

}  // namespace mirel::examples
