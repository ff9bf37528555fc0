// Pre-roll ads: the ad data source's "Start" (finishing at once when there is
// nothing to show), the ad menu's setup, ad context and parameters, its end,
// the click-through page, one break against the stand-in's ad routes played on
// the dummy player, and the break of an ad menu that leaves the application's
// menu stack.

#include "Core/DispatchQueue.h"
#include "DataProvider/ProxyProviders.h"
#include "ORB_ZEMO/Player/AdMenu.h"
#include "ORB_ZEMO/Player/PlayerPlugin.h"
#include "ORB_ZEMO/Plugins/WebViewMenu.h"
#include "ORB_ZEMO/ZEMO.h"
#include "Periphery/DeviceInfo.h"
#include "Periphery/NetworkManager.h"
#include "StandIn/StandInServer.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/NetworkPump.h"
#include "TestSupport/RecordingNetworkManager.h"
#include "TestSupport/VirtualTime.h"
#include "TestSupport/ZEMOAppKit.h"
#include "VAST/VAST.h"
#include "VAST/VASTPlayer.h"
#include "Video/DummyMediaPlayer.h"
#include "Video/MediaPlayer.h"
#include "ZEMO/ORB_ZEMO/PlayerPluginKit.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string>
#include <vector>

namespace mirel {
namespace {

using Strings = std::vector<std::string>;

// The click-through page's menu that the application holds, or null.
tm::shared_ptr<zemo::WebViewMenu> ShownWebView(tm::MenuApplication& app) {
    // A last shown menu of another class gives null as well, so the tests assert the result before
    // they use the page.
    return tm::shared_ptr<zemo::WebViewMenu>(dynamic_cast<zemo::WebViewMenu*>(app.lastShown.get()));
}

// Holds a plug-in kit that runs on virtual time and a count of the ad data source's "Finished"
// events. Tests set the network, the media player and the settings on the kit first and then call
// Create, so that the plug-in starts with them.
class AdMenuTest : public ::testing::Test {
protected:
    AdMenuTest() {
        // The limit is a static setting of the player class and outlives a single test. Setting it
        // here and again in the destructor keeps a changed value from reaching the next test.
        tm::VastPlayer::SetPrepareTimeLimit(20000);
        // Set before the plug-in is made, so that its timers follow VirtualTime and fire when a
        // test advances the clock.
        kit.app.timers = time.timers;
    }
    ~AdMenuTest() override { tm::VastPlayer::SetPrepareTimeLimit(20000); }

    // Makes the plug-in and counts the ad data source's "Finished".
    void Create() {
        // The data source comes from the plug-in, so the plug-in has to be made first. The
        // subscription is kept in `heard` for as long as the fixture lives.
        kit.Create();
        ads = kit.plugin->GetAdDataSource();
        heard = tm::SubscribeEvent(ads.get(),
                                   tm::MakeStaticFunction<void, tm::shared_ptr<tm::SceneDataProvider>>(
                                       [this](tm::shared_ptr<tm::SceneDataProvider>) { ++finished; }),
                                   "Finished");
    }
    // Answers every waiting ad request with 404 until none waits.
    void FailAllAdRequests(RecordingNetworkManager& network) {
        // An answer can lead to a new request, so the front of the list is taken afresh in each
        // round. The queue pass and the time step let the failure be handled, and the limit of 20
        // rounds ends the loop even if requests keep coming.
        for (int round = 0; round < 20 && !network.pending.empty(); ++round) {
            network.Answer(network.pending.front(), 404);
            tm::DispatchQueue::GetCurrent()->Process();
            time.Advance(100);
        }
    }

    // Members are destroyed in reverse order: the subscription and the data source go first, then
    // the kit, and the virtual time and log folder it worked with go last.
    ScopedLogFolder logFolder;
    VirtualTime time;
    PlayerPluginKit kit;
    tm::shared_ptr<zemo::AdDataSource> ads;
    tm::shared_ptr<tm::Future> heard;
    int finished = 0;
};

TEST_F(AdMenuTest, StartFinishesAtOnceWithoutAdsToShow) {
    // One field for each condition of showing ads. `serve` false means that no stream answer is
    // delivered, and `age` is how many seconds pass between that answer and "Start".
    struct Case {
        const char* name;
        bool serve;
        int32_t enabled;
        int32_t count;
        const char* urlTemplate;
        int64_t age;
    };
    // Each row spoils one condition and leaves the others good, so a failing row points to a
    // single check. The last one uses 3 * 3600 + 1 = 10801 seconds, one second over three hours.
    const Case cases[] = {
        {"no stream", false, 1, 1, "http://ads/x", 0},
        {"ads off", true, 0, 1, "http://ads/x", 0},
        {"no pre-roll", true, 1, 0, "http://ads/x", 0},
        {"no template", true, 1, 1, "", 0},
        {"older than three hours", true, 1, 1, "http://ads/x", 3 * 3600 + 1},
    };
    for (const Case& c : cases) {
        // A new kit for each case keeps the counts and recorded requests of one row out of the
        // next.
        PlayerPluginKit local;
        local.app.timers = time.timers;
        local.network = tm::make_shared<RecordingNetworkManager>();
        local.Create();
        int done = 0;
        const tm::shared_ptr<tm::Future> subscription = tm::SubscribeEvent(
            local.plugin->GetAdDataSource().get(),
            tm::MakeStaticFunction<void, tm::shared_ptr<tm::SceneDataProvider>>(
                [&done](tm::shared_ptr<tm::SceneDataProvider>) { ++done; }),
            "Finished");
        if (c.serve) local.Serve("channels", "42", "http://tv/42", c.enabled, c.count, c.urlTemplate);
        // The clock moves after the stream was served, so it is the answer already received that
        // grows old.
        KitWallClock::now += c.age;
        // Cleared here so that the list compared below holds just the calls made by "Start".
        local.source->called.clear();
        local.Call("AdDataSource:Start");
        // Checked without a queue pass in between: with nothing to show, "Finished" is sent from
        // within the call itself.
        EXPECT_EQ(done, 1) << c.name;
        EXPECT_FALSE(local.plugin->GetAdDataSource()->GetAdMenu()) << c.name;
        EXPECT_TRUE(local.app.requests.empty()) << c.name;
        // The pending stream request was stopped first.
        EXPECT_EQ(local.source->called, Strings{"$Background:StopRequest"}) << c.name;
    }
}

TEST_F(AdMenuTest, TheMenuOpensWithTheSetupAndTheAdContext) {
    const tm::shared_ptr<RecordingNetworkManager> network = tm::make_shared<RecordingNetworkManager>();
    kit.network = network;
    kit.settings->AdSettings.AdSpace = "space";
    kit.settings->AdSettings.Storefront = "store";
    kit.settings->AdSettings.AcceptLanguage = "de";
    kit.settings->AdSettings.Features = "hd";
    kit.source->strings["protocol:Username"] = "viewer";
    Create();
    // The template names more values than the settings supply. The last three, genre, solo and k,
    // come from the custom parameters set next.
    kit.Serve("channels", "42", "http://tv/42", 1, 2,
              "http://ads/b{?did,username,width,height,app_version,ad_space,storefront,features,genre,solo,k}");
    // Only the first colon separates name from value, so genre gets "news:today", which appears in
    // the address as news%3Atoday. The two calls that follow, without a value and with an empty
    // one, end up as "solo=" and "k=".
    kit.Call("AdDataSource:SetCustomParam:genre:news:today");
    kit.Call("AdDataSource:SetCustomParam:solo");
    kit.Call("AdDataSource:SetCustomParam:k:");
    EXPECT_EQ(ads->GetCustomParameters().size(), 3u);
    kit.Call("AdDataSource:Start");

    // Unlike the cases with nothing to show, the ad request is still unanswered here, so the break
    // has not finished.
    EXPECT_EQ(finished, 0);
    EXPECT_EQ(kit.app.requests, Strings{"Dialog:AdMenu.xml"});
    const tm::shared_ptr<zemo::AdMenu> menu = ads->GetAdMenu();
    kit.app.topMenu = menu;  // on top, as in the stack
    ASSERT_TRUE(menu);
    ASSERT_TRUE(menu->GetPlayer());
    EXPECT_EQ(Str(menu->GetTypeName()), "AdMenu");

    // The context gathers the device, the settings and the user in one place. The same values
    // reappear in the request address: a screen of 1280 by 720 becomes width=1280&height=720.
    const zemo::AdContext context = menu->MakeAdContext();
    EXPECT_EQ(Str(context.adLanguage.Des()), "de");
    EXPECT_EQ(Str(context.deviceId.Des()), Str(tm::GetMacAddress().Des()));
    EXPECT_EQ(Str(context.appVersion.Des()), Str(zemo::GetVersionString()));
    EXPECT_EQ(context.screenWidth, 1280);
    EXPECT_EQ(context.screenHeight, 720);
    EXPECT_EQ(Str(context.userName.Des()), "viewer");

    // The break is set up with two pre-rolls, yet a single request is out at this point.
    ASSERT_EQ(network->sent.size(), 1u);
    const std::string mac = Str(tm::GetMacAddress().Des());
    // The parameters follow the order of the names in the template, and an empty value keeps its
    // name and equals sign.
    EXPECT_EQ(network->sent[0].url, "http://ads/b?did=" + mac +
                                        "&username=viewer&width=1280&height=720&app_version=1.0.132&ad_space=space"
                                        "&storefront=store&features=hd&genre=news%3Atoday&solo=&k=");

    // The break ends: "Finished" once, the menu closes, "AdProvider" falls back.
    FailAllAdRequests(*network);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(kit.app.closedTop, 1);
    // The data source lets go of the menu at the end. The local pointer keeps the object alive, so
    // the checks below can look at its state after the break.
    EXPECT_FALSE(ads->GetAdMenu());
    EXPECT_FALSE(menu->GetPlayer());
    EXPECT_FALSE(menu->GetItem("AdProvider"));
    EXPECT_FALSE(menu->GetFunctor("AdProvider:SkipAd"));
}

TEST_F(AdMenuTest, TheResourceIdFillsTheMacroOfItsKind) {
    // The impression address carries a macro for channels and one for videos. In the XML the
    // ampersand is written as an entity and turns into a plain one in the address that is sent.
    const std::string document =
        "<VAST version=\"3.0\"><Ad id=\"1\"><InLine><Impression>http://t/imp?ch=__CHANNEL__&amp;v=__VIDEO_ID__"
        "</Impression><Creatives><Creative><Linear><Duration>00:00:30</Duration><MediaFiles>"
        "<MediaFile type=\"video/mp4\">http://media/ad.mp4</MediaFile></MediaFiles></Linear></Creative></Creatives>"
        "</InLine></Ad></VAST>";
    struct Case {
        const char* type;
        const char* id;
        const char* impression;
    };
    // The resource type selects which macro is filled. The other one stays in the address as it
    // was: channel 42 gives ch=42 and leaves __VIDEO_ID__ alone.
    for (const Case& c : {Case{"channels", "42", "http://t/imp?ch=42&v=__VIDEO_ID__"},
                          Case{"movies", "m-7", "http://t/imp?ch=__CHANNEL__&v=m-7"}}) {
        PlayerPluginKit local;
        local.app.timers = time.timers;
        const tm::shared_ptr<RecordingNetworkManager> network = tm::make_shared<RecordingNetworkManager>();
        local.network = network;
        const tm::shared_ptr<tm::DummyMediaPlayer> media =
            tm::make_shared<tm::DummyMediaPlayer>(local.app.permanent.get(), "dummy");
        local.media = media;
        local.Create();
        local.Serve(c.type, c.id, "http://tv/x", 1, 1, "http://ads/x");
        local.Call("AdDataSource:Start");
        ASSERT_EQ(network->pending.size(), 1u) << c.type;
        network->Answer(network->pending.front(), 200, document);
        // Each step first runs the queue, so the parsed answer can reach the player, then moves
        // the time, then lets the dummy player report its events. The impression is sent along
        // this way, so one step alone may not be enough.
        for (int step = 0; step < 3; ++step) {
            tm::DispatchQueue::GetCurrent()->Process();
            time.Advance(2000);
            media->ProcessEvents();
        }
        // The list of sent requests also holds the ad request itself, so the impressions are
        // picked out by their prefix. Comparing the whole list shows that exactly one was sent.
        Strings impressions;
        for (const auto& sent : network->sent)
            if (sent.url.rfind("http://t/imp", 0) == 0) impressions.push_back(sent.url);
        EXPECT_EQ(impressions, Strings{c.impression}) << c.type;
        local.Destroy();
    }
}

TEST_F(AdMenuTest, ASecondStartDropsTheRunningMenuSilently) {
    const tm::shared_ptr<RecordingNetworkManager> network = tm::make_shared<RecordingNetworkManager>();
    kit.network = network;
    Create();
    kit.Serve("channels", "42", "http://tv/42", 1, 1, "http://ads/x");
    kit.Call("AdDataSource:Start");
    // A weak pointer, because a strong one would keep the first menu alive and the check after the
    // second "Start" could not tell whether it was dropped.
    const tm::weak_ptr<zemo::AdMenu> first(ads->GetAdMenu());
    ASSERT_TRUE(first.lock());
    kit.Call("AdDataSource:Start");
    EXPECT_FALSE(first.lock());
    EXPECT_TRUE(ads->GetAdMenu());
    // Replacing a running menu must not look like the end of a break, or the listener would go on
    // to the film while the new ad menu is open.
    EXPECT_EQ(finished, 0);
}

TEST_F(AdMenuTest, ClickThroughOpensAWebViewMenuThatFinishesTheAdOnce) {
    const tm::shared_ptr<RecordingNetworkManager> network = tm::make_shared<RecordingNetworkManager>();
    kit.network = network;
    // Gives the page's menu a scene to load. Without this file opening fails, which is the case
    // the next test covers.
    kit.app.folder.Write("WebViewMenu.xml", "<Scene><Menu/></Scene>");
    // Makes the application hold the menu it shows, so that ShownWebView can find the page
    // afterwards.
    kit.app.keepShown = true;
    Create();
    kit.Serve("channels", "42", "http://tv/42", 1, 1, "http://ads/x");
    kit.Call("AdDataSource:Start");
    const tm::shared_ptr<zemo::AdMenu> menu = ads->GetAdMenu();
    kit.app.topMenu = menu;  // on top, as in the stack
    ASSERT_TRUE(menu && menu->GetPlayer());

    LogCapture log;
    // Only web addresses open a page; the others are logged masked.
    menu->OnClickThrough("javascript:alert(1)");
    // The query carries a secret value. The checks below expect the address up to its path in the
    // log and the value nowhere in it.
    menu->OnClickThrough("ftp://files.test/get?token=s3cret");
    EXPECT_EQ(log.Count("W: AdMenu: click-through address ignored: javascript:alert(1)"), 1u);
    EXPECT_TRUE(log.ContainsText("W: AdMenu: click-through address ignored: ftp://files.test/get"));
    EXPECT_FALSE(log.ContainsText("s3cret"));
    // The requests are unchanged since the ad menu opened, so neither refused address opened a
    // page, and the ad goes on.
    EXPECT_EQ(kit.app.requests, Strings{"Dialog:AdMenu.xml"});
    EXPECT_EQ(finished, 0);

    menu->OnClickThrough("https://shop.test/offer");
    EXPECT_EQ(kit.app.requests, (Strings{"Dialog:AdMenu.xml", "Dialog:WebViewMenu.xml"}));
    const tm::shared_ptr<zemo::WebViewMenu> page = ShownWebView(kit.app);
    ASSERT_TRUE(page);
    EXPECT_EQ(Str(page->GetUrl()), "https://shop.test/offer");
    // Opening the page does not end the ad; that happens when the page is deactivated.
    EXPECT_EQ(finished, 0);

    // Closed (it is not the top menu any more): the ad finishes, once.
    page->OnDeactivate();
    // Called twice on purpose: the second call must neither report "Finished" again nor close
    // another menu.
    page->OnDeactivate();
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(kit.app.closedTop, 1);
    EXPECT_FALSE(ads->GetAdMenu());
    // Without a player a click does nothing.
    menu->OnClickThrough("https://shop.test/again");
    // Still the ad menu and the first page. The menu has lost its player with the end of the
    // break, so this click is dropped even though its address is a valid one.
    EXPECT_EQ(kit.app.requests.size(), 2u);
}

TEST_F(AdMenuTest, AWebViewMenuThatDoesNotLoadFinishesTheAdAtOnce) {
    const tm::shared_ptr<RecordingNetworkManager> network = tm::make_shared<RecordingNetworkManager>();
    kit.network = network;
    Create();
    kit.Serve("channels", "42", "http://tv/42", 1, 1, "http://ads/x");
    kit.Call("AdDataSource:Start");
    ASSERT_TRUE(ads->GetAdMenu());
    LogCapture log;
    ads->GetAdMenu()->OnClickThrough("https://shop.test/offer");
    EXPECT_EQ(log.Count("W: OpenWebView: the web view menu did not open: WebViewMenu.xml"), 1u);
    // No page exists whose closing could end the ad later, so the failed opening has to end it;
    // otherwise the viewer would be left in the ad menu.
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(ads->GetAdMenu());
}

// Uses real requests to a local server. Both spellings of the proxy exception are set first,
// because curl would otherwise send these requests through a proxy configured in the environment.
TEST_F(AdMenuTest, OneBreakAgainstTheStandInAdRoutes) {
    ::setenv("no_proxy", "127.0.0.1", 1);
    ::setenv("NO_PROXY", "127.0.0.1", 1);
    // Declared before the server, which keeps its cache there, so the folder is removed after the
    // server has gone.
    ScratchFolder cache;
    standin::StandInServer server(standin::StandInOptions{.dataDir = MIREL_STANDIN_DATA, .cacheDir = cache.Root()});
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    const std::string base = server.BaseUrl();
    {
        const tm::shared_ptr<tm::CurlManager> manager(new tm::CurlManager());
        kit.network = manager;
        const tm::shared_ptr<tm::DummyMediaPlayer> media =
            tm::make_shared<tm::DummyMediaPlayer>(kit.app.permanent.get(), "dummy");
        kit.media = media;
        kit.app.folder.Write("WebViewMenu.xml", "<Scene><Menu/></Scene>");
        kit.app.keepShown = true;
        Create();
        kit.Serve("channels", "42", "http://tv/42", 1, 1, (base + "/ads/inline{?placement}").c_str());
        kit.Call("AdDataSource:Start");
        const tm::shared_ptr<zemo::AdMenu> menu = ads->GetAdMenu();
        kit.app.topMenu = menu;  // on top, as in the stack
        ASSERT_TRUE(menu);
        // Gives the address the player was told to play, or an empty text while it has no source,
        // so the pump below can wait for it.
        const auto playing = [&media] { return media->GetSource() ? Str(media->GetSource()->url.Des()) : std::string(); };
        // The network is real and the timers are virtual, so the pump has to drive both until the
        // ad's address reaches the player.
        ASSERT_TRUE(PumpUntil(*manager, [&] { return !playing().empty(); }, time.timers.get()));
        EXPECT_EQ(playing(), base + "/media/ad.mp4?transcoded=1");
        // The player has its source but has not reported the start yet, so there is no overlay to
        // offer.
        EXPECT_FALSE(menu->GetItem("AdProvider"));

        // The dummy reports the start; the overlay appears under "AdProvider".
        for (int step = 0; step < 3 && !menu->GetItem("AdProvider"); ++step) {
            // Time moves before the events are processed so that the dummy has something to
            // report. The loop stops as soon as the overlay is there, after three steps at most.
            time.Advance(2000);
            media->ProcessEvents();
        }
        const tm::shared_ptr<tm::SceneDataProvider> overlay = menu->GetItem("AdProvider");
        ASSERT_TRUE(overlay);
        EXPECT_EQ(overlay, menu->GetPlayer()->GetOverlayProvider());
        // The prefix sends the lookup through the menu to the overlay, so the click takes the same
        // path as one from the scene.
        const tm::Functor click = menu->GetFunctor("AdProvider:OnClick");
        ASSERT_TRUE(click);
        click();
        const tm::shared_ptr<zemo::WebViewMenu> page = ShownWebView(kit.app);
        ASSERT_TRUE(page);
        EXPECT_EQ(Str(page->GetUrl()), base + "/ads/html");
        page->OnDeactivate();
        EXPECT_EQ(finished, 1);
        EXPECT_EQ(kit.app.closedTop, 1);
        EXPECT_FALSE(menu->GetItem("AdProvider"));
        // Tracking requests may still be under way. They are finished before the plug-in is
        // destroyed and while the server is still there to answer.
        ASSERT_TRUE(PumpUntilIdle(*manager, time.timers.get()));
        kit.Destroy();
    }
}

// Counts the playing reports the media player gives it.
class PlayingReports final : public tm::IMediaPlayerListener {
public:
    // Counts BufferingFinished and ignores the other kinds of report, so one play that starts
    // normally adds one.
    void OnPlayerInfo(InfoType info, int32_t) override { count += info == BufferingFinished ? 1 : 0; }
    int count = 0;
};

// The ad menu over a film screen in the application's own menu stack, its ad
// playing on the application's player: however the menu leaves the stack, the
// break stops there (the player stops at once and no tracking follows), the
// creator hears of it once, on the next queue pass, the menu closes nothing
// else, and the next play reaches its own listener.
TEST(AdMenuStackTest, AMenuThatLeavesTheStackStopsItsBreakThere) {
    // The ad lasts 8 seconds and has five tracking events. All its impression and tracking
    // addresses share one host, so a break that went on after its menu left would show up as more
    // requests to that host.
    const std::string document =
        "<VAST version=\"3.0\"><Ad id=\"1\"><InLine><Impression>http://t.test/impression</Impression><Creatives>"
        "<Creative><Linear><Duration>00:00:08</Duration><TrackingEvents>"
        "<Tracking event=\"start\">http://t.test/start</Tracking>"
        "<Tracking event=\"firstQuartile\">http://t.test/firstQuartile</Tracking>"
        "<Tracking event=\"midpoint\">http://t.test/midpoint</Tracking>"
        "<Tracking event=\"thirdQuartile\">http://t.test/thirdQuartile</Tracking>"
        "<Tracking event=\"complete\">http://t.test/complete</Tracking></TrackingEvents><MediaFiles>"
        "<MediaFile type=\"video/mp4\">http://media.test/ad.mp4</MediaFile></MediaFiles></Linear></Creative>"
        "</Creatives></InLine></Ad></VAST>";
    // One way for the ad menu to leave the stack. `leave` is a plain function pointer, so the
    // lambdas in the table must not capture anything and get the application as an argument.
    struct Road {
        const char* name;
        void (*leave)(zemo::ZEMO& app);
        const char* top;  // the top menu once the queue has run
    };
    // Closing and reloading both leave the film on top, so a reload must not bring the ad menu
    // back. With all menus closed the expected name is empty, as `top` returns for a stack without
    // menus.
    const Road roads[] = {
        {"closed", [](zemo::ZEMO& app) { app.CloseTop(); }, "Film.xml"},
        {"a new base menu", [](zemo::ZEMO& app) { app.RunMenu(tm::make_shared<tm::Menu>("Home.xml"), nullptr); },
         "Home.xml"},
        {"all closed", [](zemo::ZEMO& app) { app.CloseAll(); }, ""},
        {"reloaded", [](zemo::ZEMO& app) { app.GetMenuStack()->Reload(); }, "Film.xml"},
    };
    for (const Road& road : roads) {
        zemo_kit::AppKit kit;
        for (const char* scene : {"Film.xml", "Home.xml", "AdMenu.xml"})
            kit.skin.folder.Write(scene, "<Scene><Menu/></Scene>");
        const tm::shared_ptr<zemo::ZEMO> app = kit.MakeAndInit();
        const tm::shared_ptr<tm::IMediaPlayer> media = app->GetMediaPlayer();
        ASSERT_TRUE(media) << road.name;
        const auto pump = [&](int seconds) {
            // Two steps of 500 make one second, so pump(5) takes 10 steps. Each step moves the
            // time, lets the player report and then runs the main queue, where posted callbacks
            // are delivered.
            for (int step = 0; step < seconds * 2; ++step) {
                kit.time.Advance(500);
                media->ProcessEvents();
                VirtualTime::RunMainQueue();
            }
        };
        const auto tracked = [&kit] {
            // The ad request and the film use other hosts, so the prefix leaves the impression and
            // the tracking events.
            return std::count_if(kit.network->sent.begin(), kit.network->sent.end(),
                                 [](const auto& sent) { return sent.url.rfind("http://t.test/", 0) == 0; });
        };
        const auto top = [&app] {
            const tm::shared_ptr<tm::Menu> menu = app->GetTopMenu();
            return menu ? Str(menu->GetSource()) : std::string();
        };

        app->RunMenu(tm::make_shared<tm::Menu>("Film.xml"), nullptr);
        int finished = 0;
        zemo::AdMenuSetup setup;
        setup.resourceId = "m1";
        setup.adUrlTemplate = "http://ads.test/film{?placement}";
        setup.preRollCount = 1;
        // The callback writes to a local variable of this pass, which is why the menus are closed
        // and the queue is cleared before the pass ends.
        setup.onFinished = tm::MakeStaticFunctor([&finished] { ++finished; });
        const tm::shared_ptr<zemo::AdMenu> menu(new zemo::AdMenu(app.get()));
        // Init puts the menu on the application's stack by itself, over the film screen, as the
        // next check shows.
        menu->Init(setup);
        ASSERT_EQ(top(), "AdMenu.xml") << road.name;
        // The application may have other requests waiting, so the ad's is looked up by its
        // address. The resource id "m1" has become the value of "placement".
        const auto ad = std::find_if(kit.network->pending.begin(), kit.network->pending.end(), [](const auto& request) {
            return RecordingNetworkManager::Text(request->GetUrl()) == "http://ads.test/film?placement=m1";
        });
        ASSERT_NE(ad, kit.network->pending.end()) << road.name;
        kit.network->Answer(*ad, 200, document);
        pump(5);
        ASSERT_TRUE(menu->GetItem("AdProvider")) << road.name;  // the ad plays
        EXPECT_EQ(tracked(), 2) << road.name;                   // impression, start

        // The checks that follow run before any queue pass, so they see what leaving the stack
        // does by itself.
        road.leave(*app);
        EXPECT_FALSE(media->IsPlaying()) << road.name;
        EXPECT_FALSE(menu->GetPlayer()) << road.name;
        // The player has stopped already, but the creator's callback still waits in the queue. It
        // arrives during the pump below, where the count becomes 1.
        EXPECT_EQ(finished, 0) << road.name;

        // The next play, past the ad's length.
        PlayingReports reports;
        // The listener is a local object registered through a weak pointer. It is removed again
        // below, before it goes out of scope.
        media->AddListener(tm::weak_ptr<tm::IMediaPlayerListener>(&reports));
        media->SetSource(tm::MediaPlayerDataProvider::Create("http://tv.test/101", "", 1));
        media->Start(0);
        // 20 seconds is well past the ad's 8, so a break that was still running would have sent
        // its remaining tracking events by then.
        pump(20);
        // One report means that the new play reached this listener and was not cut short or
        // started again by the old ad menu.
        EXPECT_EQ(reports.count, 1) << road.name;
        EXPECT_EQ(tracked(), 2) << road.name;
        EXPECT_EQ(finished, 1) << road.name;
        EXPECT_EQ(top(), road.top) << road.name;
        media->RemoveListener(tm::weak_ptr<tm::IMediaPlayerListener>(&reports));
        media->Stop();
        app->CloseAll();
        // Drops the work still queued after closing, since it could refer to this pass's
        // application and local variables.
        tm::DispatchQueue::GetCurrent()->Clear();
    }
}

}  // namespace
}  // namespace mirel
