// The video tile cache over the real back-end stream service (its requests
// recorded, answered by the test): requests sent at once or parked while held,
// parked requests released in order or dropped with their handle, and no
// stream service.

#include "Core/Time.h"
#include "Engine/App/GuiApplication.h"
#include "ORB_ZEMO/Caches/VideoCache.h"
#include "Protocols/Halden/HaldenService.h"
#include "Protocols/Interfaces/TVService.h"
#include "Protocols/WebContentCache.h"
#include "SceneGraph/AnimaTrack.h"
#include "TestSupport/FakeApplication.h"
#include "TestSupport/HaldenServiceKit.h"
#include "TestSupport/LogCapture.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel {
namespace {

int64_t Now() { return 1700000000; }

std::string Str(const tm::TDesC8& text) { return std::string(text.Ptr(), size_t(text.Length())); }

constexpr const char* kStreamPath = "https://api.test/v1/channels/";

class VideoCacheTest : public ::testing::Test {
protected:
    VideoCacheTest() : app(tm::make_shared<FakeApplication>()) {
        tm::SetWallClock(&Now);
        kit.settings.Write("HaldenSettings.xml", R"(<Settings ConnectionServer="https://api.test"/>)");
        service = kit.Create();
        service->SetAccessToken("tok");
        app->Offer<orb::IStreamService>(service.get());
        tm::SetApplicationServiceProvider(app.get());
        cache = tm::shared_ptr<zemo::VideoCache>(new zemo::VideoCache(nullptr, tm::AnimaControl::Create()));
    }
    ~VideoCacheTest() override {
        tm::ClearApplicationServiceProvider();
        tm::SetWallClock(nullptr);
    }

    // A stream request for the channel; the callbacks write the journal.
    tm::shared_ptr<tm::Referenced> Request(const char* id) {
        tm::StreamInfo info;
        info.id = id;
        info.type = "channels";
        std::vector<std::string>* out = &journal;
        return cache->RequestStream(
            info,
            tm::MakeStaticFunction<void, tm::shared_ptr<tm::StreamHelper>>([out](tm::shared_ptr<tm::StreamHelper> s) {
                out->push_back("stream:" + Str(s->text) + "|" + Str(s->url));
            }),
            tm::MakeStaticFunctor([out] { out->push_back("failed"); }));
    }
    // The channels whose streams were asked, in order.
    std::vector<std::string> Sent() const {
        std::vector<std::string> ids;
        for (const auto& sent : kit.network->sent)
            if (sent.url.rfind(kStreamPath, 0) == 0) {
                const std::string rest = sent.url.substr(std::string(kStreamPath).size());
                ids.push_back(rest.substr(0, rest.find('/')));
            }
        return ids;
    }
    void Answer(const char* url) {
        ASSERT_TRUE(kit.network->Answer(200, std::string(R"({"data":{"url":")") + url + R"(","protocol":"hls"}})"));
    }

    HaldenServiceKit kit;
    tm::shared_ptr<orb::HaldenService> service;
    tm::shared_ptr<FakeApplication> app;
    tm::shared_ptr<zemo::VideoCache> cache;
    std::vector<std::string> journal;
};

using Texts = std::vector<std::string>;

TEST_F(VideoCacheTest, AnIdleCacheAsksAtOnceAndHandsOnTheAddressOrTheFailure) {
    LogCapture log;
    const auto first = Request("42");
    EXPECT_TRUE(first);
    EXPECT_EQ(Sent(), Texts{"42"});
    Answer("http://cdn/42.m3u8");
    EXPECT_EQ(journal, Texts{"stream:|http://cdn/42.m3u8"});  // no text before the address

    // An answer without an address is a failure; its reason is not handed on.
    const auto second = Request("43");
    ASSERT_TRUE(kit.network->Answer(200, R"({"data":{}})"));
    EXPECT_EQ(journal, (Texts{"stream:|http://cdn/42.m3u8", "failed"}));
}

TEST_F(VideoCacheTest, HeldRequestsWaitForTheLastReleaseAndGoOnlyWhileTheirHandlesLive) {
    LogCapture log;
    cache->Hold();
    cache->Hold();
    const auto kept = Request("1");
    ASSERT_TRUE(kept);
    EXPECT_TRUE(Request("2"));  // its handle dropped at once
    const auto later = Request("3");
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(cache->GetDelayedCount(), 3u);

    cache->EndHold();  // one transition still runs
    EXPECT_TRUE(Sent().empty());
    cache->EndHold();
    EXPECT_EQ(Sent(), (Texts{"1", "3"}));
    EXPECT_EQ(cache->GetDelayedCount(), 0u);
    Answer("http://cdn/1");
    EXPECT_EQ(journal, Texts{"stream:|http://cdn/1"});

    // A release without a hold changes nothing; the next request goes at once.
    cache->EndHold();
    EXPECT_EQ(cache->GetHoldCount(), 0);
    EXPECT_EQ(Sent(), (Texts{"1", "3"}));
    const auto now = Request("4");
    EXPECT_EQ(Sent(), (Texts{"1", "3", "4"}));
}

TEST_F(VideoCacheTest, AReleasedRequestLastsAsLongAsItsHandle) {
    LogCapture log;
    cache->Hold();
    tm::shared_ptr<tm::Referenced> handle = Request("7");
    cache->EndHold();
    ASSERT_EQ(Sent(), Texts{"7"});
    EXPECT_TRUE(kit.network->cancelled.empty());
    // Dropping the handle gives the sent request up.
    handle.reset();
    EXPECT_EQ(kit.network->cancelled.size(), 1u);
    EXPECT_FALSE(kit.network->Answer(200, R"({"data":{"url":"x"}})"));
    EXPECT_TRUE(journal.empty());
}

TEST_F(VideoCacheTest, WithoutAStreamServiceNothingIsAskedOrCalledBack) {
    app->Offer<orb::IStreamService>(nullptr);
    LogCapture log;
    EXPECT_FALSE(Request("1"));
    cache->Hold();
    const auto parked = Request("2");
    EXPECT_TRUE(parked);
    cache->EndHold();
    EXPECT_TRUE(Sent().empty());
    EXPECT_TRUE(journal.empty());
}

}  // namespace
}  // namespace mirel
