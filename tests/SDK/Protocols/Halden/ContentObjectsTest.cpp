// The catalogue objects the service makes at construction, and the client
// configurations over the wire: a loopback server and the stand-in back end.
#include "DataProvider/Future.h"
#include "Periphery/NetworkManager.h"
#include "Protocols/Halden/ClientConfigLoader.h"
#include "Protocols/Halden/HaldenClientConfigs.h"
#include "Protocols/Halden/HaldenFavorites.h"
#include "Protocols/Halden/HaldenSearchHistory.h"
#include "Protocols/Halden/HaldenService.h"
#include "Protocols/Halden/Profiles.h"
#include "StandIn/StandInServer.h"
#include "TestSupport/HaldenServiceKit.h"
#include "TestSupport/LoopbackServer.h"
#include "TestSupport/NetworkPump.h"
#include "TestSupport/ScratchFolder.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <stdlib.h>
#include <string>
#include <vector>

namespace mirel {
namespace {

using Provider = tm::shared_ptr<tm::SceneDataProvider>;

// Built from pointer and length, so the copy does not rely on a terminating zero.
std::string Str(const tm::TDesC8& text) { return std::string(text.Ptr(), size_t(text.Length())); }

// Settings naming the server and the configurations to load at start.
std::string SettingsWith(const std::string& server, const std::vector<std::string>& configs) {
    // Values go in as they are, without XML escaping, so callers must pass ids and urls free of
    // quotes, ampersands and angle brackets. Order and duplicates are kept: {"stb", "stb"} gives
    // two ClientConfig elements.
    std::string xml = "<Settings ConnectionServer=\"" + server + "\">";
    for (const std::string& id : configs) xml += "<ClientConfig>" + id + "</ClientConfig>";
    return xml + "</Settings>";
}

// Searching backwards from position 0 can match only at the start of the url. A prefix that ends
// in "?" pins the whole id: "web?" does not count a request for "web2".
size_t SentTo(const RecordingNetworkManager& network, const std::string& prefix) {
    return size_t(std::count_if(network.sent.begin(), network.sent.end(),
                                [&](const auto& sent) { return sent.url.rfind(prefix, 0) == 0; }));
}

TEST(ContentObjectsTest, ConstructionMakesEachObjectOnce) {
    HaldenServiceKit kit;
    // The file has to be written before Create, because the service takes its server and its
    // start-up loads from it.
    kit.settings.Write("HaldenSettings.xml", SettingsWith("https://api.test", {}));
    const tm::shared_ptr<orb::HaldenService> service = kit.Create();

    const Provider history = service->GetItem("$SearchHistory");
    ASSERT_TRUE(history);
    EXPECT_EQ(Str(history->GetClassName()), "HaldenSearchHistory");
    EXPECT_TRUE(service->GetFunctor("AddToHistory:x"));

    const struct {
        const char* name;
        const char* resource;
    } lists[] = {{"$FavoriteChannels", "channels"}, {"$FavoriteMovies", "movies"},
                 {"$FavoriteRadioStations", "radio_stations"}};
    // A missing item and an item of the wrong type both leave the cast null, so one assertion
    // covers the two. The second lookup has to give the same pointer, which shows that the list is
    // kept and not made anew for each caller.
    for (const auto& row : lists) {
        const Provider list = service->GetItem(row.name);
        auto* favorites = dynamic_cast<orb::HaldenFavorites*>(list.get());
        ASSERT_TRUE(favorites) << row.name;
        EXPECT_EQ(Str(favorites->GetResource()), row.resource);
        EXPECT_TRUE(favorites->IsStale()) << row.name;
        EXPECT_EQ(service->GetItem(row.name), list) << row.name;
    }
    // The lists report themselves stale, yet nothing has been sent: making and looking up these
    // objects costs no request.
    EXPECT_TRUE(kit.network->sent.empty());

    // The profile list reaches the application's data source.
    const tm::shared_ptr<orb::Profiles>& profiles = service->GetProfiles();
    ASSERT_TRUE(profiles);
    // The lookup by type has to reach the very object GetProfiles returns, not a second list.
    EXPECT_EQ(service->GetService(tm::TypeOf<orb::Profiles*>()), profiles.get());
    EXPECT_FALSE(profiles->GetCurrentProfile());
    const tm::shared_ptr<orb::Profile> profile = tm::make_shared<orb::Profile>();
    profile->Id = "p1";
    profile->Username = "u1";
    profile->SkinName = "Kids";
    profiles->SetProfiles({profile});
    ASSERT_TRUE(profiles->SelectProfile("p1"));
    // Searched for rather than compared as a whole, because selecting a profile may lead to other
    // recorded calls too.
    EXPECT_NE(std::find(kit.application->source->calls.begin(), kit.application->source->calls.end(),
                        "ResetCache:WatchHistoryRequest"),
              kit.application->source->calls.end());
}

TEST(ContentObjectsTest, ClientConfigurationsLoadTheListedIdsAndMakeOthersWhenAsked) {
    HaldenServiceKit kit;
    kit.settings.Write("HaldenSettings.xml", SettingsWith("https://api.test", {}));
    const tm::shared_ptr<orb::HaldenService> service = kit.Create();
    const Provider configs = service->GetItem("$ClientConfigs");
    ASSERT_TRUE(configs);
    EXPECT_EQ(Str(configs->GetClassName()), "HaldenClientConfigs");
    // The prefix stops before the id, so a request for any configuration at all would be counted.
    EXPECT_EQ(SentTo(*kit.network, "https://api.test/v1/client_configs/"), 0u);

    // Any id makes its loader when asked, idle until subscribed.
    const Provider web = service->FindItem("$ClientConfigs:web");
    ASSERT_TRUE(web);
    EXPECT_EQ(Str(web->GetClassName()), "ClientConfigLoader");
    EXPECT_EQ(service->FindItem("$ClientConfigs:web"), web);
    EXPECT_EQ(SentTo(*kit.network, "https://api.test/v1/client_configs/"), 0u);
    // An empty event name subscribes to the loader itself, and this is the step that sends the
    // request: the count is 0 just before it and 1 just after.
    const tm::shared_ptr<tm::Future> loading = web->GetEvent(tm::TDesC8());
    EXPECT_EQ(SentTo(*kit.network, "https://api.test/v1/client_configs/web?"), 1u);

    // An id listed twice: two loads at start, the second loader kept.
    HaldenServiceKit twice;
    // A second kit has its own recorder, so the request for "web" above cannot disturb these
    // counts.
    twice.settings.Write("HaldenSettings.xml", SettingsWith("https://api.test", {"stb", "stb"}));
    const tm::shared_ptr<orb::HaldenService> listed = twice.Create();
    EXPECT_EQ(SentTo(*twice.network, "https://api.test/v1/client_configs/stb?"), 2u);
    EXPECT_EQ(twice.network->cancelled.size(), 1u);
    // Two requests sent less one cancelled leaves one to answer. This is an assertion because
    // back() on an empty list is undefined.
    ASSERT_EQ(twice.network->pending.size(), 1u);
    twice.network->Answer(twice.network->pending.back(), 200, R"({"data":{"update_check_interval":60}})");
    int32_t interval = 0;
    // The path goes through the catalogue object, the id and the loader's ClientConfig, then
    // follows the keys of the JSON answer. The interval starts at 0, so 60 can only have come from
    // that answer.
    EXPECT_TRUE(listed->FindInt("$ClientConfigs:stb:ClientConfig:data:update_check_interval", interval));
    EXPECT_EQ(interval, 60);
}

TEST(ContentObjectsTest, AnIdIsEscapedIntoThePathOnTheWire) {
    LoopbackServer server;
    HaldenServiceKit kit;
    const tm::shared_ptr<tm::CurlManager> manager(new tm::CurlManager());
    // The real HTTP manager replaces the recording one, and must be in place before Create hands
    // the dependencies to the service.
    kit.dependencies.networkManager = manager;
    kit.settings.Write("HaldenSettings.xml", SettingsWith(server.Url("/script"), {}));
    const tm::shared_ptr<orb::HaldenService> service = kit.Create();

    // The outer brackets only enclose the id and do not reach the wire; the inner pair around x
    // belongs to it and arrives as %28x%29.
    const Provider loader = service->FindItem("$ClientConfigs:(a/../b?c=(x)&d e)");
    ASSERT_TRUE(loader);
    bool heard = false;
    // Subscribed before the load is started, so that the failure cannot pass unheard.
    const tm::shared_ptr<tm::Future> failed = loader->GetEvent("Failed");
    failed->SetCallback(
        tm::MakeStaticFunction<void, tm::shared_ptr<tm::SceneDataProvider>>([&](Provider) { heard = true; }));
    const tm::shared_ptr<tm::Future> loading = loader->GetEvent(tm::TDesC8());
    ASSERT_TRUE(RunClockUntil(
        *manager, kit.time, [&] { return heard; }, 120000, 100));
    const std::vector<SeenRequest> seen = server.Seen();
    ASSERT_FALSE(seen.empty());
    const std::string target = seen.front().target;
    // The "?" inside the id travels as %3F, so the first plain "?" begins the query and the cut
    // leaves the path alone. Unescaped, "a/../b" would change the path and "?c=" would begin the
    // query early.
    EXPECT_EQ(target.substr(0, target.find('?')), "/script/v1/client_configs/a%2F..%2Fb%3Fc%3D%28x%29%26d%20e");
}

TEST(ContentObjectsTest, TheStandInsConfigurationIsReachedAfterItsLoad) {
    // Declared before the server, so the folder is removed only after the server using it has been
    // destroyed.
    ScratchFolder cache;
    standin::StandInServer server(standin::StandInOptions{.dataDir = MIREL_STANDIN_DATA, .cacheDir = cache.Root()});
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    HaldenServiceKit kit;
    const tm::shared_ptr<tm::CurlManager> manager(new tm::CurlManager());
    kit.dependencies.networkManager = manager;
    kit.settings.Write("HaldenSettings.xml", SettingsWith(server.BaseUrl(), {"stb"}));
    const tm::shared_ptr<orb::HaldenService> service = kit.Create();

    int32_t interval = 0;
    // Nothing subscribes here: listing "stb" in the settings starts the load. The lookup itself is
    // the condition, repeated until it finds the value, and the successful try leaves it in
    // interval.
    ASSERT_TRUE(RunClockUntil(
        *manager, kit.time,
        [&] { return service->FindInt("$ClientConfigs:stb:ClientConfig:data:update_check_interval", interval); },
        120000, 100));
    EXPECT_EQ(interval, 3600);
    tm::CStringA url;
    EXPECT_TRUE(service->FindStringId("$ClientConfigs:stb:ClientConfig:data:update_service_url", url));
    EXPECT_FALSE(url.IsEmpty());
}

}  // namespace
}  // namespace mirel
