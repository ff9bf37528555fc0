// Favourites through the real HTTP manager against the stand-in back end.
#include "DataProvider/Future.h"
#include "Periphery/NetworkManager.h"
#include "Protocols/Halden/HaldenFavorites.h"
#include "Protocols/Halden/HaldenService.h"
#include "Protocols/Halden/HaldenSettings.h"
#include "StandIn/StandInServer.h"
#include "TestSupport/HaldenServiceKit.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/NetworkPump.h"
#include "TestSupport/RequestOutcome.h"
#include "TestSupport/ScratchFolder.h"

#include <functional>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string>
#include <vector>

namespace mirel {
namespace {

class FavoritesStandInTest : public ::testing::Test {
protected:
    // The loopback address is exempted from proxies in both spellings before the first transfer;
    // otherwise a proxy set in the environment would be given the requests. A failed assertion in
    // here keeps the test body from running.
    void SetUp() override {
        ::setenv("no_proxy", "127.0.0.1", 1);
        ::setenv("NO_PROXY", "127.0.0.1", 1);
        server = std::make_unique<standin::StandInServer>(
            standin::StandInOptions{.dataDir = MIREL_STANDIN_DATA, .cacheDir = cache.Root()});
        std::string error;
        ASSERT_TRUE(server->Start(&error)) << error;

        kit.dependencies.networkManager = manager;
        service = kit.Create();
        // The address is known only once the server has started, so it is set on the service
        // directly.
        service->SetConnectionServer(server->BaseUrl().c_str());
        service->GetSettings().ClientId = server->ClientId(false).c_str();
        service->GetSettings().ClientSecret = server->ClientSecret(false).c_str();
        RequestOutcome signIn;
        const auto handle = service->RequestToken(server->Username().c_str(), server->Password().c_str(),
                                                  signIn.Success(), signIn.Failure());
        // Waits for either outcome, so a refused sign-in ends the wait at once and the next line
        // reports its error text.
        ASSERT_TRUE(Pump([&] { return signIn.Calls() > 0; }));
        ASSERT_EQ(signIn.successes, 1) << signIn.ErrorText();
        service->StoreTokens(signIn.answer);
        list = tm::make_shared<orb::HaldenFavorites>(service, "movies");
    }

    // Main-loop turns; the virtual clock moves 100 ms a step while no
    // transfer is under way, so that retries run.
    bool Pump(const std::function<bool()>& done) { return RunClockUntil(*manager, kit.time, done, 120000, 100); }

    // Subscribes, waits for the list's event, and answers the ids.
    std::vector<std::string> Load() {
        int fired = 0;
        const tm::shared_ptr<tm::Future> future = list->GetEvent("");
        future->SetCallback(tm::MakeStaticFunction<void, tm::shared_ptr<tm::SceneDataProvider>>(
            [&](tm::shared_ptr<tm::SceneDataProvider>) { ++fired; }));
        // The event also comes when loading ends in a fault, so it says that loading is over, not
        // that it succeeded.
        EXPECT_TRUE(Pump([&] { return fired > 0; }));
        std::vector<std::string> ids;
        for (const tm::CStringA& id : list->GetIds()) ids.emplace_back(id.Ptr(), size_t(id.Length()));
        return ids;
    }

    // Runs a favourite's command and waits for its own event.
    void Change(const tm::shared_ptr<orb::HaldenFavorite>& favorite, const char* command) {
        int fired = 0;
        // Subscribed before the command runs, so the event of a quick answer is not missed.
        const tm::shared_ptr<tm::Future> future = favorite->GetEvent("");
        future->SetCallback(tm::MakeStaticFunction<void, tm::shared_ptr<tm::SceneDataProvider>>(
            [&](tm::shared_ptr<tm::SceneDataProvider>) { ++fired; }));
        favorite->GetFunctor(command)();
        EXPECT_TRUE(Pump([&] { return fired > 0; })) << command;
    }

    // Called between two loads so that the next Load asks the back end again rather than answering
    // from the list already held.
    void Reset() {
        list->GetFunctor("ResetUpdateTimer")();
        kit.time.Tick();
    }

    // Members are destroyed in reverse order: the list and the service go first, then the manager
    // and the kit, then the server, and the folder last. The server therefore outlives its
    // clients, and its folder outlives it.
    ScratchFolder cache;
    std::unique_ptr<standin::StandInServer> server;
    HaldenServiceKit kit;
    tm::shared_ptr<tm::CurlManager> manager{new tm::CurlManager()};
    tm::shared_ptr<orb::HaldenService> service;
    tm::shared_ptr<orb::HaldenFavorites> list;
};

TEST_F(FavoritesStandInTest, LoadAddAndRemoveRoundTrip) {
    EXPECT_EQ(Load(), (std::vector<std::string>{"m2"}));

    const auto favorite = tm::make_shared<orb::HaldenFavorite>(list, "m1", 0);
    list->Register(favorite);
    Change(favorite, "AddToFavorites");
    EXPECT_TRUE(favorite->IsFavorite());
    Reset();
    EXPECT_EQ(Load(), (std::vector<std::string>{"m2", "m1"}));

    // This command acts on the current mark: the item is a favourite by now, so it is removed, as
    // the DELETE in the log below confirms.
    Change(favorite, "FavoritesAction");
    EXPECT_FALSE(favorite->IsFavorite());
    Reset();
    EXPECT_EQ(Load(), (std::vector<std::string>{"m2"}));

    // Page loads are left out and the rest must match in order. The record was not cleared after
    // SetUp, so the sign-in's POST comes first.
    std::vector<std::string> changes;
    for (const standin::LoggedRequest& request : server->Requests())
        if (request.method != "GET") changes.push_back(request.method + " " + request.path);
    EXPECT_EQ(changes, (std::vector<std::string>{"POST oauth/token", "POST v1/favorites/movies/m1",
                                                 "DELETE v1/favorites/movies/m1"}));
}

// The stand-in answers the addition of an item on its list 409 and the removal
// of one not on it 404: the back end is where the change would take the item,
// so the change is done and the marks follow it.
TEST_F(FavoritesStandInTest, AChangeTheBackEndHasMadeAlreadyIsDone) {
    EXPECT_EQ(Load(), (std::vector<std::string>{"m2"}));
    const auto listed = tm::make_shared<orb::HaldenFavorite>(list, "m2", 0);
    const auto absent = tm::make_shared<orb::HaldenFavorite>(list, "m1", 0);
    list->Register(listed);
    list->Register(absent);
    // Marks that disagree with the back end, as after a change whose answer was lost.
    listed->SetFavoriteState(false);
    absent->SetFavoriteState(true);
    // Drops the sign-in and the first load from the record, so that the comparison below sees the
    // two changes alone.
    server->ClearRequests();
    LogCapture log;
    Change(listed, "AddToFavorites");
    Change(absent, "RemoveFromFavorites");
    EXPECT_TRUE(listed->IsFavorite());
    EXPECT_FALSE(absent->IsFavorite());
    EXPECT_FALSE(log.ContainsText("E: ")) << log.Text();
    std::vector<std::string> changes;
    for (const standin::LoggedRequest& request : server->Requests())
        changes.push_back(request.method + " " + request.path + " " + std::to_string(request.status));
    // One request for each change: neither 409 nor 404 is tried again.
    EXPECT_EQ(changes, (std::vector<std::string>{"POST v1/favorites/movies/m2 409", "DELETE v1/favorites/movies/m1 404"}));
    Reset();
    EXPECT_EQ(Load(), (std::vector<std::string>{"m2"}));
}

TEST_F(FavoritesStandInTest, FaultsEndTheLoadingWithTheEvent) {
    // Each row arms one fault on the server and names the log line it has to produce.
    const struct {
        const char* name;
        std::function<void()> arm;
        const char* line;
    } rows[] = {
        {"count 0", [&] { server->PageFaultNext("v1/favorites/movies", standin::FaultKind::PageCountZero); },
         "W: \"Favorites\" movies: the page asked at offset 0 answered offset 0, count 0 of 1: loading ends with 0 "
         "items"},
        {"missing total", [&] { server->PageFaultNext("v1/favorites/movies", standin::FaultKind::PageNoTotal); },
         "E: \"Favorites\" page unreadable: incomplete meta:pagination"},
        {"500 through every retry", [&] { server->FailNext("v1/favorites/movies", 500, {}, 6); },
         "E: \"Favorites\" request fail: 500 internal_server_error"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        LogCapture log;
        // Armed before the reset, so the fault is waiting when the list asks for its page.
        row.arm();
        server->ClearRequests();
        Reset();
        // The ids are of no interest here. Load itself checks that the event came, which is what
        // each fault must still lead to.
        Load();
        EXPECT_TRUE(log.Contains(row.line)) << log.Text();
        size_t pages = 0;
        // The comparison adds 1 for a request to the list's path and 0 for others.
        for (const standin::LoggedRequest& request : server->Requests()) pages += request.path == "v1/favorites/movies";
        // Six failures are armed and all are used: the first try and five retries. The other two
        // faults arrive in an answered page, which is not asked for again, hence 1.
        EXPECT_EQ(pages, std::string(row.name).starts_with("500") ? 6u : 1u);
    }
    // The switches are spent: the list loads again.
    Reset();
    // Had an armed fault been left over, this load would run into it and m2 would not come back.
    EXPECT_EQ(Load(), (std::vector<std::string>{"m2"}));
}

}  // namespace
}  // namespace mirel
