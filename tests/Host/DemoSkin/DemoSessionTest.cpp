// The demo skin's session over starts of the application against the stand-in
// back end, started in-process: a viewer signed in when the client last ran
// starts signed in on the main menu, a session the back end refused sends the
// viewer to sign in with the notice saying so and is not tried again at the
// next start, and one started during an outage signs in by itself once the
// service answers; a sign-in whose channel list drips says from its first
// unanswered try that it asks again, and signs in on the resend; a due
// reminder's notice, which takes Enter and Back alone, over the channel list
// and over the player; the list guide's focus and hint through Up, 500
// answers, an outage and its own retry; the channel player's Up and Down,
// which ask only for the channel a run of presses ends on, and its sound only
// (F6), which says it is loading at every load until the sound plays.

#include "Core/Time.h"
#include "Engine/Input/Keys.h"
#include "Engine/Lists/GuiListCtrl.h"
#include "Engine/Menus/Menu.h"
#include "Engine/Menus/MenuInfo.h"
#include "Graphics/RichText.h"
#include "ORB_ZEMO/Controls/NotificationPane.h"
#include "ORB_ZEMO/Player/PlayerDataSource.h"
#include "ORB_ZEMO/Plugins/ReminderPlugin.h"
#include "ORB_ZEMO/TVGuide/TVGuideMenu.h"
#include "ORB_ZEMO/TVGuide/ZEMOTVGuideCtrl.h"
#include "ORB_ZEMO/ZEMO.h"
#include "Periphery/NetworkManager.h"
#include "Protocols/Halden/HaldenService.h"
#include "Protocols/Model/Channel.h"
#include "SceneGraph/ElementSearch.h"
#include "SceneGraph/Frame.h"
#include "StandIn/StandInServer.h"
#include "TestSupport/LocalClock.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/LogFolderEnvironment.h"
#include "TestSupport/NamedElements.h"
#include "TestSupport/NetworkPump.h"
#include "TestSupport/RequestOutcome.h"
#include "TestSupport/StandInBackEnd.h"
#include "TestSupport/ZEMOAppKit.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <string>

namespace mirel {
namespace {

namespace fs = std::filesystem;
using tm::shared_ptr;
using tm::TDesC8;

const ::testing::Environment* const g_LogFolder = ::testing::AddGlobalTestEnvironment(new LogFolderEnvironment);

const fs::path kRoot = MIREL_DEMO_SKIN;

// The text of the named rich text in the menu's scene, "<none>" without one.
std::string TextOf(const shared_ptr<tm::Menu>& menu, const char* name) {
    const auto* text = dynamic_cast<const tm::RichText*>(
        tm::FindElementByName(shared_ptr<tm::BaseSGElement>(menu->GetMenuInfo()), name).get());
    return text ? zemo_kit::Text(tm::CStringA::FromWide(text->m_Text.Des())) : "<none>";
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The demo skin's seeds and folders, one settings folder over every start,
// the back-end settings pointed at the stand-in with its demo account, and a
// real HTTP manager.
class DemoSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(StartStandIn(server, cache));
        kit.skin.files->AddFilter(tm::CreateWin32Filter(TDesC8((kRoot / "Demo" / "1280x720").c_str())), 0,
                                  TDesC8("resolution"));
        kit.resolution.LogicalSize = {1920, 1080};
        kit.context.NetworkManager = manager;
        kit.settings.Write("HaldenSettings.xml", "<Settings ConnectionServer=\"" + server->BaseUrl() +
                                                     "\" ClientId=\"" + server->ClientId(false) + "\" ClientSecret=\"" +
                                                     server->ClientSecret(false) + "\" Username=\"" +
                                                     server->Username() + "\" Pwd=\"" + server->Password() + "\"/>");
    }

    shared_ptr<zemo::ZEMO> Start() {
        shared_ptr<zemo::ZEMO> app = kit.MakeAndInit();
        worker = tm::weak_ptr<tm::Worker>(tm::FindService<tm::Worker>(app.get()));
        return app;
    }
    // Main-loop turns until the condition holds; false after 20 s.
    bool Pump(const std::function<bool()>& done) { return PumpUntil(*manager, done, kit.time.timers.get()); }
    static std::string Top(const shared_ptr<zemo::ZEMO>& app) {
        const shared_ptr<tm::Menu> top = app->GetTopMenu();
        return top ? zemo_kit::Text(top->GetSource()) : "<none>";
    }
    bool PumpUntilTop(const shared_ptr<zemo::ZEMO>& app, const std::string& menu) {
        return Pump([&] { return Top(app) == menu; });
    }
    // Main-loop turns with the clock moving on 20 ms a step (the requests'
    // resends and the screens' own retries wait on it) while no transfer and
    // no job of the application's worker is under way; false after `seconds`
    // of that clock.
    bool RunUntil(const std::function<bool()>& done, double seconds = 60) {
        return RunClockUntil(*manager, kit.time, done, uint32_t(seconds * 1000), 20, worker.get());
    }
    // Whether the client has nothing under way (see RunUntil).
    bool Settled() { return IsSettled(*manager, worker.get()); }
    size_t Asked(const std::string& path) const {
        size_t count = 0;
        for (const standin::LoggedRequest& request : server->Requests()) count += request.path == path;
        return count;
    }
    // Enter as the host gives it: down, press, up.
    static void Enter(const shared_ptr<zemo::ZEMO>& app) { Stroke(app, tm::KeyEnter); }
    static void Stroke(const shared_ptr<zemo::ZEMO>& app, tm::EKeyCode key) {
        app->OnRepeaterKeyDown(key);
        app->OnRepeaterKeyPress(key);
        app->OnRepeaterKeyUp(key);
    }
    // A key once the screen on top has been drawn (two turns of the main loop:
    // keys that come before, after a menu closed, are not the new screen's).
    static void Press(const shared_ptr<zemo::ZEMO>& app, tm::EKeyCode key) {
        app->Tick();
        app->Tick();
        Stroke(app, key);
    }
    size_t Grants() const { return Asked("oauth/token"); }
    static int32_t SessionStored(const shared_ptr<zemo::ZEMO>& app) {
        int32_t stored = -1;
        return app->FindInt("IsSessionStored", stored) ? stored : -1;
    }
    // The text of the message the notification pane shows, "<none>" without one.
    static std::string Notice(const shared_ptr<zemo::ZEMO>& app) {
        const auto* message = dynamic_cast<const zemo::MessageProvider*>(app->GetNotificationPane()->GetProvider().get());
        return message ? zemo_kit::Text(message->m_Text) : "<none>";
    }
    // Signs in from the sign-in screen with Enter; the main menu opens.
    ::testing::AssertionResult SignIn(const shared_ptr<zemo::ZEMO>& app) {
        if (Top(app) != "Login.xml") return ::testing::AssertionFailure() << "on " << Top(app);
        Enter(app);
        if (!PumpUntilTop(app, "Main.xml")) return ::testing::AssertionFailure() << "no main menu: " << Top(app);
        return ::testing::AssertionSuccess();
    }

    ScratchFolder cache;
    std::unique_ptr<standin::StandInServer> server;
    zemo_kit::AppKit kit{ReadFile(kRoot / "SettingsRO.xml"), ReadFile(kRoot / "Settings.xml")};
    shared_ptr<tm::CurlManager> manager{new tm::CurlManager()};
    tm::weak_ptr<tm::Worker> worker;  // the started application's
};

TEST_F(DemoSessionTest, AStoredSessionStartsSignedInAndARefusedOneIsNotTriedAgain) {
    {
        // The first start: no session yet, the sign-in screen waits for Enter.
        shared_ptr<zemo::ZEMO> app = Start();
        ASSERT_TRUE(PumpUntilIdle(*manager, kit.time.timers.get()));
        EXPECT_EQ(Top(app), "Login.xml");
        EXPECT_EQ(Grants(), 0u);
        EXPECT_EQ(SessionStored(app), 0);
        ASSERT_TRUE(SignIn(app));
        EXPECT_EQ(SessionStored(app), 1);
    }
    {
        // The next start signs in by itself and opens the main menu.
        shared_ptr<zemo::ZEMO> app = Start();
        ASSERT_TRUE(PumpUntilTop(app, "Main.xml")) << Top(app);

        // The back end refuses the session: the sign-in screen, saying why.
        server->ExpireTokens();
        server->RefuseRefreshGrant(100);
        server->RefusePassword(100);
        LogCapture log;
        RequestOutcome channels;
        const auto handle = app->GetTVService()->RequestChannels("relevance", 0, channels.Success(), channels.Failure());
        ASSERT_TRUE(PumpUntilTop(app, "Login.xml")) << Top(app);
        EXPECT_TRUE(log.ContainsText("W: HaldenService::OnAuthFail: the back end refused the session, sign-in asked"))
            << log.Text();
        EXPECT_EQ(Notice(app), "Please sign in again");
        EXPECT_EQ(SessionStored(app), 0);
        ASSERT_TRUE(Pump([&] { return channels.Calls() > 0; }));
        EXPECT_EQ(Top(app), "Login.xml");
    }
    // A start after the refusal waits on the sign-in screen and sends no grant.
    server->ClearFaults();
    const size_t grants = Grants();
    shared_ptr<zemo::ZEMO> app = Start();
    ASSERT_TRUE(PumpUntilIdle(*manager, kit.time.timers.get()));
    EXPECT_EQ(Top(app), "Login.xml");
    EXPECT_EQ(Grants(), grants);
    ASSERT_TRUE(SignIn(app));
}

// The sign-in screen's line on its button: the refusal while one shows, else the status.
std::string SignInLine(const shared_ptr<zemo::ZEMO>& app) {
    const shared_ptr<tm::Menu> top = app->GetTopMenu();
    if (!top) return "<none>";
    const shared_ptr<tm::BaseSGElement> refusal =
        tm::FindElementByName(shared_ptr<tm::BaseSGElement>(top->GetMenuInfo()), "Refusal");
    return TextOf(top, refusal && refusal->m_Enabled > 0.0f ? "Refusal" : "Status");
}

// A stored session whose start finds the service out of reach (refused
// connections, then 503 answers) says so from the first refused try, while
// its request sends it again, and asks again by itself 10 s after each
// failure, the line saying so all along (not "Signing in…"), until the
// service answers: then it signs in and the main menu opens. Enter meanwhile
// signs in at once, and the screen made again (F5) goes on asking. Once the
// back end itself refuses the sign-in, the screen waits for the viewer's Enter.
TEST_F(DemoSessionTest, AStoredSessionStartedInAnOutageSignsInOnceTheServiceAnswers) {
    {
        shared_ptr<zemo::ZEMO> app = Start();
        ASSERT_TRUE(PumpUntilIdle(*manager, kit.time.timers.get()));
        ASSERT_TRUE(SignIn(app));
    }
    const std::string asking = "No connection · asking again…";
    const std::string askingLine = "I: sign-in refused: no connection, asking again in 10 s";
    enum class Ending { Answered, Enter, Reloaded, Refused };
    for (const Ending ending : {Ending::Answered, Ending::Enter, Ending::Reloaded, Ending::Refused}) {
        SCOPED_TRACE(int(ending));
        server->RefuseConnections(true);
        shared_ptr<zemo::ZEMO> app = Start();
        LogCapture log;
        ASSERT_TRUE(RunUntil([&] { return SignInLine(app) == asking; })) << SignInLine(app) << log.Text();
        EXPECT_EQ(log.Count(askingLine), 0u) << log.Text();  // the chain has not failed yet
        ASSERT_TRUE(RunUntil([&] { return log.Count(askingLine) == 1; })) << log.Text();
        EXPECT_EQ(SignInLine(app), asking);
        EXPECT_EQ(log.Count("I: sign-in: no answer, asking again"), 1u) << log.Text();
        server->RefuseConnections(false);

        switch (ending) {
        case Ending::Answered: {
            // Nothing is sent for 10 s; then the sign-in is asked again (503
            // answers now), the line saying so all along; then the service answers.
            const size_t tries = Asked("v1/networks.json");
            server->FailNext("v1/networks.json", 503, "", 100);
            RunUntil([] { return false; }, 9);
            EXPECT_EQ(Asked("v1/networks.json"), tries);
            bool signingIn = false;
            ASSERT_TRUE(RunUntil([&] {
                signingIn = signingIn || SignInLine(app) != asking;
                return log.Count(askingLine) >= 2;
            })) << log.Text();
            EXPECT_GT(Asked("v1/networks.json"), tries);
            EXPECT_FALSE(signingIn);
            EXPECT_EQ(Top(app), "Login.xml");
            server->ClearFaults();
            ASSERT_TRUE(RunUntil([&] { return Top(app) == "Main.xml"; }, 30)) << SignInLine(app) << log.Text();
            break;
        }
        case Ending::Enter:
            // The next try is 10 s away: Enter does not wait for it (the clock stands still).
            Enter(app);
            ASSERT_TRUE(PumpUntilTop(app, "Main.xml")) << SignInLine(app) << log.Text();
            break;
        case Ending::Reloaded:
            // The failed network check took the stored tokens: the screen made
            // again knows from the application that it was asking.
            app->Reload();
            ASSERT_TRUE(RunUntil([&] { return Top(app) == "Main.xml"; }, 30)) << SignInLine(app) << log.Text();
            break;
        case Ending::Refused: {
            // The stored tokens went with the failed network check: the retry
            // grants with the stored password, which the back end refuses.
            server->RefusePassword(1);
            ASSERT_TRUE(RunUntil([&] { return SignInLine(app) == "Wrong password"; }, 30)) << SignInLine(app);
            const size_t grants = Grants();
            RunUntil([] { return false; }, 30);
            EXPECT_EQ(Grants(), grants);
            EXPECT_EQ(Top(app), "Login.xml");
            Enter(app);
            ASSERT_TRUE(RunUntil([&] { return Top(app) == "Main.xml"; }, 30)) << SignInLine(app);
            break;
        }
        }
    }
}

// The channel list drips at sign-in: the try that the low-speed rule ends
// (shortened here from 20 s to 1 s through the service's request options) is
// the first the sign-in screen says it had no answer for, and that it asks
// again, as in an outage (once, though the line stays); the request's resend
// is answered and the main menu opens.
TEST_F(DemoSessionTest, ADrippingChannelListAtSignInSaysItAsksAgainThenSignsIn) {
    shared_ptr<zemo::ZEMO> app = Start();
    ASSERT_TRUE(PumpUntilIdle(*manager, kit.time.timers.get()));
    ASSERT_EQ(Top(app), "Login.xml");
    const tm::shared_ptr<tm::NetworkOptions>& get = app->GetTVService()->GetOptionsForGet();
    get->Set(tm::OptLowSpeedLimit, 64L);
    get->Set(tm::OptLowSpeedTime, 1000L);
    server->DripNext("v1/channels.json", 2000);
    LogCapture log;
    Enter(app);
    const std::string asking = "No connection · asking again…";
    ASSERT_TRUE(Pump([&] { return SignInLine(app) == asking; })) << SignInLine(app) << log.Text();
    EXPECT_EQ(Top(app), "Login.xml");
    ASSERT_TRUE(PumpUntilTop(app, "Main.xml")) << SignInLine(app) << log.Text();
    EXPECT_EQ(log.Count("I: sign-in: no answer, asking again"), 1u) << log.Text();
    EXPECT_EQ(Asked("v1/channels.json"), 2u);
}

// The reminder's notice, shown where the top menu includes the pane.
shared_ptr<tm::BaseSGElement> ReminderIn(const shared_ptr<zemo::ZEMO>& app) {
    const shared_ptr<tm::Menu> top = app->GetTopMenu();
    return top ? tm::FindElementByName(shared_ptr<tm::BaseSGElement>(top->GetMenuInfo()), "Reminder") : nullptr;
}

// A reminder that comes due shows over whatever screen is on top, the player
// included; Enter removes it and does nothing else: the channel list under it
// opens no player. Over the player, Enter and Back remove it and reach the
// player neither: its bars, stepped aside, stay so.
TEST_F(DemoSessionTest, ADueReminderShowsOverTheListAndThePlayerAndTakesEnterAlone) {
    shared_ptr<zemo::ZEMO> app = Start();
    ASSERT_TRUE(SignIn(app));
    const tm::Functor channels = app->FindFunctor("PushMenu:Channels.xml");
    ASSERT_TRUE(channels);
    channels();
    ASSERT_TRUE(Pump([&] { return Top(app) == "Channels.xml" && app->GetTopMenu()->GetFocused(); }));
    // A programme half a minute away: due now, shown at the next check.
    const auto remind = [&] {
        const std::string start = std::to_string(tm::UnixTimeNow() + 30);
        const tm::Functor add = app->FindFunctor(TDesC8(("AddReminder:p1:" + start + ":0:Evening news:One").c_str()));
        ASSERT_TRUE(add);
        add();
        kit.time.Advance(3000);
    };
    remind();
    ASSERT_TRUE(ReminderIn(app));
    Enter(app);
    EXPECT_FALSE(ReminderIn(app));
    EXPECT_FALSE(app->GetNotificationPane()->GetProvider());
    EXPECT_EQ(Top(app), "Channels.xml");

    Enter(app);
    ASSERT_EQ(Top(app), "Player.xml");
    const shared_ptr<tm::BaseSGElement> bars =
        tm::FindElementByName(shared_ptr<tm::BaseSGElement>(app->GetTopMenu()->GetMenuInfo()), "Bars");
    ASSERT_TRUE(bars);
    for (const tm::EKeyCode key : {tm::KeyEnter, tm::KeyBack}) {
        SCOPED_TRACE(key);
        remind();
        EXPECT_TRUE(ReminderIn(app));
        bars->m_Enabled = 0.0f;  // stepped aside, as once the picture plays
        app->OnRepeaterKeyDown(key);
        app->OnRepeaterKeyPress(key);
        app->OnRepeaterKeyUp(key);
        EXPECT_FALSE(ReminderIn(app));
        EXPECT_EQ(Top(app), "Player.xml");
        EXPECT_EQ(bars->m_Enabled, 0.0f);
    }
}

// Info in the grid guide on a programme still to come sets its reminder, and
// Info on a programme that has one takes it back: the tile's mark and the
// hint (what Info does there) follow each time.
TEST_F(DemoSessionTest, InfoInTheGuideSetsAReminderAndTakesItBack) {
    shared_ptr<zemo::ZEMO> app = Start();
    ASSERT_TRUE(SignIn(app));
    const tm::Functor open =
        app->FindFunctor("PushMenu:HaldenTVGuideMenu:TVGuide.xml::((genre:):(channel_id:101):(start_time:0))");
    ASSERT_TRUE(open);
    open();
    ASSERT_EQ(Top(app), "TVGuide.xml");
    const shared_ptr<tm::Menu> guide = app->GetTopMenu();
    auto* grid = dynamic_cast<zemo::ZEMOTVGuideCtrl*>(
        tm::FindElementByName(shared_ptr<tm::BaseSGElement>(guide->GetMenuInfo()), "TvGuideControl").get());
    ASSERT_TRUE(grid);
    const auto press = [&app](tm::EKeyCode key) {
        app->Tick();
        app->OnRepeaterKeyDown(key);
        app->OnRepeaterKeyPress(key);
        app->OnRepeaterKeyUp(key);
        app->Tick();
    };
    const auto row = [grid] { return grid->GetRow(grid->GetCurrentRowIndex()); };
    // The focused programme's tile, as the grid shows it now.
    const auto focusedTile = [&] { return row() ? row()->TileAt(grid->GetTargetTime()) : nullptr; };
    const auto marked = [&] {
        const shared_ptr<tm::BaseSGElement> mark = tm::FindElementByName(focusedTile(), "ReminderMark");
        return mark && mark->m_Enabled > 0.0f;
    };
    zemo::ReminderPlugin* reminders = nullptr;
    for (const shared_ptr<tm::ITmPlugin>& plugin : app->GetPlugins())
        if (auto* found = dynamic_cast<zemo::ReminderPlugin*>(plugin.get())) reminders = found;
    ASSERT_TRUE(reminders);
    ASSERT_TRUE(RunUntil([&] {
        app->Tick();
        return row() && row()->GetShownTiles().size() >= 2;
    }));
    // A programme a few minutes away at least: its reminder is not due meanwhile.
    // (What the row shows depends on the hour: a long programme may fill it.)
    for (int step = 0; step < 3 && grid->GetTargetTime() - tm::UtcTime() < 300; ++step) {
        press(tm::KeyRight);
        ASSERT_TRUE(RunUntil([&] {
            app->Tick();
            return focusedTile() != nullptr;
        }));
    }
    ASSERT_GE(grid->GetTargetTime() - tm::UtcTime(), 300);
    EXPECT_EQ(TextOf(guide, "Hint"), "Info (\\): remind · F4: list guide · Back: close");

    const struct {
        size_t held;
        const char* hint;
    } rows[] = {{1, "Info (\\): remove reminder · F4: list guide · Back: close"},
                {0, "Info (\\): remind · F4: list guide · Back: close"},
                {1, "Info (\\): remove reminder · F4: list guide · Back: close"}};
    for (const auto& step : rows) {
        press(tm::KeyInfo);
        EXPECT_EQ(reminders->GetReminders().size(), step.held);
        EXPECT_EQ(marked(), step.held == 1);
        EXPECT_EQ(TextOf(guide, "Hint"), step.hint);
    }
    // Away and back: the hint is the programme's own.
    press(tm::KeyLeft);
    EXPECT_NE(TextOf(guide, "Hint"), rows[0].hint);
    press(tm::KeyRight);
    EXPECT_TRUE(marked());
    EXPECT_EQ(TextOf(guide, "Hint"), rows[0].hint);
}

// A reminder's notice over the grid guide takes the pointer as it takes the
// keys: a double click on a programme under it (the top row, right of the
// notice's Remove button) neither moves the guide's focus nor opens the
// player, and the notice stays over the guide. Once Enter removed the
// reminder, the same double click plays the programme's channel.
TEST_F(DemoSessionTest, AReminderOverTheGuideTakesThePointer) {
    shared_ptr<zemo::ZEMO> app = Start();
    ASSERT_TRUE(SignIn(app));
    app->FindFunctor("$Background:SetPlayerEngine:dummy")();
    app->FindFunctor("PushMenu:HaldenTVGuideMenu:TVGuide.xml::((genre:):(channel_id:101):(start_time:0))")();
    ASSERT_EQ(Top(app), "TVGuide.xml");
    const shared_ptr<tm::Menu> guide = app->GetTopMenu();
    auto* grid = dynamic_cast<zemo::ZEMOTVGuideCtrl*>(
        tm::FindElementByName(shared_ptr<tm::BaseSGElement>(guide->GetMenuInfo()), "TvGuideControl").get());
    ASSERT_TRUE(grid);
    // The programmes of the nine rows on screen, drawn where the pointer finds them.
    ASSERT_TRUE(RunUntil([&] {
        app->Tick();
        int32_t shown = 0;
        for (int32_t channel = 0; channel < 12; ++channel)
            shown += grid->GetRow(channel) && !grid->GetRow(channel)->GetShownTiles().empty();
        return shown >= 9;
    }));
    app->UpdateViewport(1920, 1080, 1920, 1080);
    const std::string start = std::to_string(tm::UnixTimeNow() + 30);
    app->FindFunctor(TDesC8(("AddReminder:p1:" + start + ":0:Evening news:One").c_str()))();
    kit.time.Advance(3000);
    ASSERT_TRUE(ReminderIn(app));
    app->Tick();
    const int32_t row = grid->GetCurrentRowIndex();
    const auto doubleClick = [&app] {
        for (int click = 0; click < 2; ++click) {
            app->OnMouseDown({1600.0f, 280.0f}, 1);
            app->OnMouseUp({1600.0f, 280.0f}, 1);
            app->Tick();
        }
    };
    doubleClick();
    RunUntil([] { return false; }, 1);
    ASSERT_EQ(Top(app), "TVGuide.xml");
    EXPECT_EQ(grid->GetCurrentRowIndex(), row);
    EXPECT_TRUE(ReminderIn(app));

    Press(app, tm::KeyEnter);
    ASSERT_FALSE(ReminderIn(app));
    doubleClick();
    EXPECT_TRUE(PumpUntilTop(app, "Player.xml"));
}

// The channel list's foot says what the keys do where the focus is: on a row,
// Enter watches and Right reaches the favourite switch; on the switch, Enter
// adds or removes the favourite and Left goes back to the row.
TEST_F(DemoSessionTest, TheChannelListsHintFollowsTheFocusToTheFavouriteSwitch) {
    shared_ptr<zemo::ZEMO> app = Start();
    ASSERT_TRUE(SignIn(app));
    const tm::Functor channels = app->FindFunctor("PushMenu:Channels.xml");
    ASSERT_TRUE(channels);
    channels();
    ASSERT_TRUE(Pump([&] { return Top(app) == "Channels.xml" && app->GetTopMenu()->GetFocused(); }));
    const auto hint = [&app] { return TextOf(app->GetTopMenu(), "Hint"); };
    const auto press = [&app](tm::EKeyCode key) {
        app->OnRepeaterKeyDown(key);
        app->OnRepeaterKeyPress(key);
        app->OnRepeaterKeyUp(key);
    };
    const std::string row = "Enter: watch · Right: favourite · Back: return";
    EXPECT_EQ(hint(), row);
    press(tm::KeyRight);
    EXPECT_EQ(hint(), "Enter: favourite on or off · Left: channel");
    press(tm::KeyLeft);
    EXPECT_EQ(hint(), row);
    EXPECT_EQ(Top(app), "Channels.xml");
}

// The list guide's programme list: whether it shows rows, and which list holds the focus.
struct ListGuide {
    explicit ListGuide(const shared_ptr<zemo::ZEMO>& app)
        : menu(tm::dynamic_pointer_cast<zemo::TVGuideMenu>(app->GetTopMenu())) {}
    bool Listed() const { return menu->GetCastsList()->m_FillStrategy != nullptr; }
    std::string Text(const char* name) const { return TextOf(menu, name); }
    bool Shows(const char* name) const {
        const auto element = tm::FindElementByName(shared_ptr<tm::BaseSGElement>(menu->GetMenuInfo()), name);
        return element && element->m_Enabled > 0.0f;
    }
    std::string Channel() const { return menu->GetChannel() ? zemo_kit::Text(menu->GetChannel()->Id) : "<none>"; }
    bool OnStrip() const { return menu->GetChannelsList()->IsFocusInList(); }
    bool OnProgramme() const { return menu->GetCastsList()->IsFocusInList(); }
    int32_t Tile() const { return menu->GetChannelsList()->m_Selection; }

    shared_ptr<zemo::TVGuideMenu> menu;
};

// The list guide keeps the viewer's channel. Opened while the back end
// answers 500, it shows "Loading…" with a hint that names no key for rows not
// there, then its programme row says from the first unanswered try that it
// failed and asks again, while the request sends it again. Through an outage
// the row stays, and the hint names only the keys that act there: on the
// strip Enter asks again; asking again (by itself, 10 s after the failure)
// it keeps saying so, with its hint, until the answer; it asks for the
// channel on show, keeps its tile selected and the focus on the programme
// row, then on the first programme. Up from the first programme returns to
// the channel's tile, not to the tile nearest above (from the fourth tile,
// the third); there the hint names the keys of the strip, though programmes
// show. On a programme Enter opens its details and Back closes them, the
// guide still open; Back again closes the guide.
TEST_F(DemoSessionTest, TheListGuideKeepsTheViewersChannelThroughItsRetryAndUp) {
    shared_ptr<zemo::ZEMO> app = Start();
    ASSERT_TRUE(SignIn(app));
    // A key on the screen as drawn (the tick lays it out).
    const auto press = [&app](tm::EKeyCode key) {
        app->Tick();
        app->OnRepeaterKeyDown(key);
        app->OnRepeaterKeyPress(key);
        app->OnRepeaterKeyUp(key);
    };
    const auto runUntil = [&](const std::function<bool()>& done) { return RunUntil(done); };
    const auto asked = [&](const std::string& channel) {
        size_t count = 0;
        for (const standin::LoggedRequest& request : server->Requests())
            count += request.path == "v2/epg/program_events.json" && request.Param("channel_id") == channel;
        return count;
    };
    const std::string guideHint = "Down, Up: programme · Enter: details · Back: return";
    const std::string detailsHint = "Down, Up: programme · Enter, Back: close details";
    const std::string stripHint = "Left, Right: channel · Down: programme · Back: return";
    const std::string rowlessStripHint = "Left, Right: channel · Back: return";
    const std::string failedStripHint = "Left, Right: channel · Enter: try again · Back: return";
    const std::string failedHint = "Enter: try again · Up: channels · Back: return";
    const std::string failure = "The programme could not be loaded · asking again…";

    server->FailNext("v2/epg/program_events.json", 500, "", 1000);
    const tm::Functor open = app->FindFunctor("PushMenu:TVGuideMenu:($css:ChannelTiles):102");
    ASSERT_TRUE(open);
    open();
    ListGuide guide(app);
    ASSERT_TRUE(guide.menu) << Top(app);
    EXPECT_EQ(guide.Text("LoadingText"), "Loading…");
    EXPECT_EQ(guide.Text("Hint"), rowlessStripHint);
    LogCapture log;
    const auto asking = [&guide] { return guide.menu->GetCastsList()->m_DataStrategy->IsLoading(); };
    ASSERT_TRUE(runUntil([&] { return guide.Shows("FailedText"); })) << log.Text();
    EXPECT_TRUE(asking());  // the request sends its try again
    EXPECT_EQ(guide.Text("FailedText"), failure);
    EXPECT_EQ(guide.Text("LoadingText"), "<none>");
    EXPECT_TRUE(guide.OnStrip());
    EXPECT_EQ(guide.Text("Hint"), failedStripHint);

    server->ClearFaults();
    server->RefuseConnections(true);
    const auto failed = [&] { return guide.Shows("FailedText") && !asking(); };
    ASSERT_TRUE(runUntil(failed)) << log.Text();
    EXPECT_TRUE(guide.OnStrip());
    EXPECT_EQ(guide.Text("Hint"), failedStripHint);
    // Enter on the strip asks again at once, the failure saying so.
    const size_t refused = asked("102");
    press(tm::KeyEnter);
    EXPECT_TRUE(asking());
    EXPECT_EQ(guide.Text("FailedText"), failure);
    EXPECT_TRUE(guide.OnStrip());
    EXPECT_EQ(guide.Text("Hint"), failedStripHint);
    ASSERT_TRUE(runUntil(failed));
    EXPECT_GT(asked("102"), refused);
    press(tm::KeyDown);
    ASSERT_TRUE(guide.OnProgramme());
    EXPECT_EQ(guide.Text("Hint"), failedHint);

    // Asking again by itself, the row still says it failed, and that it asks.
    ASSERT_TRUE(runUntil(asking));
    EXPECT_EQ(guide.Text("FailedText"), failure);
    EXPECT_EQ(guide.Text("LoadingText"), "<none>");
    EXPECT_TRUE(guide.OnProgramme());
    EXPECT_EQ(guide.Text("Hint"), failedHint);

    // The service answers again: the programmes replace the failure, which stayed till then.
    server->RefuseConnections(false);
    const size_t before = asked("102");
    bool loadingShown = false;
    ASSERT_TRUE(runUntil([&] {
        loadingShown = loadingShown || guide.Text("LoadingText") != "<none>";
        return guide.Listed();
    }));
    EXPECT_FALSE(loadingShown);
    EXPECT_GT(asked("102"), before);
    EXPECT_EQ(guide.Channel(), "102");
    EXPECT_EQ(guide.Tile(), 1);
    EXPECT_TRUE(guide.OnProgramme());
    EXPECT_EQ(guide.menu->GetCastsList()->m_Selection, 0);
    EXPECT_EQ(guide.Text("Hint"), guideHint);

    // Up returns to the tile; two Rights reach the fourth (104), whose
    // programme comes; Down and Up return to it.
    press(tm::KeyUp);
    EXPECT_TRUE(guide.OnStrip());
    EXPECT_EQ(guide.Tile(), 1);
    EXPECT_EQ(guide.Text("Hint"), stripHint);
    press(tm::KeyRight);
    press(tm::KeyRight);
    ASSERT_TRUE(runUntil([&] { return guide.Channel() == "104" && guide.Listed(); }));
    EXPECT_EQ(guide.Text("Hint"), stripHint);
    press(tm::KeyDown);
    ASSERT_TRUE(guide.OnProgramme());
    EXPECT_EQ(guide.Text("Hint"), guideHint);
    press(tm::KeyUp);
    EXPECT_TRUE(guide.OnStrip());
    EXPECT_EQ(guide.Tile(), 3);
    EXPECT_EQ(guide.Channel(), "104");
    EXPECT_EQ(guide.Text("Hint"), stripHint);

    // The details of the programme on air, then Back: the pane closes, the guide stays.
    press(tm::KeyDown);
    press(tm::KeyEnter);
    ASSERT_TRUE(guide.menu->IsCastPaneShown());
    EXPECT_TRUE(guide.Shows("CastPane"));
    EXPECT_EQ(guide.Text("Hint"), detailsHint);
    press(tm::KeyBack);
    EXPECT_FALSE(guide.menu->IsCastPaneShown());
    EXPECT_FALSE(guide.Shows("CastPane"));
    EXPECT_EQ(app->GetTopMenu(), guide.menu);
    EXPECT_EQ(guide.Text("Hint"), guideHint);
    press(tm::KeyBack);
    EXPECT_NE(app->GetTopMenu(), guide.menu);
}

// While the service refuses connections, the grid guide's request for a
// channel's programme asks again, its next try seconds away. The list guide
// opened then (F4) on that channel joins that request: it says at once, not
// after "Loading…" until that try, that the programme could not be loaded and
// that it asks again; so does the grid opened again meanwhile, its rows
// joining their requests. Once the service answers, the programme comes.
TEST_F(DemoSessionTest, GuidesOpenedWhileTheirRequestAsksAgainSayAtOnceThatItFailed) {
    // The list guide asks for the six hours before now too: before six in the
    // morning (the service's days are UTC days) that is yesterday's
    // programme, a request of its own. The client's clock reads noon of
    // today; the stand-in's stays the real one.
    const int64_t now = ::time(nullptr);
    LocalClock clock(now - now % 86400 + 43200);
    shared_ptr<zemo::ZEMO> app = Start();
    ASSERT_TRUE(SignIn(app));
    const auto asked = [&] {
        size_t count = 0;
        for (const standin::LoggedRequest& request : server->Requests())
            count += request.path == "v2/epg/program_events.json" && request.Param("channel_id") == "101";
        return count;
    };
    const auto askingAgain = [&app] {
        int32_t value = 0;
        return app->FindInt("IsAskingAgain", value) && value == 1;
    };
    const auto openGrid = [&] {
        const tm::Functor open =
            app->FindFunctor("PushMenu:HaldenTVGuideMenu:TVGuide.xml::((genre:):(channel_id:101):(start_time:0))");
        ASSERT_TRUE(open);
        open();
        ASSERT_EQ(Top(app), "TVGuide.xml");
    };
    const auto gridFailed = [&app] {
        auto* grid = dynamic_cast<zemo::ZEMOTVGuideCtrl*>(
            tm::FindElementByName(shared_ptr<tm::BaseSGElement>(app->GetTopMenu()->GetMenuInfo()), "TvGuideControl")
                .get());
        if (!grid) return false;
        const std::vector<tm::CStringA> failed = grid->GetFailedChannels();
        return std::find(failed.begin(), failed.end(), tm::CStringA("101")) != failed.end();
    };
    // Until no try for the channel is due at once: the client asks again with
    // nothing under way, and a step of the clock meanwhile sent no try (a
    // resend waits 2 s after the one at once, one more after each later one).
    const auto untilWaiting = [&] {
        size_t tries = 0;
        uint32_t seenAt = 0;  // the tick the client was seen settled with `tries`; 0 for none
        return RunUntil([&] {
            if (!Settled() || !askingAgain()) {
                seenAt = 0;
                return false;
            }
            if (seenAt == 0 || asked() != tries) {
                tries = asked();
                seenAt = kit.time.Now();
                return false;
            }
            return kit.time.Now() != seenAt;
        });
    };
    server->RefuseConnections(true);
    openGrid();
    ASSERT_TRUE(untilWaiting());
    size_t before = asked();

    const tm::Functor list = app->FindFunctor("PushMenu:TVGuideMenu:($css:ChannelTiles):101");
    ASSERT_TRUE(list);
    list();
    ListGuide guide(app);
    ASSERT_TRUE(guide.menu) << Top(app);
    ASSERT_TRUE(RunUntil([&] { return guide.Shows("FailedText"); }, 1));
    EXPECT_EQ(asked(), before);  // not the next try's failure: none came
    EXPECT_EQ(guide.Text("FailedText"), "The programme could not be loaded · asking again…");
    EXPECT_TRUE(askingAgain());

    // The grid, closed and opened again while the request asks on (after its
    // next try: the one after waits 4 s).
    ASSERT_TRUE(RunUntil([&] { return asked() > before; }));
    ASSERT_TRUE(untilWaiting());
    app->GetMenuStack()->CloseAll();
    before = asked();
    openGrid();
    ASSERT_TRUE(RunUntil(gridFailed, 1));
    EXPECT_EQ(asked(), before);

    server->RefuseConnections(false);
    ASSERT_TRUE(RunUntil([&] { return !gridFailed() && !askingAgain(); }, 30));
}

// Up and Down in the channel player switch to the next and the previous
// selectable channel of the list (the channel keys, Page Up and Page Down,
// too): the bars name the new channel at once, and its stream is asked for
// once no other switch came for half a second, so a run of quick presses asks
// only for the channel it ends on. Back returns to the list on that channel.
TEST_F(DemoSessionTest, UpAndDownInThePlayerSwitchChannelsAndAskOnlyForTheLastOne) {
    shared_ptr<zemo::ZEMO> app = Start();
    ASSERT_TRUE(SignIn(app));
    // The player that plays nothing: the stand-in here has no clips.
    app->FindFunctor("$Background:SetPlayerEngine:dummy")();
    const tm::Functor channels = app->FindFunctor("PushMenu:Channels.xml");
    ASSERT_TRUE(channels);
    channels();
    ASSERT_TRUE(Pump([&] { return Top(app) == "Channels.xml" && app->GetTopMenu()->GetFocused(); }));
    const auto press = [&app](tm::EKeyCode key) {
        app->OnRepeaterKeyDown(key);
        app->OnRepeaterKeyPress(key);
        app->OnRepeaterKeyUp(key);
    };
    const auto streams = [this] {
        size_t count = 0;
        for (const standin::LoggedRequest& request : server->Requests())
            count += request.path.ends_with("/stream.json");
        return count;
    };
    const auto named = [&app] {
        return TextOf(app->GetTopMenu(), "ChannelNumber") + " " + TextOf(app->GetTopMenu(), "ChannelName");
    };
    press(tm::KeyEnter);
    ASSERT_EQ(Top(app), "Player.xml");
    ASSERT_TRUE(RunUntil([&] { return Asked("v1/channels/101/stream.json") == 1; }, 5));
    EXPECT_EQ(named(), "1 Mirel One");
    EXPECT_EQ(TextOf(app->GetTopMenu(), "ChannelKeys"), "Up, Down: channel");

    press(tm::KeyUp);
    EXPECT_EQ(named(), "2 Daybreak News");
    RunUntil([] { return false; }, 0.4);
    EXPECT_EQ(Asked("v1/channels/102/stream.json"), 0u);
    ASSERT_TRUE(RunUntil([&] { return Asked("v1/channels/102/stream.json") == 1; }, 5));

    // 29 Downs 100 ms apart over the ten selectable channels (109 is locked, 110
    // for adults only) end one after 102, on 103: its stream alone is asked for.
    const size_t before = streams();
    for (int i = 0; i < 29; ++i) {
        press(tm::KeyDown);
        RunUntil([] { return false; }, 0.1);
    }
    EXPECT_EQ(named(), "3 Pocket Kids");
    ASSERT_TRUE(RunUntil([&] { return Asked("v1/channels/103/stream.json") == 1; }, 5));
    RunUntil([] { return false; }, 1);
    EXPECT_EQ(streams(), before + 1);

    press(tm::KeyChannelDown);
    EXPECT_EQ(named(), "2 Daybreak News");
    press(tm::KeyChannelUp);
    press(tm::KeyChannelUp);
    EXPECT_EQ(named(), "4 Field & Track");
    ASSERT_TRUE(RunUntil([&] { return Asked("v1/channels/104/stream.json") == 1; }, 5));

    press(tm::KeyBack);
    ASSERT_TRUE(Pump([&] { return Top(app) == "Channels.xml" && app->GetTopMenu()->GetFocused(); }));
    const auto list = tm::dynamic_pointer_cast<tm::ListCtrl>(
        tm::FindElementByName(shared_ptr<tm::BaseSGElement>(app->GetTopMenu()->GetMenuInfo()), "ChannelList"));
    ASSERT_TRUE(list);
    const shared_ptr<tm::SceneDataProvider> selected = list->GetItem("SelectedItem");
    ASSERT_TRUE(selected);
    tm::CStringA id;
    EXPECT_TRUE(selected->FindStringId("Id", id));
    EXPECT_EQ(zemo_kit::Text(id), "104");
}

// The focused control's place on the top menu; (-1, -1) without one.
std::pair<float, float> FocusAt(const shared_ptr<zemo::ZEMO>& app) {
    const shared_ptr<tm::Menu> top = app->GetTopMenu();
    const shared_ptr<tm::Focusable> focused = top ? top->GetFocused() : nullptr;
    if (!focused) return {-1.0f, -1.0f};
    const tm::TVec3<float> center = focused->GetCenter();
    return {center.x, center.y};
}

// The Guide key (F3) opens the guide over every screen the main menu opens,
// Settings, Screens and the film list included, as over the channel list;
// Back returns to that screen with the focus where it was and its hint as it
// was: on the channel list the row the viewer left (the fourth, or 109, locked,
// atop the second page with its foot line), not the current channel's.
TEST_F(DemoSessionTest, TheGuideKeyOpensTheGuideFromEveryScreenAndBackReturnsThere) {
    shared_ptr<zemo::ZEMO> app = Start();
    ASSERT_TRUE(SignIn(app));
    const struct {
        const char* menu;
        tm::EKeyCode move;  // away from the first control
        int moves;
    } screens[] = {{"SettingsMenu.xml", tm::KeyLeft, 1},
                   {"Screens.xml", tm::KeyDown, 1},
                   {"Films.xml", tm::KeyRight, 1},
                   {"Channels.xml", tm::KeyDown, 3},
                   {"Channels.xml", tm::KeyDown, 8}};
    for (const auto& screen : screens) {
        SCOPED_TRACE(screen.menu);
        // Where the focus is, drawn so that the focused control has its place,
        // and the row a list has selected (a page down puts it where the first was).
        const auto focus = [&] {
            app->Tick();
            if (Top(app) != screen.menu) return std::string("<elsewhere>");
            const std::pair<float, float> at = FocusAt(app);
            std::string where = std::to_string(at.first) + "," + std::to_string(at.second);
            const auto list = tm::dynamic_pointer_cast<tm::ListCtrl>(tm::FindElementByName(
                shared_ptr<tm::BaseSGElement>(app->GetTopMenu()->GetMenuInfo()), "ChannelList"));
            tm::CStringA id;
            if (const shared_ptr<tm::SceneDataProvider> row = list ? list->GetItem("SelectedItem") : nullptr;
                row && row->FindStringId("Id", id))
                where += " row " + zemo_kit::Text(id);
            return at.first < 0.0f ? std::string("<none>") : where;
        };
        app->FindFunctor(TDesC8(("PushMenu:" + std::string(screen.menu)).c_str()))();
        ASSERT_TRUE(Pump([&] { return focus().front() != '<'; })) << Top(app);
        const std::string first = focus();
        for (int move = 0; move < screen.moves; ++move) Press(app, screen.move);
        const std::string moved = focus();
        ASSERT_NE(moved, first);
        const std::string hint = TextOf(app->GetTopMenu(), "Hint");
        Press(app, tm::KeyGuide);
        ASSERT_EQ(Top(app), "TVGuide.xml");
        Press(app, tm::KeyBack);
        EXPECT_TRUE(Pump([&] { return focus() == moved; })) << focus() << " not " << moved;
        EXPECT_EQ(TextOf(app->GetTopMenu(), "Hint"), hint);
        Press(app, tm::KeyBack);
        ASSERT_TRUE(PumpUntilTop(app, "Main.xml"));
    }
}

// A paid channel the account does not subscribe to (109: the stand-in's
// account has the basic package alone) shows a lock in the channel list, the
// only one of its page, and the hint says it is not subscribed; Enter on it
// says so at the foot for a while, asks for no stream and leaves the current
// channel as it was. The player opened on it (as the guide's Enter opens it)
// says so too and asks for nothing, Enter and F6 included; Up switches on to
// the next channel that plays.
TEST_F(DemoSessionTest, ALockedChannelShowsItsLockAndEnterOnItPlaysNothing) {
    shared_ptr<zemo::ZEMO> app = Start();
    ASSERT_TRUE(SignIn(app));
    app->FindFunctor("$Background:SetPlayerEngine:dummy")();
    app->FindFunctor("PushMenu:Channels.xml")();
    ASSERT_TRUE(Pump([&] { return Top(app) == "Channels.xml" && app->GetTopMenu()->GetFocused(); }));
    const shared_ptr<tm::Menu> list = app->GetTopMenu();
    const auto shown = [&list](const char* name) {
        const auto element = tm::FindElementByName(shared_ptr<tm::BaseSGElement>(list->GetMenuInfo()), name);
        return element && element->m_Enabled > 0.0f;
    };
    const auto locks = [&list] {
        size_t count = 0;
        for (const shared_ptr<tm::BaseSGElement>& mark :
             AllNamed(shared_ptr<tm::BaseSGElement>(list->GetMenuInfo()), "LockMark"))
            count += mark->m_Enabled > 0.0f;
        return count;
    };
    const auto current = [&app] {
        tm::CStringA id;
        return app->FindStringId("$CurrentChannelId", id) ? zemo_kit::Text(id) : "<none>";
    };
    const std::string before = current();
    LogCapture log;
    app->Tick();
    EXPECT_EQ(locks(), 0u);
    // Favourites first: 101, 104, 102, 103, 105 to 108, then 109 atop the second page.
    for (int row = 0; row < 8; ++row) Press(app, tm::KeyDown);
    app->Tick();
    EXPECT_EQ(locks(), 1u) << TextOf(list, "Hint") << " " << log.Text();
    EXPECT_EQ(TextOf(list, "Hint"), "Not in your subscription · Right: favourite · Back: return");
    Press(app, tm::KeyEnter);
    EXPECT_EQ(Top(app), "Channels.xml");
    EXPECT_TRUE(shown("LockedNotice"));
    EXPECT_EQ(TextOf(list, "LockedNotice"), "This channel is not in your subscription");
    RunUntil([] { return false; }, 1);
    EXPECT_EQ(Asked("v1/channels/109/stream.json"), 0u);
    EXPECT_EQ(current(), before);
    RunUntil([] { return false; }, 3.5);
    EXPECT_FALSE(shown("LockedNotice"));
    Press(app, tm::KeyUp);
    EXPECT_EQ(TextOf(list, "Hint"), "Enter: watch · Right: favourite · Back: return");

    app->FindFunctor("$SetCurrentChannel:109")();
    app->FindFunctor("PushMenu:Menu:Player.xml::((back:guide))")();
    ASSERT_EQ(Top(app), "Player.xml");
    const shared_ptr<tm::Menu> player = app->GetTopMenu();
    EXPECT_EQ(TextOf(player, "Status"), "This channel is not in your subscription");
    EXPECT_EQ(TextOf(player, "ForwardInfoText"), "F3: TV guide");
    Press(app, tm::KeyEnter);
    Press(app, tm::KeyYellow);
    RunUntil([] { return false; }, 1);
    EXPECT_EQ(Asked("v1/channels/109/stream.json"), 0u);
    EXPECT_EQ(TextOf(player, "Status"), "This channel is not in your subscription");
    EXPECT_EQ(TextOf(player, "ForwardInfoText"), "F3: TV guide");
    // 110 is for adults only: Up passes it over too.
    Press(app, tm::KeyUp);
    EXPECT_EQ(TextOf(player, "ChannelName"), "Science Hour");
    EXPECT_EQ(TextOf(player, "Status"), "Loading…");
    ASSERT_TRUE(RunUntil([&] { return Asked("v1/channels/111/stream.json") == 1; }, 5));
    EXPECT_EQ(Asked("v1/channels/109/stream.json"), 0u);
}

// Quick Rights that were meant for the film player do not reach the film list
// once the film has ended and closed its player: those that waited while the
// list was drawn, and the rest of the run; the first Right after a pause of
// half a second moves the list's focus.
TEST_F(DemoSessionTest, KeysPressedForAFilmThatEndedDoNotMoveTheFilmList) {
    shared_ptr<zemo::ZEMO> app = Start();
    ASSERT_TRUE(SignIn(app));
    app->FindFunctor("$Background:SetPlayerEngine:dummy")();
    auto* player = tm::FindService<zemo::PlayerDataSource>(app.get());
    ASSERT_TRUE(player);
    app->FindFunctor("PushMenu:Films.xml")();
    const auto films = [&app] {
        return tm::dynamic_pointer_cast<tm::ListCtrl>(
            tm::FindElementByName(shared_ptr<tm::BaseSGElement>(app->GetTopMenu()->GetMenuInfo()), "FilmList"));
    };
    ASSERT_TRUE(Pump([&] { return Top(app) == "Films.xml" && films() && films()->GetItem("SelectedItem"); }));
    ASSERT_EQ(films()->m_Selection, 0);
    Press(app, tm::KeyEnter);
    ASSERT_EQ(Top(app), "FilmPlayer.xml");
    Press(app, tm::KeyRight);
    kit.time.Advance(200);
    LogCapture log;
    player->OnPlayerCompletion();
    ASSERT_EQ(Top(app), "Films.xml");
    Stroke(app, tm::KeyRight);  // waiting while the list was drawn
    // The list made again asks for its films; the clock stands meanwhile.
    ASSERT_TRUE(Pump([&] { return films() && films()->GetItem("SelectedItem"); }));
    app->Tick();
    app->Tick();
    for (int press = 0; press < 3; ++press) {
        kit.time.Advance(300);
        Stroke(app, tm::KeyRight);
    }
    EXPECT_EQ(films()->m_Selection, 0);
    EXPECT_EQ(log.Count("I: MenuStack: key Right dropped: pressed before the screen under a closed menu showed"), 4u)
        << log.Text();
    kit.time.Advance(600);
    Stroke(app, tm::KeyRight);
    EXPECT_EQ(films()->m_Selection, 1) << log.Text();
}

// F6 while the channel's first stream is on its way chooses the sound alone
// and starts nothing yet: "Loading…" stays, below where the spectrum's bars
// stand, until the stream came and its sound plays, with the bars. So at every
// later load in sound only: Enter after a failure, another channel (Up), and
// F6 pressed before the picture came. The media player's sound-only playback
// starts at once and buffers until its sound plays (the dummy plays it with
// its buffering's end, 2 s after its start): it is told so as the library's
// player tells it.
TEST_F(DemoSessionTest, SoundOnlySaysItIsLoadingUnderTheBarsAtEveryLoad) {
    shared_ptr<zemo::ZEMO> app = Start();
    ASSERT_TRUE(SignIn(app));
    app->FindFunctor("$Background:SetPlayerEngine:dummy")();
    auto* player = tm::FindService<zemo::PlayerDataSource>(app.get());
    ASSERT_TRUE(player);
    app->FindFunctor("$SetCurrentChannel:101")();
    LogCapture log;
    app->FindFunctor("PushMenu:Player.xml")();
    ASSERT_EQ(Top(app), "Player.xml");
    const shared_ptr<tm::Menu> menu = app->GetTopMenu();
    const auto element = [&menu](const char* name) {
        return tm::FindElementByName(shared_ptr<tm::BaseSGElement>(menu->GetMenuInfo()), name);
    };
    const auto shown = [&](const char* name) { return element(name)->m_Enabled > 0.0f; };
    const auto starts = [&log] {
        const std::vector<std::string> lines = log.Lines();
        return size_t(std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find("start playing stream by url") != line.npos;
        }));
    };
    const auto run = [&](const std::function<bool()>& done) {
        return RunUntil([&] {
            app->GetMediaPlayer()->ProcessEvents();
            app->Tick();
            return done();
        });
    };
    // The load that started the `n`th playback, in sound only: "Loading…" under
    // the bars until the sound plays.
    const auto soundLoads = [&](size_t n) {
        SCOPED_TRACE(n);
        ASSERT_TRUE(run([&] { return starts() >= n; })) << log.Text();
        EXPECT_EQ(starts(), n);
        player->OnPlayerInfo(tm::IMediaPlayerListener::BufferingStarted, 0);
        ASSERT_TRUE(run([&] { return player->GetState() == zemo::PlayerDataSource::Playing; }));
        EXPECT_TRUE(shown("SoundCover"));
        EXPECT_TRUE(shown("Status"));
        EXPECT_EQ(TextOf(menu, "Status"), "Loading…");
        ASSERT_TRUE(run([&] { return !shown("Status"); }));
        EXPECT_EQ(player->GetMediaPlayer()->GetSourceType(), 1);
        EXPECT_TRUE(player->GetSpectrum());
        EXPECT_TRUE(shown("SoundCover"));
    };

    Press(app, tm::KeyYellow);
    EXPECT_TRUE(shown("SoundCover"));
    EXPECT_TRUE(shown("Status"));
    EXPECT_EQ(TextOf(menu, "Status"), "Loading…");
    EXPECT_EQ(starts(), 0u);
    // The status line starts below the bars' clipping frame.
    const auto* status = dynamic_cast<const tm::RichText*>(element("Status").get());
    const auto* bars = dynamic_cast<const tm::Frame*>(element("SpectrumClip").get());
    ASSERT_TRUE(status && bars);
    EXPECT_GE(status->m_Rect.min.y, bars->Box.MaxY.Value);
    soundLoads(1);

    // The playback fails; Enter asks for a new stream, played in sound only.
    player->OnPlayerError(tm::IMediaPlayerListener::ErrorStartTimeout, 0);
    EXPECT_EQ(TextOf(menu, "Status"), "The channel cannot be played");
    Press(app, tm::KeyEnter);
    EXPECT_EQ(TextOf(menu, "Status"), "Loading…");
    soundLoads(2);

    // Another channel.
    Press(app, tm::KeyUp);
    EXPECT_EQ(TextOf(menu, "Status"), "Loading…");
    soundLoads(3);

    // F6 for the picture, and F6 again before it came.
    Press(app, tm::KeyYellow);
    ASSERT_TRUE(run([&] { return starts() == 4; }));
    EXPECT_EQ(player->GetState(), zemo::PlayerDataSource::Loading);
    Press(app, tm::KeyYellow);
    EXPECT_EQ(TextOf(menu, "Status"), "Loading…");
    soundLoads(5);
}

}  // namespace
}  // namespace mirel
