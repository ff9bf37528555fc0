// The ad overlay: its names, the minutes-and-seconds texts, and the video and
// image time providers with their skip and end timers.

#include "AdPlayerKit.h"
#include "Core/Functor.h"
#include "TestSupport/AnalyticsKit.h"
#include "VAST/AdDataProvider.h"

#include <gtest/gtest.h>
#include <string>

namespace mirel::tm {
namespace {

std::string Str(const TDesC8& text) { return std::string(text.Ptr(), size_t(text.Length())); }

class AdDataProviderTest : public ::testing::Test {
protected:
    std::string Text(AdDataProvider& ad, const char* name) {
        CString value;
        if (!ad.GetString(name, value)) return "<not found>";
        return Str(CStringA::FromWide(value));
    }
    shared_ptr<AdDataProvider> VideoAd(int32_t skipOffset, Functor skip = Functor()) {
        video = make_shared<VideoTimeProvider>(time.timers, player, skipOffset, skip, Functor());
        return make_shared<AdDataProvider>(2, 3, video, skipAd, click, stop, "http://m/a\r\n.mp4");
    }

    AnalyticsTime time;
    shared_ptr<FakeAdMediaPlayer> player = make_shared<FakeAdMediaPlayer>();
    shared_ptr<VideoTimeProvider> video;
    int skips = 0;
    int finishes = 0;
    Functor onSkip = MakeStaticFunctor([this] { ++skips; });
    Functor onFinish = MakeStaticFunctor([this] { ++finishes; });
    Functor skipAd = MakeStaticFunctor([] {});
    Functor click = MakeStaticFunctor([] {});
    Functor stop = MakeStaticFunctor([] {});
};

TEST_F(AdDataProviderTest, NamesAreAnsweredExactly) {
    const shared_ptr<AdDataProvider> ad = VideoAd(0);
    EXPECT_EQ(Str(ad->GetType()), "SkipInfo");
    EXPECT_EQ(Str(ad->GetClassName()), "AdDataProvider");
    CStringA url;
    EXPECT_TRUE(ad->GetStringId("Url", url));
    EXPECT_EQ(url, "http://m/a.mp4");
    EXPECT_EQ(Text(*ad, "AdPosition"), "2/3");
    ad->m_AdCount = 2;  // a later request of the break failed
    EXPECT_EQ(Text(*ad, "AdPosition"), "2/2");
    EXPECT_EQ(ad->GetFunctor("SkipAd"), skipAd);
    EXPECT_EQ(ad->GetFunctor("OnClick"), click);
    EXPECT_EQ(ad->GetFunctor("StopPlayer"), stop);

    for (const char* name : {"timeleft", "Url", "Skip", ""}) EXPECT_EQ(Text(*ad, name), "<not found>") << name;
    EXPECT_FALSE(ad->GetStringId("url", url));
    EXPECT_FALSE(ad->GetFunctor("skipAd"));
    int32_t number = 0;
    EXPECT_FALSE(ad->GetInt("AdPosition", number));
    EXPECT_EQ(TypeOf<AdDataProvider>()->name, std::string("class tm::AdDataProvider"));
}

TEST_F(AdDataProviderTest, MinutesAndSecondsDropWholeHours) {
    const struct {
        int64_t seconds;
        const char* text;
    } rows[] = {{65, "01:05"}, {-2, "00:00"}, {0, "00:00"}, {307, "05:07"}, {3725, "02:05"}, {599, "09:59"}, {3600, "00:00"}};
    for (const auto& row : rows)
        EXPECT_EQ(Str(CStringA::FromWide(AdDataProvider::FormatMinutesSeconds(row.seconds))), row.text) << row.seconds;
}

TEST_F(AdDataProviderTest, VideoTimesFollowThePlayer) {
    const shared_ptr<AdDataProvider> ad = VideoAd(10);
    player->duration = 70000;
    // A part of a second still to come counts whole: both counts end at 00:01,
    // and they agree on the second between them (skippable at 10 s of 70).
    const struct {
        int32_t position;
        const char* countdown;
        const char* timeLeft;
    } rows[] = {{0, "00:10", "01:10"},     {1, "00:10", "01:10"},     {5000, "00:05", "01:05"},
                {5001, "00:05", "01:05"},  {9000, "00:01", "01:01"},  {9500, "00:01", "01:01"},
                {9999, "00:01", "01:01"},  {10000, "00:00", "01:00"}, {12000, "00:00", "00:58"},
                {69001, "00:00", "00:01"}, {70000, "00:00", "00:00"}, {72000, "00:00", "00:00"}};
    for (const auto& row : rows) {
        player->position = row.position;
        EXPECT_EQ(Text(*ad, "Countdown"), row.countdown) << row.position;  // no skip functor: no poll to wait for
        EXPECT_EQ(Text(*ad, "TimeLeft"), row.timeLeft) << row.position;
    }
}

TEST_F(AdDataProviderTest, ThePollEnablesSkippingOnceTheOffsetIsReached) {
    const shared_ptr<AdDataProvider> ad = VideoAd(10, onSkip);
    EXPECT_TRUE(video->IsPolling());
    player->position = 9500;
    time.Run(900);
    EXPECT_EQ(skips, 0);
    EXPECT_EQ(Text(*ad, "Countdown"), "00:01");
    // The offset is reached between two polls: the count waits at 00:01 for the button.
    player->position = 10000;
    EXPECT_EQ(Text(*ad, "Countdown"), "00:01");
    time.Run(300);
    EXPECT_EQ(skips, 1);
    EXPECT_FALSE(video->IsPolling());
    EXPECT_EQ(Text(*ad, "Countdown"), "00:00");
    time.Run(3000);
    EXPECT_EQ(skips, 1);
}

// The media may take a while to start: the countdown and the moment skipping
// becomes possible follow the ad's own position, not the time since the
// provider was made.
TEST_F(AdDataProviderTest, SkippingFollowsTheAdsOwnStart) {
    const struct {
        int32_t skipOffset;
        const char* atStart;
        int32_t enabledFrom;  // ms of the ad played
    } rows[] = {{3, "00:03", 3000}, {10, "00:10", 10000}, {0, "00:01", 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.skipOffset);
        skips = 0;
        player->position = 0;
        const shared_ptr<AdDataProvider> ad = VideoAd(row.skipOffset, onSkip);
        // Opening: the position stays at 0.
        time.Run(row.skipOffset > 0 ? 5000 : 0);
        EXPECT_EQ(skips, 0);
        EXPECT_EQ(Text(*ad, "Countdown"), row.atStart);
        int32_t enabledAt = -1;
        for (int32_t played = 0; played <= row.enabledFrom + 300 && enabledAt < 0; played += 10) {
            if (skips > 0) enabledAt = player->position;
            player->position += 10;
            time.Advance(10);
        }
        EXPECT_GE(enabledAt, row.enabledFrom);
        EXPECT_LE(enabledAt, row.enabledFrom + 300);  // the next poll
        EXPECT_EQ(skips, 1);
        EXPECT_EQ(Text(*ad, "Countdown"), "00:00");
    }
}

// The library tells its position about every quarter second, some 40 ms
// behind the picture on screen: the count and the skip follow the pictures
// shown, from the first one, whatever came before it (the ad's start). A stream
// that stops coming, or a pause, stops the count.
TEST_F(AdDataProviderTest, TheCountFollowsThePicturesBetweenTheLibrarysTellings) {
    const shared_ptr<AdDataProvider> ad = VideoAd(3, onSkip);
    player->duration = 6000;
    player->playing = true;
    // The ad started 800 ms before its first picture: nothing is counted yet.
    time.Run(800);
    EXPECT_EQ(Text(*ad, "Countdown"), "00:03");
    EXPECT_EQ(Text(*ad, "TimeLeft"), "00:06");
    int32_t shown = 0;  // ms of the ad shown on screen
    int32_t enabledAt = -1;
    std::string countAt2950, countAt3100;
    while (shown < 3500) {
        time.Advance(10);
        shown += 10;
        if (shown % 250 == 40) player->position = shown - 40;
        if (skips > 0 && enabledAt < 0) enabledAt = shown;
        if (shown == 2950) countAt2950 = Text(*ad, "Countdown");
        if (shown == 3100) countAt3100 = Text(*ad, "Countdown");
    }
    EXPECT_EQ(countAt2950, "00:01");
    EXPECT_EQ(countAt3100, "00:00");
    EXPECT_GE(enabledAt, 3000);
    EXPECT_LE(enabledAt, 3000 + int32_t(VideoTimeProvider::kPollMs) + 40);
    EXPECT_EQ(Text(*ad, "TimeLeft"), "00:03");

    // The pictures stop at 4 s (the library tells 4000 last): the count
    // moves on by half a second at most, and not at all while paused.
    skips = 0;
    player->position = 0;
    const shared_ptr<AdDataProvider> stalled = VideoAd(5, onSkip);
    player->position = 4000;
    EXPECT_EQ(video->GetPlayedMs(), 4000);
    time.Run(3000);
    EXPECT_EQ(video->GetPlayedMs(), 4000 + int64_t(VideoTimeProvider::kMaxAheadMs));
    EXPECT_EQ(Text(*stalled, "Countdown"), "00:01");
    EXPECT_EQ(skips, 0);
    player->playing = false;
    player->position = 4200;
    time.Run(3000);
    EXPECT_EQ(video->GetPlayedMs(), 4500);  // never back
    EXPECT_EQ(skips, 0);
}

TEST_F(AdDataProviderTest, NoSkipFunctorNoPollAndNoPollAfterTheProviderWent) {
    VideoAd(10);
    EXPECT_FALSE(video->IsPolling());
    EXPECT_EQ(time.timers->GetTimerCount(), 0u);

    shared_ptr<AdDataProvider> ad = VideoAd(1, onSkip);
    ASSERT_EQ(time.timers->GetTimerCount(), 1u);
    player->position = 5000;
    ad.reset();
    video.reset();
    time.Run(1000);
    EXPECT_EQ(skips, 0);
    EXPECT_EQ(time.timers->GetTimerCount(), 0u);
}

TEST_F(AdDataProviderTest, ImageAdSkipsAndEndsByTheWallClock) {
    const shared_ptr<ImageTimeProvider> image = make_shared<ImageTimeProvider>(time.timers, 15, 5, onSkip, onFinish);
    const shared_ptr<AdDataProvider> ad = make_shared<AdDataProvider>(1, 1, image, skipAd, click, stop, "http://i.png");
    EXPECT_EQ(Text(*ad, "TimeLeft"), "00:15");
    EXPECT_EQ(Text(*ad, "Countdown"), "00:05");
    time.Run(4990);
    EXPECT_EQ(skips, 0);
    EXPECT_EQ(Text(*ad, "Countdown"), "00:01");
    time.Run(10);
    EXPECT_EQ(skips, 1);
    EXPECT_EQ(Text(*ad, "TimeLeft"), "00:10");
    EXPECT_EQ(Text(*ad, "Countdown"), "00:00");
    time.Run(9990);
    EXPECT_EQ(finishes, 0);
    time.Run(10);
    EXPECT_EQ(finishes, 1);
    EXPECT_EQ(skips, 1);
    time.Run(20000);
    EXPECT_EQ(finishes, 1);

    // Made half a second into a clock second: the clock's whole seconds reach
    // the skip offset before the skip timer does, and the count waits at 1.
    time.Advance(500);
    const int64_t made = AnalyticsTime::Wall();
    const shared_ptr<ImageTimeProvider> half = make_shared<ImageTimeProvider>(time.timers, 15, 5, Functor(), Functor());
    time.Advance(4600);
    ASSERT_EQ(AnalyticsTime::Wall(), made + 5);
    EXPECT_EQ(half->GetCountdown(), 1);
    time.Advance(400);
    EXPECT_EQ(half->GetCountdown(), 0);

    // A busy program: the text follows the wall clock, not the timers.
    const shared_ptr<ImageTimeProvider> long_ = make_shared<ImageTimeProvider>(time.timers, 3725, 0, Functor(), onFinish);
    EXPECT_EQ(Str(CStringA::FromWide(AdDataProvider::FormatMinutesSeconds(long_->GetTimeLeft()))), "02:05");
    time.Advance(3000 * 1000);
    EXPECT_EQ(long_->GetTimeLeft(), 725);
    EXPECT_EQ(finishes, 1);
    time.Advance(725 * 1000);
    EXPECT_EQ(finishes, 2);
}

}  // namespace
}  // namespace mirel::tm
