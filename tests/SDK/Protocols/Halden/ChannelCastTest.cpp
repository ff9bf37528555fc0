// The channel's programme on air ("Cast") and the channel model's EPG
// registration, over the real EPG service with a scripted provider and the
// back-end service's timers on virtual time.
#include "Core/Time.h"
#include "Engine/App/GuiApplication.h"
#include "Periphery/NetworkRequest.h"
#include "Protocols/Absolute/AbsoluteEpgService.h"
#include "Protocols/Absolute/ProgramCache.h"
#include "Protocols/Halden/HaldenService.h"
#include "Protocols/Model/CastTileInfo.h"
#include "Protocols/Model/Channel.h"
#include "Protocols/Model/ZEMOModel.h"
#include "TestSupport/HaldenServiceKit.h"
#include "TestSupport/ScriptedEpgProvider.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string>
#include <vector>

namespace mirel {
namespace {

using Provider = tm::shared_ptr<tm::SceneDataProvider>;
using CastList = orb::AbsoluteEpgService::CastList;

// Cast times are built as whole seconds from this midnight, so the expected delays can be worked
// out by hand.
constexpr int64_t kDay0 = 1709251200;  // 2024-03-01 00:00 UTC
constexpr int64_t kHour = 3600;

// Takes Unix seconds. The fixed channel id is the one the fixture's channel carries as both Id and
// EPGId.
tm::shared_ptr<orb::Cast> MakeCast(const char* id, int64_t begin, int64_t end) {
    tm::shared_ptr<orb::Cast> cast(new orb::Cast(tm::CStringA(id)));
    cast->BeginTime = tm::UtcTime(begin);
    cast->EndTime = tm::UtcTime(end);
    cast->ChannelId = "ch1";
    return cast;
}

// Hour-long casts "h<k>" for each hour offset k from kDay0.
CastList Hours(std::initializer_list<int> offsets) {
    CastList casts;
    for (int k : offsets) {
        const std::string id = std::string("h").append(std::to_string(k));
        // Neighbouring casts share their boundary second: k = 12 gives "h12" from 12:00:00 to
        // 13:00:00, and "h13" begins at 13:00:00.
        casts.push_back(MakeCast(id.c_str(), kDay0 + k * kHour, kDay0 + (k + 1) * kHour));
    }
    return casts;
}

class ChannelCastTest : public ::testing::Test {
protected:
    // Static because the wall-clock lambda in SetUp captures nothing and so can't reach a member
    // of the fixture object.
    static inline int64_t s_Now = 0;

    void SetUp() override {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        // 12:10:00, ten minutes into "h12".
        s_Now = kDay0 + 12 * kHour + 600;
        tm::SetWallClock([] { return s_Now; });
        service = kit.Create();
        provider = tm::shared_ptr<ScriptedEpgProvider>(new ScriptedEpgProvider());
        channel = tm::shared_ptr<orb::Channel>(new orb::Channel(tm::weak_ptr<orb::ITVService>(service.get())));
        channel->Id = channel->EPGId = "ch1";
        // The channel is passed in here, so a cache for "ch1" exists before any model has fed the
        // service.
        epg = tm::shared_ptr<orb::AbsoluteEpgService>(
            new orb::AbsoluteEpgService(provider, kit.time.timers, {channel}, nullptr, 21600, 6));
        // The same object is offered under two types, so a test that wants no EPG service has to
        // withdraw both.
        kit.application->Offer<orb::AbsoluteEpgService>(epg.get());
        kit.application->Offer<orb::IChannelEpg>(epg.get());
        tm::SetApplicationServiceProvider(kit.application.get());
        changed = channel->GetEvent("");
        changed->SetCallback(
            tm::MakeStaticFunction<void, Provider>([this](Provider p) { changes.push_back(p.get()); }));
    }
    void TearDown() override {
        // The provider and the clock are global and would outlast the fixture. They are cleared
        // while the kit and the channel still exist.
        tm::ClearApplicationServiceProvider();
        tm::SetWallClock(nullptr);
    }

    // Moves the wall clock and the tick together.
    void Pass(int64_t ms) {
        // The wall clock moves first, so a timer that fires inside Advance already reads the new
        // time. The division drops part seconds: Pass(999) would move only the tick.
        s_Now += ms / 1000;
        kit.time.Advance(uint32_t(ms));
    }
    // This is a real read of the "Cast" item, so the call itself may load or renew the tile.
    // "none" stands for a missing tile as well as for a tile without a cast.
    std::string CastId() {
        const auto tile = channel->GetItem("Cast");
        const auto* cast = tile ? static_cast<orb::CastTileInfo*>(tile.get())->GetCast().get() : nullptr;
        return cast ? std::string(cast->Id.Ptr(), size_t(cast->Id.Length())) : "none";
    }

    HaldenServiceKit kit;
    tm::shared_ptr<orb::HaldenService> service;
    tm::shared_ptr<ScriptedEpgProvider> provider;
    tm::shared_ptr<orb::Channel> channel;
    tm::shared_ptr<orb::AbsoluteEpgService> epg;
    tm::shared_ptr<tm::Future> changed;
    // Raw pointers, used only to compare identities and to count the events.
    std::vector<tm::SceneDataProvider*> changes;
};

TEST_F(ChannelCastTest, OnAirTheTileIsRenewedThirtySecondsAfterTheEnd) {
    // Nothing cached: the tile loads, and a loading tile is not renewed.
    const Provider loading = channel->GetItem("Cast");
    ASSERT_TRUE(loading);
    EXPECT_TRUE(channel->IsCastPending());
    ASSERT_EQ(provider->calls.size(), 1u);
    // A second read while loading returns the same tile and asks the provider nothing more.
    EXPECT_EQ(channel->GetItem("Cast"), loading);
    EXPECT_EQ(provider->calls.size(), 1u);

    provider->Answer(0, Hours({11, 12, 13}));
    EXPECT_FALSE(channel->IsCastPending());
    EXPECT_TRUE(channel->HasCastTimer());
    EXPECT_EQ(CastId(), "h12");
    EXPECT_EQ(channel->GetItem("Cast"), loading);  // on air: kept

    // h12 ends at 13:00; the renewal comes at 13:00:30 and then the event.
    const int64_t due = (kDay0 + 13 * kHour - s_Now + 30) * 1000;
    // From 12:10:00 the wait is (3000 + 30) × 1000 = 3030000 ms. This step stops one second short
    // of it, at 13:00:29.
    Pass(due - 1000);
    EXPECT_TRUE(changes.empty());
    Pass(1000);
    EXPECT_EQ(changes, std::vector<tm::SceneDataProvider*>{channel.get()});
    EXPECT_EQ(CastId(), "h13");
    EXPECT_EQ(channel->GetRetryCount(), 0);
}

TEST_F(ChannelCastTest, AReadAtTheEndSecondKeepsTheTileOneLaterRenewsIt) {
    // Filling the cache by hand gives the first read its cast at once, with no answer from the
    // provider.
    epg->FindCache("ch1")->AddCasts(tm::UtcTime(kDay0 + 11 * kHour), tm::UtcTime(kDay0 + 14 * kHour),
                                    Hours({11, 12, 13}));
    const Provider first = channel->GetItem("Cast");
    EXPECT_EQ(CastId(), "h12");
    // Only the wall clock is set and the tick stands still, so the renewal timer can't run and any
    // change comes from the read. At 13:00:00 the cast still counts as on air; at 13:00:01 it is
    // over.
    s_Now = kDay0 + 13 * kHour;
    EXPECT_EQ(channel->GetItem("Cast"), first);
    s_Now += 1;
    EXPECT_NE(channel->GetItem("Cast"), first);
    EXPECT_EQ(CastId(), "h13");
    EXPECT_TRUE(changes.empty());  // a read renews without the event
}

TEST_F(ChannelCastTest, OffAirTheRetriesGrowByFiveMinutesWithoutTheEvent) {
    // The first read starts the load; from then on the loop only fails calls and moves the tick.
    channel->GetItem("Cast");
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // Each round must find exactly one new provider call, so this also checks that the renewal
        // of the round before sent a single request.
        ASSERT_EQ(provider->calls.size(), i + 1);
        provider->Fail(i, tm::ErrorReason{u"down", u"", 500});
        EXPECT_EQ(channel->GetRetryCount(), int32_t(i + 1));
        // The wait is the retry count times the step: one step after the first failure, two after
        // the second, three after the third.
        const int64_t delay = int64_t(i + 1) * orb::Channel::kRetryStepMs;
        kit.time.Advance(uint32_t(delay - 1));  // the tick only
        EXPECT_EQ(provider->calls.size(), i + 1);
        kit.time.Advance(1);
        EXPECT_TRUE(channel->IsCastPending());  // renewed, loading again
    }
    EXPECT_TRUE(changes.empty());
}

TEST_F(ChannelCastTest, AProgrammeEndingFarAwayGetsTheLongestDelay) {
    // Ends in 60 days: (end - now + 30) x 1000 fits neither an int nor 32 bits.
    epg->FindCache("ch1")->AddCasts(tm::UtcTime(kDay0), tm::UtcTime(kDay0 + 60 * 24 * kHour),
                                    {MakeCast("long", kDay0, kDay0 + 60 * 24 * kHour)});
    // Reading the tile starts its timer. At 12:10 the wait is (5184000 - 43800 + 30) × 1000 =
    // 5140230000 ms, above 4294967295, the largest unsigned 32-bit value.
    EXPECT_EQ(CastId(), "long");
    Pass(60000);
    EXPECT_TRUE(changes.empty());  // no wrapped, early renewal
    EXPECT_TRUE(channel->HasCastTimer());
}

TEST_F(ChannelCastTest, WithoutTheEpgServiceThereIsNoTileAndNoTimer) {
    kit.application->Offer<orb::AbsoluteEpgService>(nullptr);
    kit.application->Offer<orb::IChannelEpg>(nullptr);
    EXPECT_FALSE(channel->GetItem("Cast"));
    EXPECT_FALSE(channel->HasCastTimer());
    EXPECT_FALSE(channel->IsCastPending());

    // With the EPG service offered again, the only thing this channel lacks is a TV service, and
    // that alone leaves it without tile and timer.
    tm::shared_ptr<orb::Channel> orphan(new orb::Channel(nullptr));
    kit.application->Offer<orb::AbsoluteEpgService>(epg.get());
    kit.application->Offer<orb::IChannelEpg>(epg.get());
    EXPECT_FALSE(orphan->GetItem("Cast"));
    EXPECT_FALSE(orphan->HasCastTimer());
}

// ---- The channel model's EPG registration ----

TEST_F(ChannelCastTest, TheModelFeedsTheEpgServiceFromTheNextNotification) {
    // Held by count: the model's weak listener holds it for each call.
    const auto owned = tm::make_shared<orb::ZEMOModel>();
    orb::ZEMOModel& model = *owned;
    tm::shared_ptr<orb::Channel> other(new orb::Channel(nullptr));
    other->Id = other->EPGId = "ch2";
    model.Channels = {other};

    model.SetEpgService(epg);
    EXPECT_EQ(model.GetEpgService(), epg);
    EXPECT_EQ(model.GetListenerCount(), 1);
    EXPECT_TRUE(epg->FindCache("ch1"));  // nothing passed at once
    EXPECT_FALSE(epg->FindCache("ch2"));
    // The notification hands over the model's whole list, which replaces the one from the
    // constructor: "ch1" goes and "ch2" comes.
    model.NotifyListeners();
    EXPECT_FALSE(epg->FindCache("ch1"));
    EXPECT_TRUE(epg->FindCache("ch2"));

    // A second service replaces the registration; the old one is pruned.
    const tm::shared_ptr<orb::AbsoluteEpgService> second(
        new orb::AbsoluteEpgService(provider, kit.time.timers, {}, nullptr, 21600, 6));
    // The new registration is added at once, while the old one is still counted until the next
    // notification drops it. Hence two listeners here and one below.
    model.SetEpgService(second);
    EXPECT_EQ(model.GetListenerCount(), 2);
    model.Channels = {channel};
    model.NotifyListeners();
    EXPECT_EQ(model.GetListenerCount(), 1);
    // The second service was built with an empty channel list, so its "ch1" can only have come
    // from the notification.
    EXPECT_TRUE(second->FindCache("ch1"));
    EXPECT_TRUE(epg->FindCache("ch2"));  // the old service hears nothing more
}

// A guide of another class is kept and fed, but is no absolute EPG service.
TEST(ZEMOModelTest, AnotherGuideIsNoAbsoluteEpgService) {
    struct Guide : orb::IChannelEpg {
        tm::shared_ptr<orb::CastsFutureData> GetCurrentCast(const tm::CStringA&) override { return nullptr; }
        // Notes the length of each list received, so the test sees both how often the guide was
        // fed and with how many channels.
        void UpdateChannels(const ChannelList& channels) override { lists.push_back(channels.size()); }
        std::vector<size_t> lists;
    };
    const auto model = tm::make_shared<orb::ZEMOModel>();
    const auto guide = tm::make_shared<Guide>();
    model->SetEpgService<orb::IChannelEpg>(guide);
    EXPECT_EQ(model->GetEpgService<orb::IChannelEpg>(), guide);
    // Without a type argument the getter asks for the absolute EPG service, which this guide is
    // not, so the result is null although a guide is registered.
    EXPECT_FALSE(model->GetEpgService());
    model->Channels = {tm::make_shared<orb::Channel>(nullptr)};
    model->NotifyListeners();
    // The braces make a vector with the one element 1: a single call that carried one channel.
    EXPECT_EQ(guide->lists, std::vector<size_t>{1});
}

}  // namespace
}  // namespace mirel
