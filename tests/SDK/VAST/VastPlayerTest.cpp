// The ad player: a break's requests and totals, the choice of media, the skip
// button, tracking, clicks, the prepare time and the overlay, with a real menu
// whose scripts are read from its log lines, a media player driven by the
// test and virtual time.

#include "AdPlayerKit.h"
#include "Core/Function.h"
#include "DataProvider/ProxyProviders.h"
#include "Engine/Menus/Menu.h"
#include "SceneGraph/BaseSGElement.h"
#include "TestSupport/AnalyticsKit.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/MenuKit.h"
#include "TestSupport/RecordingNetworkManager.h"
#include "VAST/AdDataProvider.h"
#include "VAST/VAST.h"
#include "VAST/VASTPlayer.h"

#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel::tm {
namespace {

using Runs = std::vector<std::string>;

std::string Str(const TDesC8& text) { return std::string(text.Ptr(), size_t(text.Length())); }
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

class VastPlayerTest : public ::testing::Test {
protected:
    VastPlayerTest() {
        VastPlayer::SetPrepareTimeLimit(20000);
        app.folder.Write("ad.xml", "<Scene><Menu/></Scene>");
        menu = shared_ptr<Menu>(new Menu("ad.xml"));
        EXPECT_TRUE(menu->Reload(app.GetLoadContext()));
        info.adLanguage = "en";
    }
    ~VastPlayerTest() override {
        player.reset();
        VastPlayer::SetPrepareTimeLimit(20000);
    }

    void Make(int32_t count) {
        player = shared_ptr<VastPlayer>(
            new VastPlayer("http://ads/break{?placement}", count, menu.get(), info, media, network, time.timers));
        player->SetTemplate(make_shared<VAST>(network));
        player->SetFinishedFunctor(MakeStaticFunctor([this] { ++finished; }));
        player->SetClickHandler(
            MakeStaticFunction<void, CStringA>([this](CStringA url) { clicks.push_back(Str(url)); }));
    }
    void Start(int32_t count = 1) {
        Make(count);
        player->Load("pre");
        log.Clear();
    }
    // Answers the oldest waiting ad request; false when none waits.
    bool AnswerAd(int status, const std::string& body = std::string()) {
        for (const shared_ptr<NetworkRequest>& request : network->pending) {
            if (!StartsWith(Str(request->GetUrl()), "http://ads/")) continue;
            network->Answer(request, status, body);
            return true;
        }
        return false;
    }
    size_t AdRequests() const {
        size_t count = 0;
        for (const auto& sent : network->sent) count += StartsWith(sent.url, "http://ads/") ? 1 : 0;
        return count;
    }
    // The tracking and error addresses sent so far, with the ad's prefix.
    Runs Tracked() const {
        Runs urls;
        for (const auto& sent : network->sent)
            if (StartsWith(sent.url, "http://t/")) urls.push_back(sent.url.substr(9));
        return urls;
    }
    std::string Overlay(const char* name) {
        CString value;
        if (!player->GetOverlayProvider() || !player->GetOverlayProvider()->GetString(name, value)) return "<none>";
        return Str(CStringA::FromWide(value));
    }
    // Plays on: the position moves with the tick.
    void PlayFor(int32_t ms) {
        for (int32_t passed = 0; passed < ms; passed += 10) {
            media->position += 10;
            time.Advance(10);
        }
    }
    // The media plays to its end, and the media player says so.
    void PlayToEnd() {
        media->position = media->duration;
        media->Report(&IMediaPlayerListener::OnPlayerCompletion);
    }
    Runs TakeRuns() {
        Runs runs = MenuRuns(log);
        log.Clear();
        return runs;
    }

    ScopedLogFolder folder;
    LogCapture log;
    AnalyticsTime time;
    MenuApplication app;
    shared_ptr<Menu> menu;
    AdRequestInfo info;
    shared_ptr<FakeAdMediaPlayer> media = make_shared<FakeAdMediaPlayer>();
    shared_ptr<RecordingNetworkManager> network = make_shared<RecordingNetworkManager>();
    shared_ptr<VastPlayer> player;
    int finished = 0;
    Runs clicks;
};

AdText Ad(const std::string& id, const std::string& skipOffset = std::string()) {
    AdText ad;
    ad.id = id;
    ad.media = "<MediaFile type=\"video/mp4\">http://media/" + id + ".mp4</MediaFile>";
    if (!skipOffset.empty()) ad.linearAttributes = " skipoffset=\"" + skipOffset + "\"";
    return ad;
}

TEST_F(VastPlayerTest, AVideoAdPlaysAndReportsInOrder) {
    Start();
    EXPECT_EQ(network->sent.at(0).url, "http://ads/break?placement=pre");
    ASSERT_TRUE(AnswerAd(200, Ad("1", "00:00:10").Document()));
    EXPECT_EQ(media->calls, (Runs{"Stop", "SetSource:http://media/1.mp4", "SetExclusiveListener", "Start", "Unmute"}));
    EXPECT_EQ(media->sourceType, 2);
    EXPECT_EQ(TakeRuns(), Runs{"Script:OnPlayerLoading"});
    EXPECT_FALSE(player->GetOverlayProvider());

    media->Report(&IMediaPlayerListener::OnPlayerInfo, IMediaPlayerListener::BufferingStarted, 0);
    EXPECT_EQ(TakeRuns(), Runs{"Script:OnPlayerLoading"});
    // The ad starts at the playing report; it loads until its first picture shows.
    media->ReportPlaying();
    EXPECT_EQ(TakeRuns(), (Runs{"Script:OnEmptyClick", "Config:CreateCountdown"}));
    EXPECT_EQ(Tracked(), (Runs{"1/impression", "1/start"}));
    EXPECT_EQ(Overlay("AdPosition"), "1/1");
    EXPECT_EQ(Overlay("TimeLeft"), "00:30");
    EXPECT_EQ(Overlay("Countdown"), "00:10");
    media->ReportPlaying();  // the library tells its start twice
    EXPECT_TRUE(TakeRuns().empty());
    media->ReportPicture();
    EXPECT_EQ(TakeRuns(), Runs{"Config:OnPlayerStarted"});

    // A stall in the middle: loading until the ad plays again, which starts
    // nothing anew (no tracking, the same overlay).
    const shared_ptr<MixProvider> overlay = player->GetOverlayProvider();
    for (int stall = 0; stall < 2; ++stall) {
        media->Report(&IMediaPlayerListener::OnPlayerInfo, IMediaPlayerListener::BufferingStarted, 0);
        EXPECT_EQ(TakeRuns(), Runs{"Script:OnPlayerLoading"});
        media->ReportPlaying();
        EXPECT_EQ(TakeRuns(), Runs{"Config:OnPlayerStarted"});
    }
    EXPECT_EQ(Tracked(), (Runs{"1/impression", "1/start"}));
    EXPECT_EQ(player->GetOverlayProvider(), overlay);

    media->Report(&IMediaPlayerListener::OnPlayerPaused, false);
    media->Report(&IMediaPlayerListener::OnPlayerPaused, true);
    EXPECT_EQ(TakeRuns(), (Runs{"Script:ShowPause", "Script:HidePause"}));
    PlayToEnd();
    EXPECT_EQ(Tracked(), (Runs{"1/impression", "1/start", "1/pause", "1/resume", "1/complete"}));
    EXPECT_EQ(TakeRuns(), (Runs{"Script:OnPlayFinished", "Script:OnPlayFinished"}));  // the ad, then the break
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(player->IsFinished());
    EXPECT_FALSE(media->exclusive.get());
    EXPECT_EQ(AdRequests(), 1u);
}

// The break's end starts the programme on the same media player (from the
// finished functor, while the ad player still runs): letting the finished ad
// player go leaves the programme playing.
TEST_F(VastPlayerTest, AFinishedPlayerLeavesWhatItsEndStartedPlaying) {
    Make(1);
    player->SetFinishedFunctor(MakeStaticFunctor([this] {
        ++finished;
        media->Start(0);  // the programme
    }));
    player->Load("pre");
    ASSERT_TRUE(AnswerAd(200, Ad("1").Document()));
    media->ReportPlaying();
    media->calls.clear();
    PlayToEnd();
    EXPECT_EQ(finished, 1);
    ASSERT_FALSE(media->calls.empty());
    EXPECT_EQ(media->calls.back(), "Start");
    media->calls.clear();
    player.reset();
    EXPECT_EQ(media->calls, Runs{});
}

TEST_F(VastPlayerTest, AFailedRequestLowersTheTotal) {
    // Which request of a break of three fails, and the overlay's position after each step.
    const struct {
        int failing;
        Runs positions;
    } rows[] = {{1, {"1/3", "1/2", "2/2"}}, {2, {"1/3", "2/3", "2/2"}}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.failing);
        network = make_shared<RecordingNetworkManager>();
        finished = 0;
        Start(3);
        Runs positions;
        int request = 0;
        while (finished == 0 && request < 6) {
            if (AnswerAd(request == row.failing ? 404 : 200, Ad(std::to_string(request)).Document())) {
                if (request++ == row.failing) positions.push_back(Overlay("AdPosition"));
            } else if (media->exclusive.get() && !player->GetOverlayProvider()) {
                media->ReportPlaying();
                positions.push_back(Overlay("AdPosition"));
            } else {
                PlayToEnd();
            }
        }
        EXPECT_EQ(positions, row.positions);
        EXPECT_EQ(request, 3);
        EXPECT_EQ(finished, 1);
        EXPECT_EQ(player->GetStartedAds(), 2);
        EXPECT_TRUE(log.Contains("I: VastPlayer::OnVastPreloadFailed"));
        player.reset();
    }
}

TEST_F(VastPlayerTest, TheMediaIsChosenFromTheFirstEntry) {
    const std::string jpeg = "<MediaFile type=\"image/jpeg\">http://media/a.jpg</MediaFile>";
    const std::string mp4 = "<MediaFile type=\"video/mp4\">http://media/a.mp4</MediaFile>";
    AdText first = Ad("1");
    first.media = jpeg + mp4;
    // Two entries: only the first plays; its MP4 wins over the JPEG before it.
    Start();
    AnswerAd(200, "<VAST version=\"3.0\">" + first.Ad() + Ad("2").Ad() + "</VAST>");
    media->ReportPlaying();
    EXPECT_EQ(media->calls.at(1), "SetSource:http://media/a.mp4");
    PlayToEnd();
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(Tracked(), (Runs{"1/impression", "1/start", "1/complete"}));

    // Only a PNG: an image ad for its duration, with no media player and no quartiles.
    network = make_shared<RecordingNetworkManager>();
    media = make_shared<FakeAdMediaPlayer>();
    finished = 0;
    AdText image = Ad("3", "00:00:05");
    image.media = "<MediaFile type=\"image/png\">http://media/a.png</MediaFile>";
    image.duration = "00:00:15";
    Start();
    AnswerAd(200, image.Document());
    EXPECT_EQ(TakeRuns(), (Runs{"Script:OnEmptyClick", "Config:CreateCountdown", "Script:OnImageAdStarted"}));
    EXPECT_EQ(Tracked(), (Runs{"3/impression", "3/start"}));
    EXPECT_EQ(media->calls, Runs{"Stop"});
    CStringA url;
    ASSERT_TRUE(player->GetOverlayProvider());
    EXPECT_TRUE(player->GetOverlayProvider()->GetStringId("Url", url));
    EXPECT_EQ(url, "http://media/a.png");
    time.Run(5000);
    EXPECT_EQ(TakeRuns(), Runs{"Config:CreateEnabledSkipButton"});
    time.Run(9990);
    EXPECT_EQ(finished, 0);
    time.Run(10);
    EXPECT_EQ(TakeRuns(), (Runs{"Script:OnPlayFinished", "Script:OnPlayFinished"}));
    EXPECT_EQ(Tracked(), (Runs{"3/impression", "3/start", "3/complete"}));
    EXPECT_EQ(finished, 1);

    // No playable media: nothing plays and the break ends.
    network = make_shared<RecordingNetworkManager>();
    finished = 0;
    AdText other = Ad("4");
    other.media = "<MediaFile type=\"video/webm\">http://media/a.webm</MediaFile>";
    Start(1);
    AnswerAd(200, other.Document());
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(Tracked().empty());
}

TEST_F(VastPlayerTest, MediaThatIsNotWebIsSkipped) {
    AdText ad = Ad("1");
    ad.media = "<MediaFile type=\"video/mp4\">file:///etc/passwd</MediaFile>";
    Start();
    AnswerAd(200, ad.Document());
    EXPECT_EQ(media->calls, (Runs{"Stop", "Stop"}));  // the entry, then the end of the break
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(player->GetTotalAds(), 0);
}

TEST_F(VastPlayerTest, SkipButtonByOffsetModeAndStrategy) {
    const auto skipMode = [](const std::string& mode, const std::string& attributes = std::string()) {
        return TmExtension("<DetailedError>http://t/details?code=%5BERRORCODE%5D</DetailedError><SkipMode" +
                           attributes + ">" + mode + "</SkipMode>");
    };
    const std::string atMost5 = skipMode("default", " maxSkipOffset=\"00:00:05\" strategy=\"use_as_max\"");
    const struct {
        const char* name;
        std::string skipOffset;
        std::string extension;
        Runs atStart;          // the skip controls run when the ad starts
        int32_t enabledAt;     // ms of play after which the skip button is enabled
        int32_t requestAt;     // ms of play after which the next request is sent
    } rows[] = {
        {"offset 10", "00:00:10", "", {"Config:CreateCountdown"}, 10000, 6000},
        {"offset 0", "00:00:00", "", {"Config:CreateEnabledSkipButton"}, 0, 0},
        {"offset 30 of 30", "00:00:30", "", {}, 30000, 26000},
        {"show", "00:00:10", skipMode("show"), {"Config:CreateDisabledSkipButton"}, 10000, 6000},
        {"show_with_timer", "00:00:10", skipMode("show_with_timer"), {"Config:CreateCountdown"}, 10000, 6000},
        {"other", "00:00:10", skipMode("later"), {"Config:CreateCountdown"}, 10000, 6000},
        {"hidden", "00:00:10", skipMode("hidden_until_delay"), {}, 10000, 6000},
        {"disabled", "00:00:10", skipMode("disabled"), {}, 10000, 6000},
        {"use_as_max", "00:00:15", atMost5, {"Config:CreateCountdown"}, 5000, 1000},
        // A maximum: an ad that may be skipped sooner keeps its own offset.
        {"use_as_max above the offset", "00:00:03", atMost5, {"Config:CreateCountdown"}, 3000, 0},
        {"per cent", "20%", "", {"Config:CreateCountdown"}, 6000, 2000},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        network = make_shared<RecordingNetworkManager>();
        media = make_shared<FakeAdMediaPlayer>();
        AdText ad = Ad("1", row.skipOffset);
        ad.extensions = row.extension;
        Make(2);
        player->Load("pre");
        AnswerAd(200, ad.Document());
        // The media takes its time to start: the offsets count from the ad's own start.
        time.Run(2500);
        log.Clear();
        media->ReportPicture();  // a player may show the first picture before it reports playing
        media->ReportPlaying();
        Runs atStart = TakeRuns();
        EXPECT_EQ(atStart.at(0), "Script:OnEmptyClick");
        EXPECT_EQ(atStart.back(), "Config:OnPlayerStarted");
        EXPECT_EQ(Runs(atStart.begin() + 1, atStart.end() - 1), row.atStart);
        if (row.enabledAt > 0) {
            char countdown[8];
            std::snprintf(countdown, sizeof countdown, "00:%02d", row.enabledAt / 1000 % 60);
            EXPECT_EQ(Overlay("Countdown"), countdown);
        }
        const int32_t lastCheck = std::max(row.enabledAt, row.requestAt);
        bool enabled = row.enabledAt == 0;
        for (int32_t played = 0; played <= lastCheck + 300; played += 10) {
            EXPECT_EQ(AdRequests(), played >= row.requestAt ? 2u : 1u) << played;
            const Runs runs = TakeRuns();
            if (!runs.empty()) {
                EXPECT_EQ(runs, Runs{"Config:CreateEnabledSkipButton"}) << played;
                EXPECT_GE(played, row.enabledAt);
                EXPECT_LE(played, row.enabledAt + 300);  // at the next poll
                enabled = true;
            }
            PlayFor(10);
        }
        EXPECT_TRUE(enabled);
        player.reset();
    }
}

// The stand-in's ad: 6 s, skippable after 3 s under a maximum of 5 s. The
// viewer's skip before the button is enabled does nothing; after it, the ad
// ends and the break goes on.
TEST_F(VastPlayerTest, TheSkipActsOnlyOnceSkippingIsPossible) {
    AdText ad = Ad("1", "00:00:03");
    ad.duration = "00:00:06";
    ad.extensions = TmExtension("<SkipMode maxSkipOffset=\"00:00:05\" strategy=\"use_as_max\">default</SkipMode>");
    media->duration = 6000;
    Start(2);
    AnswerAd(200, ad.Document());
    time.Run(1000);
    media->ReportPlaying();
    AnswerAd(200, Ad("2").Document());  // asked for at once: less than 4 s to the skip offset
    EXPECT_EQ(Overlay("Countdown"), "00:03");
    TakeRuns();
    const auto sources = [this] {
        return std::count_if(media->calls.begin(), media->calls.end(),
                             [](const std::string& call) { return StartsWith(call, "SetSource:"); });
    };
    ASSERT_TRUE(player->GetOverlayProvider());
    const Functor skip = player->GetOverlayProvider()->GetFunctor("SkipAd");
    PlayFor(1500);
    EXPECT_EQ(Overlay("Countdown"), "00:02");
    skip();
    EXPECT_EQ(log.Count("I: VastPlayer: skip refused: the ad cannot be skipped yet"), 1u);
    EXPECT_TRUE(TakeRuns().empty());
    Runs tracked = Tracked();
    EXPECT_EQ(std::count(tracked.begin(), tracked.end(), "1/skip"), 0);
    EXPECT_EQ(sources(), 1);  // the first ad plays on
    EXPECT_TRUE(player->GetOverlayProvider());
    PlayFor(2000);
    EXPECT_EQ(TakeRuns(), Runs{"Config:CreateEnabledSkipButton"});
    skip();
    EXPECT_EQ(TakeRuns(), (Runs{"Config:DeleteSkipButton", "Script:OnPlayFinished", "Script:OnPlayerLoading"}));
    EXPECT_EQ(Tracked().back(), "1/skip");
    EXPECT_EQ(media->calls.back(), "Unmute");
    EXPECT_EQ(sources(), 2);

    // The second ad may be skipped at once; once it stopped, a skip does nothing.
    media->ReportPlaying();
    ASSERT_TRUE(player->GetOverlayProvider());
    const Functor second = player->GetOverlayProvider()->GetFunctor("SkipAd");
    player->GetOverlayProvider()->GetFunctor("StopPlayer")();
    TakeRuns();
    second();
    EXPECT_TRUE(TakeRuns().empty());
    tracked = Tracked();
    EXPECT_EQ(std::count(tracked.begin(), tracked.end(), "2/skip"), 0);
    EXPECT_EQ(sources(), 2);
    EXPECT_EQ(finished, 0);
}

TEST_F(VastPlayerTest, TheThrowErrorRuleRejectsTheAd) {
    AdText ad = Ad("1", "00:00:15");
    ad.extensions = TmExtension(
        "<DetailedError>http://t/details?code=%5BERRORCODE%5D</DetailedError>"
        "<SkipMode maxSkipOffset=\"00:00:05\" strategy=\"throw_error\">default</SkipMode>");
    Start();
    AnswerAd(200, ad.Document());
    media->ReportPlaying();
    ASSERT_GE(network->sent.size(), 3u);
    const RecordingNetworkManager::Sent& report = network->sent.at(1);
    EXPECT_EQ(report.method, "POST");
    EXPECT_EQ(report.url, "http://t/details?code=400");
    EXPECT_EQ(report.body, "error_details=Linear.skipoffset > SkipMode.skipoffset");
    EXPECT_EQ(Tracked(), (Runs{"details?code=400", "1/error?code=400"}));
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(player->GetOverlayProvider(), nullptr);
}

TEST_F(VastPlayerTest, QuartilesOnConsecutiveTicksAndProgressOnce) {
    AdText ad = Ad("1");
    ad.tracking = "<Tracking event=\"progress\" offset=\"00:00:05\">http://t/1/p5</Tracking>"
                  "<Tracking event=\"progress\" offset=\"50%\">http://t/1/p50</Tracking>";
    Start();
    AnswerAd(200, ad.Document());
    media->ReportPlaying();
    media->position = 3000;  // 10 %
    time.Run(1000);
    EXPECT_EQ(Tracked(), (Runs{"1/impression", "1/start"}));
    media->position = 5000;
    time.Run(1000);
    EXPECT_EQ(Tracked().back(), "1/p5");
    media->position = 24000;  // 80 %: one quartile a tick
    time.Run(1000);
    EXPECT_EQ(Tracked(), (Runs{"1/impression", "1/start", "1/p5", "1/firstQuartile", "1/p50"}));
    time.Run(2000);
    EXPECT_EQ(Tracked(), (Runs{"1/impression", "1/start", "1/p5", "1/firstQuartile", "1/p50", "1/midpoint",
                               "1/thirdQuartile"}));
    media->position = 30000;
    time.Run(5000);
    EXPECT_EQ(Tracked().size(), 7u);  // every progress address once, nothing at 100 %
}

// A media file that ends well short of its length (its transfer cut short)
// was not displayed: the media error 405, no Complete, and the break goes on
// to its end as after any ad.
TEST_F(VastPlayerTest, AMediaThatEndsShortIsAnErrorNotComplete) {
    const struct {
        const char* what;
        int32_t length;    // the media player's duration
        int32_t ticked;    // the position at the last progress tick (-1: no tick)
        int32_t ended;     // the position the media player answers at the end
        const char* last;  // the last address sent
    } rows[] = {
        {"played to its end", 30000, 29000, 30000, "1/complete"},
        {"the end unreadable, the last tick a second before", 30000, 29000, -1, "1/complete"},
        {"a 6 s clip cut after 1.7 s", 6000, 1000, 1700, "1/error?code=405"},
        {"past the midpoint, ten seconds short", 30000, 20000, 20000, "1/error?code=405"},
        {"a 3 s clip within its last tick", 3000, 1000, 1500, "1/complete"},
        {"no length known: the ad's 30 s", 0, 4000, 5000, "1/error?code=405"},
        {"no length known, played through", 0, 29000, 30000, "1/complete"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        network = make_shared<RecordingNetworkManager>();
        media = make_shared<FakeAdMediaPlayer>();
        media->duration = row.length;
        finished = 0;
        Start();
        AnswerAd(200, Ad("1").Document());
        media->ReportPlaying();
        if (row.ticked >= 0) {
            media->position = row.ticked;
            time.Run(1000);
        }
        TakeRuns();
        media->position = row.ended;
        media->Report(&IMediaPlayerListener::OnPlayerCompletion);
        const Runs tracked = Tracked();
        ASSERT_FALSE(tracked.empty());
        EXPECT_EQ(tracked.back(), row.last);
        EXPECT_EQ(std::count(tracked.begin(), tracked.end(), "1/complete"), row.last == std::string("1/complete"));
        EXPECT_EQ(TakeRuns(), (Runs{"Script:OnPlayFinished", "Script:OnPlayFinished"}));  // the ad, then the break
        EXPECT_EQ(finished, 1);
    }
}

TEST_F(VastPlayerTest, SkipClickStopAndErrors) {
    Start(2);
    AnswerAd(200, Ad("1").Document());
    media->ReportPlaying();
    AnswerAd(200, Ad("2").Document());  // requested at once: no skip offset
    log.Clear();
    Functor skip = player->GetOverlayProvider()->GetFunctor("SkipAd");
    skip();
    EXPECT_EQ(TakeRuns(), (Runs{"Config:DeleteSkipButton", "Script:OnPlayFinished", "Script:OnPlayerLoading"}));
    EXPECT_EQ(Tracked(), (Runs{"1/impression", "1/start", "1/skip"}));
    EXPECT_EQ(media->calls.back(), "Unmute");  // the second ad is being prepared

    // A player error: 405 for the entry, then the next (none: the break ends).
    media->ReportPlaying();
    media->Report(&IMediaPlayerListener::OnPlayerError, IMediaPlayerListener::ErrorStartTimeout, 0);
    EXPECT_EQ(Tracked().back(), "2/error?code=405");
    EXPECT_EQ(finished, 1);

    // A click without a click-through address does nothing; with one it tracks,
    // stops, hands the address over and waits for Close.
    for (const std::string& clickThrough : {std::string(), std::string("javascript:alert(1)"),
                                           std::string("http://advertiser/landing")}) {
        SCOPED_TRACE(clickThrough);
        network = make_shared<RecordingNetworkManager>();
        media = make_shared<FakeAdMediaPlayer>();
        finished = 0;
        clicks.clear();
        AdText ad = Ad("3");
        if (!clickThrough.empty())
            ad.linearExtra = "<VideoClicks><ClickThrough>" + clickThrough +
                             "</ClickThrough><ClickTracking>http://t/3/clickTracking</ClickTracking></VideoClicks>";
        Start(1);
        AnswerAd(200, ad.Document());
        TakeRuns();
        media->ReportPlaying();
        const bool web = StartsWith(clickThrough, "http");
        EXPECT_EQ(TakeRuns().at(0), web ? "Script:OnClickEnabled" : "Script:OnEmptyClick");
        Functor click = player->GetOverlayProvider()->GetFunctor("OnClick");
        click();
        if (!web) {
            EXPECT_TRUE(TakeRuns().empty());
            EXPECT_TRUE(clicks.empty());
            EXPECT_TRUE(player->GetOverlayProvider());
            continue;
        }
        EXPECT_EQ(Tracked(), (Runs{"3/impression", "3/start", "3/clickTracking"}));
        EXPECT_EQ(TakeRuns(), Runs{"Script:OnPlayFinished"});
        EXPECT_EQ(clicks, Runs{"http://advertiser/landing"});
        EXPECT_FALSE(player->GetOverlayProvider());
        EXPECT_FALSE(media->exclusive.get());
        time.Run(30000);
        EXPECT_EQ(finished, 0);  // the break waits for Close
        player->Close();
        EXPECT_EQ(finished, 1);
    }

    // Stop: the ad stops, nothing is reported and the break waits.
    network = make_shared<RecordingNetworkManager>();
    finished = 0;
    Start(1);
    AnswerAd(200, Ad("4").Document());
    media->ReportPlaying();
    Functor stop = player->GetOverlayProvider()->GetFunctor("StopPlayer");
    stop();
    EXPECT_EQ(Tracked(), (Runs{"4/impression", "4/start"}));
    EXPECT_FALSE(player->GetOverlayProvider());
    EXPECT_EQ(finished, 0);
    // The functors do nothing once the player is gone.
    player.reset();
    stop();
    EXPECT_EQ(finished, 0);
}

TEST_F(VastPlayerTest, TheOverlayMixesTheMenusNames) {
    app.values->ints["MenuValue"] = 7;
    Start();
    AnswerAd(200, Ad("1").Document());
    media->ReportPlaying();
    const shared_ptr<MixProvider>& overlay = player->GetOverlayProvider();
    ASSERT_TRUE(overlay);
    EXPECT_EQ(Str(overlay->GetType()), "SkipInfo");
    int32_t value = 0;
    EXPECT_TRUE(overlay->GetInt("MenuValue", value));
    EXPECT_EQ(value, 7);
    EXPECT_TRUE(dynamic_pointer_cast<AdDataProvider>(overlay->GetItem("primary")));
}

TEST_F(VastPlayerTest, ThePrepareTimeRunsFromLoad) {
    Start();
    time.Run(12000);
    AnswerAd(200, Ad("1").Document());  // 8 s left for the video to start
    time.Run(7990);
    EXPECT_EQ(finished, 0);
    time.Run(10);
    EXPECT_EQ(Tracked(), Runs{"1/error?code=900"});
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(media->exclusive.get());

    // No answer at all: the break ends without an error address.
    network = make_shared<RecordingNetworkManager>();
    finished = 0;
    Start();
    time.Run(20000);
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(Tracked().empty());
}

TEST_F(VastPlayerTest, AnAdRaisesThePrepareTimeForLaterBreaksAtMostToAMinute) {
    for (const auto& [given, limit] : {std::pair{30000, 30000}, std::pair{90000, 60000}}) {
        SCOPED_TRACE(given);
        VastPlayer::SetPrepareTimeLimit(20000);
        network = make_shared<RecordingNetworkManager>();
        finished = 0;
        AdText ad = Ad("1");
        ad.extensions = TmExtension("<MaxPrepareTime>" + std::to_string(given) + "</MaxPrepareTime>");
        Start();
        AnswerAd(200, ad.Document());
        EXPECT_EQ(VastPlayer::GetPrepareTimeLimit(), limit);
        time.Run(limit - 10);
        EXPECT_EQ(finished, 0);
        time.Run(10);
        EXPECT_EQ(finished, 1);

        // The next break waits as long.
        finished = 0;
        Start();
        time.Run(limit - 10);
        EXPECT_EQ(finished, 0);
        time.Run(10);
        EXPECT_EQ(finished, 1);
    }
}

}  // namespace
}  // namespace mirel::tm
