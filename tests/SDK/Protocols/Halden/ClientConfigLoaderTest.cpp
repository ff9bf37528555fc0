/*
 * Checks how a client configuration document is fetched, shared and handed out, against a scripted
 * network and a clock moved by hand. Subscribing through GetEvent is what starts a load:
 * subscriptions made while it is pending join it, later ones are served from the document already
 * held, and a failure leaves the loader idle so that the next subscription asks again. The fixture
 * owns the service and gives the loader a weak reference to it. The last test goes one level up,
 * to the collection that makes loaders by id and that the service reaches through a path.
 */
#include "Protocols/Halden/ClientConfigLoader.h"
#include "Protocols/Halden/HaldenClientConfigs.h"
#include "Protocols/Halden/HaldenService.h"
#include "TestSupport/HaldenServiceKit.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/TemplateKit.h"

#include <gtest/gtest.h>
#include <string>

namespace mirel {
namespace {

using Provider = tm::shared_ptr<tm::SceneDataProvider>;

// Copies by pointer and length, so the text needs no terminating zero.
std::string Str(const tm::TDesC8& text) { return std::string(text.Ptr(), size_t(text.Length())); }

// Ends at the question mark: a prefix match on it pins the path and leaves the query open.
constexpr const char* kStb = "https://api.test/v1/client_configs/stb?";
constexpr const char* kDocument = R"({"data":{"update_service_url":"https://u.test","update_check_interval":60}})";

// The service with its client configurations open, so that a test sets them.
class ConfigService final : public orb::HaldenService {
public:
    using HaldenService::HaldenService;
    using HaldenService::m_ClientConfigs;
};

class ClientConfigLoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The server named here is the host that kStb expects.
        kit.settings.Write("HaldenSettings.xml", R"(<Settings ConnectionServer="https://api.test"/>)");
        service = tm::shared_ptr<ConfigService>(new ConfigService(kit.dependencies));
        // The loader gets a weak reference only, so the fixture's service member has to stay set
        // for as long as the loader is used.
        loader = tm::make_shared<orb::ClientConfigLoader>(tm::weak_ptr<orb::HaldenService>(service.get()), "stb");
    }
    // An index past the last request gives false instead of reading out of range. Searching
    // backwards from position 0 can match only at the start, so this is a plain "begins with".
    bool SentTo(size_t index, const char* prefix) const {
        return index < kit.network->sent.size() && kit.network->sent[index].url.rfind(prefix, 0) == 0;
    }

    // Declared first and so destroyed last, after the loader and the service that was built on its
    // dependencies.
    HaldenServiceKit kit;
    tm::shared_ptr<ConfigService> service;
    tm::shared_ptr<orb::ClientConfigLoader> loader;
};

TEST_F(ClientConfigLoaderTest, SubscriptionsShareOneLoadAndLaterOnesGetTheDocumentLater) {
    EventRecorder first(loader);
    EventRecorder second(loader);
    // Two subscriptions, one request: the second joined the load that the first had started.
    ASSERT_EQ(kit.network->sent.size(), 1u);
    EXPECT_TRUE(SentTo(0, kStb));
    EXPECT_EQ(loader->GetItem("ClientConfig"), nullptr);
    kit.network->Answer(200, kDocument);
    EXPECT_EQ(first.loaded, 1);
    EXPECT_EQ(second.loaded, 1);
    EXPECT_EQ(first.lastLoaded.get(), loader.get());
    // 0 is the idle state; the loader returns to it after a failure too.
    EXPECT_EQ(loader->m_RequestState, 0);
    tm::CStringA url;
    // The first part of the path names the loader's item, the rest walks down the JSON: data, then
    // update_service_url.
    EXPECT_TRUE(loader->FindStringId("ClientConfig:data:update_service_url", url));
    EXPECT_EQ(Str(url), "https://u.test");
    EXPECT_EQ(loader->GetItem("Other"), nullptr);

    // Loaded: no request; the whole event fires 100 ms after the subscription, once.
    EventRecorder third(loader);
    EXPECT_EQ(kit.network->sent.size(), 1u);
    // 99 ms and then 1 ms more: the two steps pin the delay to exactly 100 ms.
    kit.time.Advance(99);
    EXPECT_EQ(third.loaded, 0);
    kit.time.Advance(1);
    EXPECT_EQ(third.loaded, 1);
    // The delayed firing reaches earlier subscribers as well: one from the load and one from this
    // event make 2.
    EXPECT_EQ(first.loaded, 2);
    kit.time.Run(300);
    EXPECT_EQ(third.loaded, 1);
    EXPECT_EQ(kit.network->sent.size(), 1u);
}

TEST_F(ClientConfigLoaderTest, AFailureFiresFailedAndTheNextSubscriptionAsksAgain) {
    {
        // The inner block ends this subscription before the next one is made, so the second
        // request owes nothing to a recorder still listening.
        EventRecorder events(loader);
        kit.network->Answer(404, R"({"error":"not_found"})");
        EXPECT_EQ(events.loaded, 0);
        ASSERT_EQ(events.failed, 1);
        EXPECT_EQ(events.lastFailed->GetInt("Code"), 404);
        EXPECT_EQ(loader->GetItem("ClientConfig"), nullptr);
        EXPECT_EQ(loader->m_RequestState, 0);
    }
    // Dropping every subscription does not cancel a load either.
    loader->GetEvent(tm::TDesC8());
    // The failed request and the new one. The future returned by GetEvent was dropped at once, yet
    // the request is still pending and its answer is kept.
    EXPECT_EQ(kit.network->sent.size(), 2u);
    EXPECT_EQ(kit.network->pending.size(), 1u);
    kit.network->Answer(200, kDocument);
    EXPECT_NE(loader->GetItem("ClientConfig"), nullptr);
}

TEST_F(ClientConfigLoaderTest, WithoutANetworkTheSubscribersHearTheFailure) {
    // Cleared before Create, so that the new service is built without a network.
    kit.dependencies.networkManager = nullptr;
    const tm::shared_ptr<orb::HaldenService> offline = kit.Create();
    loader = tm::make_shared<orb::ClientConfigLoader>(tm::weak_ptr<orb::HaldenService>(offline.get()), "stb");
    LogCapture log;
    tm::shared_ptr<tm::Future> failed = loader->GetEvent("Failed");
    int heard = 0;
    // Set before the whole event is asked for: with no network the failure fires within that call,
    // and the clock is not moved before the count is checked.
    failed->SetCallback(tm::MakeStaticFunction<void, Provider>([&heard](Provider) { ++heard; }));
    loader->GetEvent(tm::TDesC8());
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(loader->m_RequestState, 0);
    EXPECT_TRUE(log.Contains("W: ClientConfigLoader: stb cannot be loaded: no service, network or timers"));
}

TEST_F(ClientConfigLoaderTest, ConfigurationsMakeLoadersByIdAndLoadTheConfiguredOnes) {
    // "stb" is listed twice on purpose, to show what a repeated id does to a load under way.
    const tm::shared_ptr<orb::HaldenClientConfigs> configs = tm::make_shared<orb::HaldenClientConfigs>(
        tm::weak_ptr<orb::HaldenService>(service.get()), std::vector<tm::CStringA>{"stb", "web", "stb"});
    // An id outside the settings: a new idle loader, the same one next time.
    const Provider other = configs->GetItem("other");
    // Fatal on a mismatch, because the cast below relies on this class name.
    ASSERT_EQ(Str(other->GetClassName()), "ClientConfigLoader");
    EXPECT_EQ(static_cast<orb::ClientConfigLoader*>(other.get())->m_RequestState, 0);
    EXPECT_EQ(configs->GetItem("other"), other);
    EXPECT_TRUE(kit.network->sent.empty());

    configs->LoadConfigured();
    // One request for each configured entry, in the order stb, web, stb, so index 2 is the second
    // "stb".
    ASSERT_EQ(kit.network->sent.size(), 3u);
    // The second "stb" loader replaced the first, whose request went with it.
    EXPECT_EQ(kit.network->cancelled.size(), 1u);
    EXPECT_TRUE(SentTo(2, kStb));
    service->m_ClientConfigs = configs;
    // The newest pending request belongs to the surviving "stb" loader; the one for "web" stays
    // unanswered.
    kit.network->Answer(kit.network->pending.back(), 200, kDocument);
    int32_t interval = 0;
    // Read through the service: $ClientConfigs gives the collection, stb the loader, ClientConfig
    // its document, and data:update_check_interval the 60 in it.
    EXPECT_TRUE(service->FindInt("$ClientConfigs:stb:ClientConfig:data:update_check_interval", interval));
    EXPECT_EQ(interval, 60);
}

}  // namespace
}  // namespace mirel
