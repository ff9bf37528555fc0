#include "Core/CyclicTimer.h"
#include "Core/Tick.h"
#include "Core/Time.h"
#include "DataProvider/DataProviderCache.h"
#include "DataProvider/SceneDataProvider.h"
#include "Serialization/XmlReader.h"

#include <cstdint>
#include <gtest/gtest.h>

namespace mirel::tm {
namespace {

// Both clocks are driven by the test: the tick counter (milliseconds) for the
// cleanup timer and the wall clock (seconds) for the expiry.
uint32_t g_Ticks = 0;
int64_t g_Seconds = 1700000000;

uint32_t TestTicks() { return g_Ticks; }
int64_t TestSeconds() { return g_Seconds; }

class DataProviderCacheTest : public ::testing::Test {
protected:
    DataProviderCacheTest() {
        g_Ticks = 5000;
        g_Seconds = 1700000000;
        SetTickSource(&TestTicks);
        SetWallClock(&TestSeconds);
        timers = shared_ptr<CyclicTimerManager>(new CyclicTimerManager());
        cache = shared_ptr<DataProviderCache>(new DataProviderCache(timers));
    }
    ~DataProviderCacheTest() override {
        cache = nullptr;
        timers = nullptr;
        SetTickSource(nullptr);
        SetWallClock(nullptr);
    }

    // Lets `seconds` pass on both clocks, one timer tick per second.
    void Pass(int seconds) {
        for (int i = 0; i < seconds; ++i) {
            g_Seconds += 1;
            g_Ticks += 1000;
            timers->Tick();
        }
    }

    static shared_ptr<CacheItem> Item(const shared_ptr<SceneDataProvider>& provider, int32_t liveTime) {
        return shared_ptr<CacheItem>(new CacheItem(provider, shared_ptr<CacheParameters>(new CacheParameters(liveTime))));
    }

    shared_ptr<CyclicTimerManager> timers;
    shared_ptr<DataProviderCache> cache;
    shared_ptr<SceneDataProvider> first{new EmptyProvider()};
    shared_ptr<SceneDataProvider> second{new EmptyProvider()};
};

TEST_F(DataProviderCacheTest, PutKeepsAnExistingKey) {
    shared_ptr<CacheItem> kept = Item(first, 10);
    EXPECT_EQ(kept->m_Expiry, g_Seconds + 10);
    cache->Put("channels", kept);
    cache->Put("channels", Item(second, 10));
    EXPECT_EQ(cache->GetSize(), 1u);
    EXPECT_EQ(cache->Get("channels"), first);
    EXPECT_EQ(cache->Get("channel"), nullptr);
    EXPECT_EQ(cache->Get(""), nullptr);

    cache->Put("", Item(second, 10));  // any key, the empty one too
    EXPECT_EQ(cache->Get(""), second);
    EXPECT_EQ(cache->Remove("channels"), 1u);
    EXPECT_EQ(cache->Remove("channels"), 0u);
    EXPECT_EQ(cache->Get("channels"), nullptr);
    cache->Put("channels", Item(second, 10));  // free again
    EXPECT_EQ(cache->Get("channels"), second);
}

TEST_F(DataProviderCacheTest, AnEntryNotReadForItsLiveTimeLeavesAtTheCleanup) {
    cache->Put("a", Item(first, 3));
    cache->Put("b", Item(second, 3));
    Pass(2);
    EXPECT_EQ(cache->Get("a"), first);  // renewed: expires 3 s from now
    Pass(1);
    EXPECT_EQ(cache->GetSize(), 1u);  // "b" reached its expiry at this cleanup
    EXPECT_EQ(cache->Get("b"), nullptr);
    Pass(1);
    EXPECT_EQ(cache->GetSize(), 1u);
    Pass(1);  // three seconds after the read
    EXPECT_EQ(cache->GetSize(), 0u);
    EXPECT_EQ(first->GetRefCount(), 1);  // the cache let go of it
}

TEST_F(DataProviderCacheTest, CleanupRunsEverySecondOfTicksOnly) {
    cache->Put("a", Item(first, 1));
    g_Seconds += 5;  // long expired on the wall clock ...
    g_Ticks += 999;  // ... but the cleanup period has not passed
    timers->Tick();
    EXPECT_EQ(cache->GetSize(), 1u);
    g_Ticks += 1;
    timers->Tick();
    EXPECT_EQ(cache->GetSize(), 0u);
}

TEST_F(DataProviderCacheTest, NoLifetimeExpiresAtTheNextCleanupEvenWhenRead) {
    cache->Put("zero", Item(first, 0));
    cache->Put("negative", Item(first, -5));
    cache->Put("none", shared_ptr<CacheItem>(new CacheItem(second, nullptr)));
    EXPECT_EQ(cache->Get("zero"), first);
    EXPECT_EQ(cache->Get("none"), second);
    cache->RemoveExpired();  // expiry not later than now
    EXPECT_EQ(cache->GetSize(), 0u);
}

TEST_F(DataProviderCacheTest, TheTimerStopsWithTheCache) {
    EXPECT_EQ(timers->GetTimerCount(), 1u);
    cache = nullptr;
    Pass(2);
    EXPECT_EQ(timers->GetTimerCount(), 0u);
}

TEST(CacheParametersTest, ReadsLiveTimeFromXml) {
    EmptyObjectsFactory factory;
    XmlReaderBase reader(TDesC8(R"(<CacheParameters LiveTime="600"/>)"), factory);
    CacheParameters parameters;
    private_xml_reader::Cursor<private_xml_reader::DefaultConvertStrategy> cursor(
        reader, reader.FindFirstElement("CacheParameters"));
    parameters.Serialize(cursor);
    EXPECT_EQ(parameters.m_LiveTime, 600);
    EXPECT_EQ(parameters.GetClassName(), TDesC8("CacheParameters"));
}

}  // namespace
}  // namespace mirel::tm
