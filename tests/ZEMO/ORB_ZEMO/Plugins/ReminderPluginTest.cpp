// The reminder plug-in in the application: reminder texts and their windows,
// the names the skin uses, the due check with its notice in the notification
// pane over a menu that shows it, the feedback hook, the update events and the
// check timer. "Now" is set through the wall clock; the tick moves the timers.

#include "Core/Function.h"
#include "DataProvider/Future.h"
#include "Engine/Input/FocusMap.h"
#include "Engine/Menus/Menu.h"
#include "Engine/Menus/MenuInfo.h"
#include "ORB_ZEMO/Controls/NotificationPane.h"
#include "ORB_ZEMO/Plugins/ReminderPlugin.h"
#include "ORB_ZEMO/ZEMO.h"
#include "SceneGraph/ElementSearch.h"
#include "SceneGraph/Group.h"
#include "TestSupport/LocalClock.h"
#include "TestSupport/LogFolderEnvironment.h"
#include "TestSupport/ScopedLocalizer.h"
#include "ZEMO/ORB_ZEMO/PaneKit.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel::zemo {
namespace {

using pane_kit::Notes;
using pane_kit::PaneApp;
using pane_kit::WallClock;
using tm::shared_ptr;
using tm::TDesC8;
using Reminder = ReminderPlugin::Reminder;

const ::testing::Environment* const g_LogFolder = ::testing::AddGlobalTestEnvironment(new LogFolderEnvironment);

std::string Str(const tm::CStringA& text) { return std::string(text.Ptr(), size_t(text.Length())); }

TEST(ReminderTextTest, PartsAndWindows) {
    const struct {
        const char* text;
        const char* key;
        int64_t time, begin, end;
        const char* first;
        const char* second;
    } rows[] = {
        {"42:1000:0:a:b", "42", 1000, 940, 1060, "a", "b"},
        {"42:1000:5000:a:b:c", "42", 1000, 940, 5000, "a", "b:c"},  // the second header keeps its colons
        {"42:1000:1000:a:b", "42", 1000, 940, 1060, "a", "b"},     // an end not after the time
        {"(x:y):1000:2000:a", "(x:y)", 1000, 940, 2000, "a", ""},  // bracketed key
        {"7:-5:10", "7", 0, 0, 10, "", ""},                       // no time: the window opens at 0
        {"7:abc", "7", 0, 0, 0, "", ""},                          // nor an end: an empty window
        {"", "", 0, 0, 0, "", ""},
    };
    for (const auto& row : rows) {
        const Reminder reminder = Reminder::Parse(row.text);
        EXPECT_EQ(Str(reminder.Key), row.key) << row.text;
        EXPECT_EQ(reminder.Time, row.time) << row.text;
        EXPECT_EQ(reminder.WindowBegin, row.begin) << row.text;
        EXPECT_EQ(reminder.WindowEnd, row.end) << row.text;
        EXPECT_EQ(Str(reminder.FirstHeader), row.first) << row.text;
        EXPECT_EQ(Str(reminder.SecondHeader), row.second) << row.text;
    }
    EXPECT_EQ(Str(Reminder::Parse("42:1000:0:a:b").GetKey().ToText()), "42:1000");
    EXPECT_EQ(Str(ReminderPlugin::ReminderKey::Parse("42:01000").ToText()), "42:1000");
}

TEST(ReminderTextTest, ProviderNames) {
    setenv("TZ", "EET-2", 1);
    tzset();
    // 19:05 UTC on a day in 2023: 21:05 local.
    ReminderDP provider(Reminder::Parse("42:1700161500:0:\xC3\x9C" "ber:Zwei"), 2);
    EXPECT_EQ(provider.GetType(), TDesC8("Reminder"));
    tm::CString text;
    ASSERT_TRUE(provider.GetString("Time", text));
    EXPECT_EQ(text, tm::CString::FromUtf8("21:05"));
    ASSERT_TRUE(provider.GetString("FirstHeader", text));
    EXPECT_EQ(text, tm::CString::FromUtf8("\xC3\x9C" "ber"));
    ASSERT_TRUE(provider.GetString("SecondHeader", text));
    EXPECT_EQ(text, tm::CString::FromUtf8("Zwei"));
    tm::CStringA id;
    ASSERT_TRUE(provider.GetStringId("Id", id));
    EXPECT_EQ(Str(id), "42");
    ASSERT_TRUE(provider.GetStringId("Key", id));
    EXPECT_EQ(Str(id), "42:1700161500");
    int32_t count = 0;
    ASSERT_TRUE(provider.GetInt("Count", count));
    EXPECT_EQ(count, 2);
    EXPECT_FALSE(provider.GetString("Other", text));
    EXPECT_FALSE(provider.GetInt("Other", count));

    // "Date": the programme's day from the wall clock's when the notice asks,
    // in the interface language.
    const struct {
        int64_t now;
        const char16_t* english;
        const char16_t* russian;
    } days[] = {{1700161500 - 3600, u"Today", u"Сегодня"}, {1700161500 - 86400, u"Tomorrow", u"Завтра"}};
    for (const auto& day : days) {
        LocalClock clock(day.now, "EET-2");
        ASSERT_TRUE(provider.GetString("Date", text));
        EXPECT_EQ(text, tm::CString(day.english));
        ScopedLocalizer russian(kRussianDays);
        ASSERT_TRUE(provider.GetString("Date", text));
        EXPECT_EQ(text, tm::CString(day.russian));
    }
}

class ReminderPluginTest : public ::testing::Test {
protected:
    ReminderPluginTest()
        : plugin(*FindPlugin()), pane(*env.app->GetNotificationPane()) {
        env.PushMenu("NoticeMenu.xml");
    }

    ReminderPlugin* FindPlugin() {
        for (const auto& candidate : env.app->GetPlugins())
            if (auto* found = dynamic_cast<ReminderPlugin*>(candidate.get())) return found;
        return nullptr;
    }
    // Through the application's names, as the skin calls them.
    void Call(const std::string& name) {
        tm::Functor functor = env.app->GetFunctor(TDesC8(name.c_str()));
        ASSERT_TRUE(functor) << name;
        functor();
    }
    int32_t IsReminder(const char* keyText) {
        int32_t value = -1;
        EXPECT_TRUE(env.app->GetInt(TDesC8((std::string("IsReminder:") + keyText).c_str()), value));
        return value;
    }
    // The key of the reminder the pane shows, or "".
    std::string Shown() {
        auto* provider = dynamic_cast<ReminderDP*>(pane.GetProvider().get());
        return provider ? Str(provider->GetReminder().GetKey().ToText()) : "";
    }
    // Moves the wall clock and the tick together.
    void Pass(int64_t seconds) {
        clock.Set(WallClock::Now() + seconds);
        env.kit.time.Advance(uint32_t(seconds * 1000));
    }

    WallClock clock{1000};
    PaneApp env;
    ReminderPlugin& plugin;
    NotificationPane& pane;
};

TEST_F(ReminderPluginTest, TheApplicationHoldsItUnderItsName) {
    EXPECT_EQ(plugin.GetName(), TDesC8("RemainderPlugin"));
    EXPECT_TRUE(plugin.GetDataSourceName().IsEmpty());
    EXPECT_EQ(plugin.GetService(tm::TypeOf<tm::IScreenLayer*>()), nullptr);
    EXPECT_FALSE(env.app->GetFunctor("ReminderActionX:1:2"));
}

TEST_F(ReminderPluginTest, AddTwiceHoldsTwoAndOneRemoveTakesBoth) {
    clock.Set(0);  // long before the window
    Call("AddReminder:42:5000:0:a:b");
    Call("AddReminder:42:5000:0:a:b");
    EXPECT_EQ(plugin.GetReminders().size(), 2u);
    EXPECT_EQ(IsReminder("42:5000"), 1);
    EXPECT_EQ(IsReminder("42:5001"), 0);
    EXPECT_EQ(IsReminder("43:5000"), 0);
    Call("RemoveReminder:42:5000");
    EXPECT_TRUE(plugin.GetReminders().empty());
    EXPECT_FALSE(plugin.GetCheckTimer());
    // The action toggles.
    tm::Functor toggle = env.app->GetFunctor("ReminderAction:7:5000:0:a:b");
    toggle();
    EXPECT_EQ(IsReminder("7:5000"), 1);
    toggle();
    EXPECT_EQ(IsReminder("7:5000"), 0);
    EXPECT_FALSE(plugin.GetCheckTimer());
}

TEST_F(ReminderPluginTest, ADueReminderShowsWithinThreeSecondsAndTheHookRunsOnce) {
    Call("ReminderFocus:1");
    Call("AddReminder:42:1030:0:News:One");  // due from 970
    EXPECT_EQ(Shown(), "");
    Pass(3);
    EXPECT_EQ(Shown(), "42:1030");
    EXPECT_TRUE(pane.IsModal());
    EXPECT_EQ(env.notes, (Notes{"ReminderAction"}));
    // The focus went to the notice's second button.
    const shared_ptr<tm::Menu> menu = env.app->GetTopMenu();
    EXPECT_EQ(menu->GetFocused().get(), menu->m_FocusMap->GetByIndex(1).get());
    // Checked every 3 s, the notice stays as it is: not made again, the
    // focus left on the button the viewer moved it to, the hook not again.
    const shared_ptr<tm::SceneDataProvider> shown = pane.GetProvider();
    menu->SetFocus(menu->m_FocusMap->GetByIndex(0));
    for (int i = 0; i < 5; ++i) Pass(3);
    EXPECT_EQ(pane.GetProvider(), shown);
    EXPECT_EQ(menu->GetFocused().get(), menu->m_FocusMap->GetByIndex(0).get());
    EXPECT_EQ(env.notes, (Notes{"ReminderAction"}));
    // Another notice took its place: the next check shows it again, the
    // focus on its second button, the hook not again.
    pane.ShowMessage(4, "NoService", -1);
    Pass(3);
    EXPECT_EQ(Shown(), "42:1030");
    EXPECT_EQ(menu->GetFocused().get(), menu->m_FocusMap->GetByIndex(1).get());
    EXPECT_EQ(env.notes, (Notes{"ReminderAction"}));
    // The window ends at 1090: dropped and hidden at the next check.
    Pass(72);
    EXPECT_EQ(Shown(), "");
    EXPECT_FALSE(pane.GetProvider());
    EXPECT_TRUE(plugin.GetReminders().empty());
    EXPECT_FALSE(plugin.GetCheckTimer());
}

// The notice's second button has its click bound from the reminder's "Key":
// Enter on it removes the shown reminder and gives the menu its keys back.
TEST_F(ReminderPluginTest, ANoticeButtonBoundToTheKeyRemovesTheReminder) {
    Call("ReminderFocus:1");
    Call("AddReminder:42:1030:0:News:One");
    Call("AddReminder:43:1500:0:Later:Two");  // not due: stays
    Pass(3);
    Pass(3);  // shown again: the new notice's button has the focus
    ASSERT_EQ(Shown(), "42:1030");
    const shared_ptr<tm::Menu> menu = env.app->GetTopMenu();
    ASSERT_EQ(menu->GetFocused().get(), menu->m_FocusMap->GetByIndex(1).get());
    const shared_ptr<tm::BaseSGElement> lit = tm::FindElementByName(shared_ptr<tm::BaseSGElement>(menu->GetMenuInfo()), "DismissLit");
    ASSERT_TRUE(lit);
    EXPECT_GT(lit->m_Enabled, 0.0f);
    env.app->OnRepeaterKeyPress(tm::KeyEnter);
    EXPECT_EQ(IsReminder("42:1030"), 0);
    EXPECT_EQ(IsReminder("43:1500"), 1);
    EXPECT_EQ(Shown(), "");
    EXPECT_FALSE(pane.IsModal());
    // The menu's own button has the focus back.
    ASSERT_TRUE(menu->GetFocused());
    EXPECT_EQ(menu->GetFocused().get(), menu->m_FocusMap->GetByIndex(0).get());
    menu->OnBack();
    EXPECT_EQ(env.notes, (Notes{"ReminderAction", "Back"}));
}

// Back on the notice does what its Remove does (the reminder has done its
// work): the reminder goes, the notice with it, and the menu's own Back is
// its own again.
TEST_F(ReminderPluginTest, BackOnTheNoticeRemovesTheShownReminder) {
    Call("AddReminder:42:1030:0:News:One");
    Call("AddReminder:43:1500:0:Later:Two");  // not due: stays
    Pass(3);
    ASSERT_EQ(Shown(), "42:1030");
    const shared_ptr<tm::Menu> menu = env.app->GetTopMenu();
    env.app->OnRepeaterKeyUp(tm::KeyBack);
    EXPECT_EQ(IsReminder("42:1030"), 0);
    EXPECT_EQ(IsReminder("43:1500"), 1);
    EXPECT_EQ(Shown(), "");
    EXPECT_FALSE(pane.IsModal());
    Pass(3);
    EXPECT_EQ(Shown(), "");
    EXPECT_EQ(env.notes, Notes{"ReminderAction"});
    env.app->OnRepeaterKeyUp(tm::KeyBack);
    EXPECT_EQ(env.notes, (Notes{"ReminderAction", "Back"}));
    // A provider made without the plug-in dismisses nothing.
    ReminderDP alone(Reminder::Parse("44:1030:0:a:b"), 1);
    EXPECT_FALSE(alone.GetFunctor(TDesC8("Dismiss")));
}

TEST_F(ReminderPluginTest, TheEarliestOfTwoDueIsShownWithTheCount) {
    Call("AddReminder:late:1050:2000:a:b");
    Call("AddReminder:early:1020:2000:a:b");
    Call("AddReminder:later:1500:2000:a:b");  // not due yet
    Pass(3);
    EXPECT_EQ(Shown(), "early:1020");
    int32_t count = 0;
    ASSERT_TRUE(pane.GetProvider()->GetInt("Count", count));
    EXPECT_EQ(count, 2);
    // One more due: the same notice is shown again with the new count.
    Call("AddReminder:third:1040:2000:a:b");
    Pass(3);
    EXPECT_EQ(Shown(), "early:1020");
    ASSERT_TRUE(pane.GetProvider()->GetInt("Count", count));
    EXPECT_EQ(count, 3);
    EXPECT_EQ(env.notes, (Notes{"ReminderAction"}));
    Call("RemoveReminder:third:1040");
    // Removing the shown one shows the other at once, and the hook runs for it.
    Call("RemoveReminder:early:1020");
    EXPECT_EQ(Shown(), "late:1050");
    EXPECT_EQ(env.notes, (Notes{"ReminderAction", "ReminderAction"}));
    // Removing the last due one hides the notice at once.
    Call("RemoveReminder:late:1050");
    EXPECT_EQ(Shown(), "");
    EXPECT_FALSE(pane.GetProvider());
}

TEST_F(ReminderPluginTest, TheCheckHidesOnlyItsOwnNotice) {
    Call("AddReminder:42:1030:0:a:b");
    Pass(3);
    ASSERT_EQ(Shown(), "42:1030");
    pane.ShowMessage(4, "NoService", -1);  // takes the reminder's place
    Call("RemoveReminder:42:1030");        // the check finds nothing due
    ASSERT_TRUE(pane.GetProvider());
    EXPECT_EQ(pane.GetProvider()->GetType(), TDesC8("MessageError"));
}

TEST_F(ReminderPluginTest, UpdateEventsFireOnAddAndRemove) {
    const auto subscribe = [this](int& count, const char* name) {
        return tm::SubscribeEvent(env.app.get(),
                                  tm::MakeStaticFunction<void, shared_ptr<tm::SceneDataProvider>>(
                                      [&count](shared_ptr<tm::SceneDataProvider>) { ++count; }),
                                  name);
    };
    int fired = 0, padded = 0, tile = 0;
    shared_ptr<tm::Future> exact = subscribe(fired, "OnUpdateReminder:42:1000");
    shared_ptr<tm::Future> other = subscribe(padded, "OnUpdateReminder:42:01000");
    // A cast tile names its reminder's event in parentheses.
    shared_ptr<tm::Future> wrapped = subscribe(tile, "(OnUpdateReminder:42:1000)");
    ASSERT_TRUE(exact && other && wrapped);
    Call("AddReminder:42:1000:0:a:b");
    Call("RemoveReminder:42:1000");
    EXPECT_EQ(fired, 2);
    EXPECT_EQ(tile, 2);
    EXPECT_EQ(padded, 0);  // the time must be written plainly
    // A reminder whose window ends goes as a removal does: its event fires
    // at the check that drops it (its window 940 to 1060, checked at 1003 and 1060).
    Call("AddReminder:42:1000:0:a:b");
    Pass(3);
    EXPECT_EQ(Shown(), "42:1000");
    EXPECT_EQ(fired, 3);
    Pass(57);
    EXPECT_EQ(IsReminder("42:1000"), 0);
    EXPECT_EQ(fired, 4);
    EXPECT_EQ(tile, 4);
    wrapped = nullptr;
    // The last subscription gone, nothing is kept for the text.
    exact = nullptr;
    Call("AddReminder:42:1000:0:a:b");
    EXPECT_EQ(fired, 4);
    EXPECT_FALSE(env.app->GetEvent("OnUpdateReminderX:42:1000"));
}

TEST_F(ReminderPluginTest, CheckDelays) {
    const struct {
        int64_t time;
        uint32_t delayMs;
    } rows[] = {
        {1000 + 60 + 100, 100000},          // the window opens in 100 s
        {1000 + 60 + 3, 3000},
        {1000 + 60 + 2, 3000},              // in under 3 s
        {1000, 3000},                       // already open
        {1000 + 60 + 2147483, 2147483000},
        {1000 + 60 + 5000000, 2147483000},  // at most that
    };
    for (const auto& row : rows) {
        const std::string key = "k:" + std::to_string(row.time);
        Call("AddReminder:" + key + ":0:a:b");
        ASSERT_TRUE(plugin.GetCheckTimer()) << row.time;
        EXPECT_EQ(plugin.GetCheckTimer()->period, row.delayMs) << row.time;
        Call("RemoveReminder:" + key);
    }
    // The planned check runs on time: the window opens at 1100.
    Call("AddReminder:k:1160:0:a:b");
    clock.Set(1100);
    env.kit.time.Advance(99999);
    EXPECT_EQ(Shown(), "");
    env.kit.time.Advance(1);
    EXPECT_EQ(Shown(), "k:1160");
    EXPECT_EQ(plugin.GetCheckTimer()->period, 3000u);
}

}  // namespace
}  // namespace mirel::zemo
