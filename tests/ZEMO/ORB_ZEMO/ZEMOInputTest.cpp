// The application object's key filter, key handling, Home key and pointer
// input over the small test skin.

#include "Engine/Menus/Menu.h"
#include "Engine/Menus/MenuStack.h"
#include "Engine/Transitions/TransitionEffect.h"
#include "ORB_ZEMO/Settings/ZEMOSettings.h"
#include "ORB_ZEMO/ZEMO.h"
#include "Protocols/Model/Channel.h"
#include "Protocols/Model/ZEMOModel.h"
#include "TestSupport/InputKit.h"
#include "TestSupport/LogFolderEnvironment.h"
#include "TestSupport/ScratchFolder.h"
#include "TestSupport/ZEMOAppKit.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel::zemo {
namespace {

// The tests hand keys and pointer events straight to the application object and compare two
// records of what arrives where. The notes are filled by a probe plug-in and the journal by the
// menu on top of the stack and by the noting effect. A key passes the filter first, then the
// plug-ins, and then the text target or the menu. A freshly initialised model has no channels, so
// tests of Home add one first, or the key never gets past the filter.
const ::testing::Environment* const g_LogFolder = ::testing::AddGlobalTestEnvironment(new LogFolderEnvironment);

using input_kit::KeyNotePlugin;
using input_kit::NoteEditable;
using input_kit::PointerNoteMenu;
using tm::shared_ptr;

// FilterKey refuses these while there is no model or the model has no channels.
const tm::EKeyCode kGated[] = {tm::KeyHome, tm::KeyMenu, tm::KeySearch, tm::KeyGuide};
// These pass the filter in either state. The order matters: a test below expects the first note to
// come from KeyUp and the last journal entry from KeyBack.
const tm::EKeyCode kOpen[] = {tm::KeyUp, tm::KeyDown, tm::KeyLeft, tm::KeyRight, tm::KeyEnter, tm::KeyBack};

class ZEMOInputTest : public ::testing::Test {
protected:
    ZEMOInputTest() {
        // The plug-in is added and the menu pushed only after Init. Clearing the journal last lets
        // each test compare it from empty, whatever the push itself noted.
        app = kit.MakeAndInit();
        app->AddPlugin(keys);
        menu = shared_ptr<PointerNoteMenu>(new PointerNoteMenu(journal));
        app->GetMenuStack()->PushMenu(menu, nullptr);
        journal.clear();
    }
    // A channel without a service is enough, because the filter and Home depend only on the list
    // not being empty.
    void AddChannel() { app->GetModel()->Channels.push_back(shared_ptr<orb::Channel>(new orb::Channel(nullptr))); }
    // Counts exact matches of the whole note, unlike RootMenuRuns, which accepts a variable middle
    // part.
    size_t Count(const std::string& note) const { return size_t(std::count(notes.begin(), notes.end(), note)); }
    // Runs of "$css:RunRootMenu" that reached the probe plug-in (under whatever name the lookup hands on).
    size_t RootMenuRuns() const {
        return size_t(std::count_if(notes.begin(), notes.end(), [](const std::string& note) {
            // Searching backwards from position 0 makes this a prefix test, so "ran:NoteOnHome"
            // passes the first half but fails the second.
            return note.rfind("ran:", 0) == 0 && note.find("RunRootMenu") != std::string::npos;
        }));
    }

    // Declared before the application, so it is destroyed after it.
    zemo_kit::AppKit kit;
    shared_ptr<ZEMO> app;
    // Must stand before the plug-in, whose initialiser is given this vector.
    std::vector<std::string> notes;
    shared_ptr<KeyNotePlugin> keys{new KeyNotePlugin(notes)};
    Journal journal;
    shared_ptr<PointerNoteMenu> menu;
};

// ---- Filter ----

TEST_F(ZEMOInputTest, HomeMenuSearchAndGuideWaitForChannels) {
    // The same application is asked before and after the channel arrives, so the channel is the
    // only difference between the two answers.
    for (const tm::EKeyCode key : kGated) EXPECT_FALSE(app->FilterKey(key)) << key;
    for (const tm::EKeyCode key : kOpen) EXPECT_TRUE(app->FilterKey(key)) << key;
    AddChannel();
    for (const tm::EKeyCode key : kGated) EXPECT_TRUE(app->FilterKey(key)) << key;
}

TEST(ZEMOInputNoModelTest, WithoutAModelTheGatedKeysAreDropped) {
    zemo_kit::AppKit kit;
    shared_ptr<ZEMO> app = kit.Make();  // not initialised: no model
    ASSERT_FALSE(app->GetModel());
    EXPECT_FALSE(app->FilterKey(tm::KeyHome));
    // A dropped key still reports EventHandled, so the caller does not pass it on.
    EXPECT_EQ(app->OnKeyDown(tm::KeyGuide), tm::EventHandled);
    EXPECT_TRUE(app->FilterKey(tm::KeyUp));
}

TEST_F(ZEMOInputTest, DroppedKeysCountAsHandledAndReachNobody) {
    // Press, release and repeat each have their own entry point, and each has to apply the filter.
    for (const tm::EKeyCode key : kGated) {
        EXPECT_EQ(app->OnKeyDown(key), tm::EventHandled) << key;
        EXPECT_EQ(app->OnKeyUp(key), tm::EventHandled) << key;
        EXPECT_EQ(app->OnRepeaterKeyPress(key), tm::EventHandled) << key;
    }
    EXPECT_TRUE(notes.empty());
    EXPECT_TRUE(journal.empty());
    for (const tm::EKeyCode key : kOpen) {
        EXPECT_EQ(app->OnKeyDown(key), tm::EventHandled) << key;  // the menu takes it
        // The sizes checked below allow one note and one journal entry for each key, so a release
        // must add nothing to either record.
        app->OnKeyUp(key);
    }
    ASSERT_EQ(notes.size(), std::size(kOpen));
    ASSERT_EQ(journal.size(), std::size(kOpen));
    EXPECT_EQ(notes.front(), "press:65281");
    EXPECT_EQ(journal.back(), "A:KeyPress:" + std::to_string(uint32_t(tm::KeyBack)));
}

// ---- Plug-ins, Home, Backspace ----

TEST_F(ZEMOInputTest, APluginThatTakesAKeyEndsItsHandling) {
    AddChannel();
    // The channel lets Home through the filter; without it the key would be dropped before the
    // plug-in could take it.
    keys->take = {tm::KeyHome, tm::KeyUp};
    EXPECT_EQ(app->OnRepeaterKeyPress(tm::KeyHome), tm::EventHandled);
    EXPECT_EQ(app->OnRepeaterKeyPress(tm::KeyUp), tm::EventHandled);
    EXPECT_EQ(notes, (std::vector<std::string>{"press:65287", "press:65281"}));  // no RunRootMenu
    EXPECT_TRUE(journal.empty());
}

TEST_F(ZEMOInputTest, HomeRunsTheRootMenuActionWhenNothingCloserAnswers) {
    // Called directly, OnHome does not go through FilterKey, so this shows that it checks for
    // channels itself.
    app->OnHome();  // no channels: nothing
    EXPECT_EQ(RootMenuRuns(), 0u);
    AddChannel();
    EXPECT_EQ(app->OnRepeaterKeyPress(tm::KeyHome), tm::EventHandled);
    EXPECT_EQ(RootMenuRuns(), 1u);
    EXPECT_TRUE(journal.empty());  // Home never reaches the menu
    // Without a menu as well.
    app->GetMenuStack()->CloseAll();
    app->OnHome();
    EXPECT_EQ(RootMenuRuns(), 2u);
}

TEST_F(ZEMOInputTest, HomeOnAMenuWithAnOnHomeScriptRunsOnlyThatScript) {
    AddChannel();
    ScratchFolder folder;
    folder.Write("HomeMenu.xml", R"(<Scene><Menu><Group Name="inside"/>
      <Scripts><Script Name="OnHome"><Call Functor="NoteOnHome"/></Script></Scripts>
    </Menu></Scene>)");
    // Put in front of the other file filters, so that HomeMenu.xml is found in the scratch folder.
    kit.skin.files->AddFilterFirst(folder.Filter(), 0, "home");
    shared_ptr<tm::Menu> home = app->CreateMenu("HomeMenu.xml", nullptr);
    ASSERT_TRUE(home);
    app->GetMenuStack()->PushMenu(home, nullptr);
    ASSERT_EQ(app->GetTopMenu().get(), home.get());
    app->OnRepeaterKeyPress(tm::KeyHome);
    // The script's functor is looked up through the application, which is why the probe plug-in
    // sees it run.
    EXPECT_EQ(Count("ran:NoteOnHome"), 1u);
    EXPECT_EQ(RootMenuRuns(), 0u);
}

TEST_F(ZEMOInputTest, IgnoreHomeBtnCountsOnlyWithTheValueOne) {
    AddChannel();
    // The text "true" does not switch the option on, so the count rises to 1. With "1" set, the
    // second OnHome leaves it at 1.
    menu->SaveConfiguration("IgnoreHomeBtn", "true");
    app->OnHome();
    EXPECT_EQ(RootMenuRuns(), 1u);
    menu->SaveConfiguration("IgnoreHomeBtn", "1");
    app->OnHome();
    EXPECT_EQ(RootMenuRuns(), 1u);
}

TEST_F(ZEMOInputTest, BackspaceGoesToTheTextTargetWhenThereIsOne) {
    app->OnRepeaterKeyPress(tm::KeyBackspace);
    EXPECT_EQ(journal, (Journal{"A:KeyPress:8"}));
    NoteEditable edit;
    // The target lives on the stack, so it is released at the end of the test, before it goes out
    // of scope.
    app->ActivateEditable(tm::weak_ptr<tm::IEditable>(&edit));
    EXPECT_EQ(app->OnRepeaterKeyPress(tm::KeyBackspace), tm::EventHandled);
    EXPECT_EQ(edit.notes, (std::vector<std::string>{"key:8"}));
    EXPECT_EQ(journal.size(), 1u);
    EXPECT_EQ(Count("press:8"), 2u);  // the plug-ins saw both
    app->ReleaseEditable(&edit);
}

// A transition effect that notes when the application lets it go (finished).
class NotingEffect final : public tm::TransitionEffect {
public:
    explicit NotingEffect(Journal& journal) : m_Journal(journal) {}
    // The note is written on destruction, so it marks the moment the last reference is dropped.
    ~NotingEffect() override { m_Journal.push_back("effect:finished"); }
    shared_ptr<tm::BaseSGElement> GetScene() override { return nullptr; }
    // The effect never finishes by itself; it ends only when the application lets it go.
    bool IsFinished() override { return false; }
    bool IsDrawnByMenuStack() override { return false; }
    bool IsNonBlocking() override { return false; }

private:
    Journal& m_Journal;
};

TEST_F(ZEMOInputTest, AKeyOrAClickDuringATransitionFinishesItFirst) {
    // The temporary pointer leaves the application as the only owner. The order of the two entries
    // proves that the effect is gone before the key reaches the menu.
    app->RunTransitionEffect(shared_ptr<tm::TransitionEffect>(new NotingEffect(journal)));
    app->OnRepeaterKeyPress(tm::KeyRight);
    EXPECT_EQ(journal, (Journal{"effect:finished", "A:KeyPress:65284"}));
    journal.clear();
    app->RunTransitionEffect(shared_ptr<tm::TransitionEffect>(new NotingEffect(journal)));
    app->OnMouseDown({0.0f, 0.0f}, 1);
    EXPECT_EQ(journal, (Journal{"effect:finished", "down:0,0:1"}));
}

// ---- Pointer ----

TEST_F(ZEMOInputTest, PointerIsScaledToTheSceneAndGatedBySettingAndViewport) {
    // A 1920 by 1080 scene in a 960 by 540 window gives a factor of 2, so the point 100, 50.5
    // arrives as 200, 101.
    app->UpdateViewport(1920, 1080, 960, 540);
    EXPECT_TRUE(app->OnMouseDown({100.0f, 50.5f}, 1));
    EXPECT_TRUE(app->OnMouseMove({1.0f, 2.0f}, 17));
    // The result is the menu's own answer: this event returns false although the journal shows
    // that it was delivered.
    EXPECT_FALSE(app->OnMouseUp({3.0f, 4.0f}, 2));
    EXPECT_EQ(journal, (Journal{"down:200,101:1", "move:2,4:17", "up:6,8:2"}));
    journal.clear();
    app->GetSettings()->EnableMouseEvents = 0;
    EXPECT_FALSE(app->OnMouseDown({1.0f, 1.0f}, 1));
    EXPECT_FALSE(app->OnMouseMove({1.0f, 1.0f}, 0));
    EXPECT_FALSE(app->OnMouseUp({1.0f, 1.0f}, 1));
    app->GetSettings()->EnableMouseEvents = 1;
    // With a window height of 0 there is no usable scale, so pointer events are refused before
    // they reach the menu.
    app->UpdateViewport(1920, 1080, 960, 0);  // minimised
    EXPECT_FALSE(app->OnMouseDown({1.0f, 1.0f}, 1));
    EXPECT_FALSE(app->OnMouseMove({1.0f, 1.0f}, 0));
    EXPECT_TRUE(journal.empty());
}

}  // namespace
}  // namespace mirel::zemo
