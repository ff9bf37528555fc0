// Cached templates: one request for every lookup of a text while the entry
// lives, the answer handed out through a wrapper that fires on the next tick,
// expiry on the wall clock and removal by key. Time moves only through the
// virtual tick, which also drives the wall clock.

#include "DataProvider/DataProviderCache.h"
#include "Protocols/Absolute/AbsoluteWebService.h"
#include "Protocols/Absolute/CachedWebRequest.h"
#include "Protocols/Absolute/WebServiceRequestProvider.h"
#include "TestSupport/TemplateKit.h"

#include <gtest/gtest.h>
#include <string>

namespace mirel {
namespace {

class CachedWebRequestTest : public ::testing::Test {
protected:
    void SetUp() override {
        t.Start(R"(<Requests>
            <WebServiceRequest Name="Minute" RequestId="v1/minute.json" MessageType="get" IteratorName="data">
              <CacheParameters LiveTime="60"/>
              <Native><Parameter Name="genre" Value="0"/></Native>
            </WebServiceRequest>
            <WebServiceRequest Name="Moment" RequestId="v1/moment.json" MessageType="get">
              <CacheParameters/>
            </WebServiceRequest>
            <WebServiceRequest Name="Fresh" RequestId="v1/fresh.json" MessageType="get"/>
        </Requests>)");
    }

    size_t Sent() const { return t.kit.network->sent.size(); }
    size_t Entries() const { return t.Registry().GetCache().GetSize(); }

    TemplateKit t;
};

TEST_F(CachedWebRequestTest, OneRequestThenTheAnswerThroughAWrapperOnTheNextTick) {
    const auto first = t.Registry().GetRequest("Minute");
    EventRecorder firstMenu(first);
    EXPECT_EQ(Sent(), 1u);

    // Before the answer: the same provider, sharing its request.
    t.kit.time.Run(10000, 1000);
    const auto second = t.Registry().GetRequest("Minute");
    EXPECT_EQ(second.get(), first.get());
    EventRecorder secondMenu(second);
    EXPECT_EQ(Sent(), 1u);
    t.kit.network->Answer(200, R"({"data":[1,2]})");
    EXPECT_EQ(firstMenu.loaded, 1);
    EXPECT_EQ(secondMenu.loaded, 1);

    // After it: a new wrapper for each lookup, told on the next tick, nothing sent.
    const auto wrapper = t.Registry().GetRequest("Minute");
    ASSERT_TRUE(dynamic_cast<orb::CachedWebRequest*>(wrapper.get()));
    EXPECT_NE(t.Registry().GetRequest("Minute").get(), wrapper.get());
    EXPECT_TRUE(wrapper->GetClassName() == tm::TDesC8("ProxyProvider"));
    EXPECT_TRUE(wrapper->m_Name == tm::TDesC8("Minute"));
    EXPECT_FALSE(wrapper->GetItemsIterator("data"));
    EventRecorder thirdMenu(wrapper);
    EXPECT_EQ(thirdMenu.loaded, 0);
    t.kit.time.Tick();
    EXPECT_EQ(thirdMenu.loaded, 1);
    EXPECT_EQ(thirdMenu.lastLoaded.get(), wrapper.get());
    EXPECT_EQ(wrapper->GetItem("Response").get(), first->GetItem("Response").get());
    ASSERT_TRUE(wrapper->GetItemsIterator("data"));
    EXPECT_EQ(wrapper->GetItemsIterator("data")->Size(), 2);
    EXPECT_EQ(Sent(), 1u);

    // Once only: later ticks and later subscriptions hear nothing more.
    EventRecorder late(wrapper);
    t.kit.time.Run(3000, 100);
    EXPECT_EQ(thirdMenu.loaded, 1);
    EXPECT_EQ(late.loaded, 0);
    EXPECT_EQ(late.failed + late.notChanged + thirdMenu.failed + thirdMenu.notChanged, 0);
    EXPECT_TRUE(late.failedFuture);
    EXPECT_TRUE(late.notChangedFuture);
    EXPECT_FALSE(wrapper->GetEvent("Other"));
}

TEST_F(CachedWebRequestTest, EveryTextIsItsOwnEntryAndUncachedTemplatesAreNotKept) {
    const auto plain = t.Registry().GetRequest("Minute");
    const auto genre = t.Registry().GetRequest("Minute:(genre:7)");
    EXPECT_NE(plain.get(), genre.get());
    EventRecorder plainMenu(plain);
    EventRecorder genreMenu(genre);
    EXPECT_EQ(Sent(), 2u);
    EXPECT_EQ(t.Arguments(), (std::map<std::string, std::vector<std::string>>{{"genre", {"7"}}}));
    EXPECT_EQ(t.Registry().GetRequest("Minute:(genre:7)").get(), genre.get());

    EXPECT_NE(t.Registry().GetRequest("Fresh").get(), t.Registry().GetRequest("Fresh").get());
    EXPECT_EQ(Entries(), 2u);
}

TEST_F(CachedWebRequestTest, EntryLivesLiveTimeAfterItsLastUse) {
    const auto first = t.Registry().GetRequest("Minute");
    t.kit.time.Run(30000, 1000);
    EXPECT_EQ(t.Registry().GetRequest("Minute").get(), first.get());  // renews the expiry
    t.kit.time.Run(59000, 1000);
    EXPECT_EQ(Entries(), 1u);
    t.kit.time.Run(2000, 1000);
    EXPECT_EQ(Entries(), 0u);

    // The next lookup is a new provider that sends its own request.
    const auto next = t.Registry().GetRequest("Minute");
    EXPECT_NE(next.get(), first.get());
    EventRecorder menu(next);
    EXPECT_EQ(Sent(), 1u);
}

TEST_F(CachedWebRequestTest, LiveTimeZeroLastsUntilTheNextSweep) {
    const auto first = t.Registry().GetRequest("Moment");
    EXPECT_EQ(t.Registry().GetRequest("Moment").get(), first.get());
    EXPECT_EQ(Entries(), 1u);
    t.kit.time.Run(1000, 100);
    EXPECT_EQ(Entries(), 0u);
    EXPECT_NE(t.Registry().GetRequest("Moment").get(), first.get());
}

TEST_F(CachedWebRequestTest, ResetCacheRemovesOneEntryByItsExactText) {
    const auto plain = t.Registry().GetRequest("Minute");
    const auto genre = t.Registry().GetRequest("Minute:(genre:7)");
    t.service->ResetRequestCache("Minute:(genre:");
    EXPECT_EQ(Entries(), 2u);
    t.service->ResetRequestCache("Minute:(genre:7)");
    EXPECT_EQ(Entries(), 1u);
    EXPECT_NE(t.Registry().GetRequest("Minute:(genre:7)").get(), genre.get());
    EXPECT_EQ(t.Registry().GetRequest("Minute").get(), plain.get());
}

TEST_F(CachedWebRequestTest, WrapperReleasedBeforeItsTickDoesNothing) {
    const auto provider = t.Registry().GetRequest("Minute");
    EventRecorder menu(provider);
    t.kit.network->Answer(200, R"({"data":[]})");
    {
        EventRecorder gone(t.Registry().GetRequest("Minute"));
        EXPECT_EQ(t.kit.time.timers->GetTimerCount(), 2u);  // the cache's sweep and the wrapper's
    }
    t.kit.time.Tick();
    t.kit.time.Tick();
    EXPECT_EQ(t.kit.time.timers->GetTimerCount(), 1u);
}

}  // namespace
}  // namespace mirel
