// The host's input translation over synthetic X11 events, driving the
// application object over its small test skin: held keys and repeats, F5 and
// F11, ignored key-ups, typed text, mouse mode, pointer delivery in logical
// units, the wheel, and custom key actions through the keyboard plug-in.

#include "Engine/Controls/GuiEdit.h"
#include "Engine/Input/KeyAliases.h"
#include "Engine/Input/Keys.h"
#include "Engine/Menus/MenuStack.h"
#include "ORB_ZEMO/Plugins/KeyboardPlugin.h"
#include "ORB_ZEMO/Settings/ZEMOSettings.h"
#include "ORB_ZEMO/ZEMO.h"
#include "TestSupport/InputKit.h"
#include "TestSupport/LogFolderEnvironment.h"
#include "TestSupport/ScratchFolder.h"
#include "TestSupport/ZEMOAppKit.h"
#include "ZEMOHost/InputTranslator.h"
#include "ZEMOHost/KeyTable.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel::zemo {
namespace {

const ::testing::Environment* const g_LogFolder = ::testing::AddGlobalTestEnvironment(new LogFolderEnvironment);

using input_kit::KeyNotePlugin;
using input_kit::NoteEditable;
using input_kit::PointerNoteMenu;
using tm::shared_ptr;

class InputTranslatorTest : public ::testing::Test {
protected:
    InputTranslatorTest() {
        FillPlatformKeyMap();
        app = kit.MakeAndInit();
        app->AddPlugin(keys);
        menu = shared_ptr<PointerNoteMenu>(new PointerNoteMenu(journal));
        app->GetMenuStack()->PushMenu(menu, nullptr);
        journal.clear();
        translator.SetApplication(app.get());
    }

    InputTranslator::HostCallbacks Callbacks() {
        InputTranslator::HostCallbacks callbacks;
        callbacks.Reload = [this] { host.push_back("reload"); };
        callbacks.ToggleFullScreen = [this] { host.push_back("fullscreen"); };
        callbacks.ShowCursor = [this](bool shown) { host.push_back(shown ? "cursor:on" : "cursor:off"); };
        callbacks.PointerPosition = [](tm::TVec2<float>& position) {
            position = {7.0f, 9.0f};
            return true;
        };
        return callbacks;
    }
    void Down(uint32_t keysym, const std::string& text = std::string(), bool repeat = false) {
        translator.OnKeyDown({keysym, repeat, text});
    }
    void Pointer(PointerInput::Kind type, int32_t x, int32_t y, uint32_t button = 0, uint32_t state = 0,
                 bool inRender = true) {
        translator.OnPointer({type, x, y, button, state, inRender});
    }
    // Mouse mode on: the first event after a key only switches it.
    void EnterMouseMode() {
        Pointer(PointerInput::kMotion, 0, 0);
        journal.clear();
    }
    size_t Presses(tm::EKeyCode key) const {
        return size_t(std::count(notes.begin(), notes.end(), "press:" + std::to_string(uint32_t(key))));
    }

    zemo_kit::AppKit kit;
    shared_ptr<ZEMO> app;
    std::vector<std::string> notes;  // key presses offered to the plug-ins
    shared_ptr<KeyNotePlugin> keys{new KeyNotePlugin(notes)};
    Journal journal;  // the top menu's
    shared_ptr<PointerNoteMenu> menu;
    std::vector<std::string> host;
    InputTranslator translator{Callbacks()};
};

// ---- Keys ----

TEST_F(InputTranslatorTest, HeldKeyReachesTheApplicationOnceThenRepeatsComeFromTheRepeater) {
    Down(XK_Down);
    Down(XK_Down);               // a repeat without the flag: the key never went up
    Down(XK_Down, "", true);     // flagged by the server
    EXPECT_EQ(notes, (std::vector<std::string>{"press:65282"}));
    EXPECT_EQ(journal, (Journal{"A:KeyPress:65282"}));
    kit.time.Run(560);
    EXPECT_EQ(Presses(tm::KeyDown), 2u);
    kit.time.Run(130);
    EXPECT_EQ(Presses(tm::KeyDown), 3u);
    translator.OnKeyUp(XK_Down);
    kit.time.Run(1000);
    EXPECT_EQ(Presses(tm::KeyDown), 3u);
    // Up again: the next key-down is a new press.
    Down(XK_Down);
    EXPECT_EQ(Presses(tm::KeyDown), 4u);
    translator.OnKeyUp(XK_Down);
}

TEST_F(InputTranslatorTest, F5ReloadsOnEveryKeyDownAndF11TogglesFullScreen) {
    Down(XK_F5);
    Down(XK_F5);
    Down(XK_F5, "", true);
    EXPECT_EQ(host, (std::vector<std::string>{"reload", "reload", "reload"}));
    EXPECT_EQ(notes, (std::vector<std::string>{"press:116"}));  // 0x74 once
    translator.OnKeyUp(XK_F5);
    host.clear();
    Down(XK_F11);
    Down(XK_F11, "", true);
    EXPECT_EQ(host, (std::vector<std::string>{"fullscreen", "fullscreen"}));
    translator.OnKeyUp(XK_F11);
}

TEST_F(InputTranslatorTest, F5ReloadsEvenWhenTheFilterDropsItsCode) {
    // Aliased to Home, which the filter drops while the model has no channels.
    tm::GetKeycodeAliasMap()[0x74] = tm::KeyHome;
    Down(XK_F5);
    Down(XK_F5);
    tm::GetKeycodeAliasMap()[0x74] = tm::EKeyCode(0x74);
    EXPECT_EQ(host, (std::vector<std::string>{"reload", "reload"}));
    EXPECT_TRUE(notes.empty());
    EXPECT_TRUE(journal.empty());
    translator.OnKeyUp(XK_F5);
}

TEST_F(InputTranslatorTest, WithoutAReloadCallbackF5ReloadsTheApplication) {
    InputTranslator plain{InputTranslator::HostCallbacks()};
    plain.SetApplication(app.get());
    plain.OnKeyDown({XK_F5, false, ""});
    EXPECT_NE(std::find(journal.begin(), journal.end(), "A:Reload"), journal.end());
}

TEST_F(InputTranslatorTest, KeyUpsOfTabAndGraveNeverStopTheRepeat) {
    for (const uint32_t keysym : {uint32_t(XK_Tab), uint32_t(XK_grave), uint32_t(XK_Up)}) {
        notes.clear();
        Down(keysym);
        translator.OnKeyUp(keysym);
        kit.time.Run(560);
        const bool stopped = keysym == XK_Up;
        EXPECT_EQ(notes.size(), stopped ? 1u : 2u) << keysym;
        // Another key takes over the repeater and its key-up ends the repeat.
        Down(XK_Left);
        translator.OnKeyUp(XK_Left);
    }
}

TEST_F(InputTranslatorTest, FocusOutReleasesTheHeldKeys) {
    Down(XK_Right);
    translator.OnFocusOut();
    kit.time.Run(1000);
    EXPECT_EQ(Presses(tm::KeyRight), 1u);
    Down(XK_Right);  // a new press, not a repeat
    EXPECT_EQ(Presses(tm::KeyRight), 2u);
    translator.OnKeyUp(XK_Right);
}

TEST_F(InputTranslatorTest, TypedTextGoesToTheTargetAsUtf16WithoutControlCharacters) {
    NoteEditable edit;
    app->ActivateEditable(tm::weak_ptr<tm::IEditable>(&edit));
    Down(XK_a, "a");
    Down(XK_Return, "\r");
    Down(XK_Delete, "\x7f");
    Down(XK_eacute, "\xc3\xa9");
    Down(0x1f600, "\xf0\x9f\x98\x80");  // outside the BMP: two units, one at a time
    Down(XK_x, "\xff");                  // not UTF-8
    Down(XK_BackSpace, "\b");
    EXPECT_EQ(edit.notes, (std::vector<std::string>{"insert:97", "key:65286", "insert:233", "insert:55357",
                                                    "insert:56832", "insert:65533", "key:8"}));
    // Held keys type again, as the window system repeats them.
    Down(XK_a, "a", true);
    EXPECT_EQ(edit.notes.back(), "insert:97");
    app->ReleaseEditable(&edit);
}

// While a text field takes the typing, a key that types is text alone; keys
// without text (Enter, the arrows, F-keys) act as ever. Without a field the
// same keys are keys again.
TEST_F(InputTranslatorTest, KeysTypedIntoATextFieldAreNoKeyActions) {
    NoteEditable edit;
    app->ActivateEditable(tm::weak_ptr<tm::IEditable>(&edit));
    Down(XK_minus, "-");
    Down(XK_minus, "-", true);  // held: types again, still no volume
    translator.OnKeyUp(XK_minus);
    Down(XK_KP_Subtract, "-");
    translator.OnKeyUp(XK_KP_Subtract);
    Down(XK_5, "5");
    translator.OnKeyUp(XK_5);
    Down(XK_space, " ");
    translator.OnKeyUp(XK_space);
    EXPECT_EQ(edit.notes, (std::vector<std::string>{"insert:45", "insert:45", "insert:45", "insert:53", "insert:32"}));
    EXPECT_TRUE(notes.empty());
    EXPECT_TRUE(journal.empty());
    kit.time.Run(1000);  // nothing for the repeater to repeat
    EXPECT_TRUE(notes.empty());

    Down(XK_Return, "\r");
    translator.OnKeyUp(XK_Return);
    Down(XK_Down);
    translator.OnKeyUp(XK_Down);
    EXPECT_EQ(notes, (std::vector<std::string>{"press:10", "press:65282"}));
    app->ReleaseEditable(&edit);

    notes.clear();
    Down(XK_minus, "-");
    translator.OnKeyUp(XK_minus);
    EXPECT_EQ(notes, (std::vector<std::string>{"press:" + std::to_string(uint32_t(tm::KeyVolumeDown))}));
    EXPECT_EQ(edit.notes.size(), 5u);
}

// In a text field the caret keys and Delete edit, held ones again, and reach no
// key handler: Left does not leave the field, Home opens no main menu. Up and
// Enter act as ever; without a field the caret keys are keys again.
TEST_F(InputTranslatorTest, CaretKeysAndDeleteEditInATextField) {
    NoteEditable edit;
    app->ActivateEditable(tm::weak_ptr<tm::IEditable>(&edit));
    for (const uint32_t keysym : {XK_Left, XK_Right, XK_Home, XK_End, XK_Delete, XK_KP_Left}) {
        Down(keysym);
        translator.OnKeyUp(keysym);
    }
    Down(XK_Right);
    Down(XK_Right, "", true);
    translator.OnKeyUp(XK_Right);
    const auto key = [](tm::EKeyCode code) { return "key:" + std::to_string(uint32_t(code)); };
    EXPECT_EQ(edit.notes,
              (std::vector<std::string>{key(tm::KeyLeft), key(tm::KeyRight), key(tm::KeyHome), key(tm::KeyEnd),
                                        key(tm::KeyDelete), key(tm::KeyLeft), key(tm::KeyRight), key(tm::KeyRight)}));
    EXPECT_TRUE(notes.empty());
    EXPECT_TRUE(journal.empty());
    kit.time.Run(1000);
    EXPECT_TRUE(notes.empty());

    Down(XK_Up);
    translator.OnKeyUp(XK_Up);
    EXPECT_EQ(notes, (std::vector<std::string>{"press:" + std::to_string(uint32_t(tm::KeyUp))}));
    app->ReleaseEditable(&edit);
    notes.clear();
    Down(XK_Left);
    translator.OnKeyUp(XK_Left);
    EXPECT_EQ(notes, (std::vector<std::string>{"press:" + std::to_string(uint32_t(tm::KeyLeft))}));
    EXPECT_EQ(edit.notes.size(), 8u);
}

// ---- Custom keys through the keyboard plug-in ----

TEST_F(InputTranslatorTest, CustomKeyActionsFireOnlyForUnmappedKeys) {
    ScratchFolder folder;
    folder.Write("CustomKeys.xml", R"(<Keys>
  <Key Code="123" Action="NoteF12"/>
  <Key Code="13" Action="NoteEnter"/>
  <Key Code="121" Action="NoteF10"/>
</Keys>)");
    const auto files = folder.Filter();
    app->AddPlugin(shared_ptr<tm::ITmPlugin>(new KeyboardPlugin(files.get(), "CustomKeys.xml", app.get(),
                                                                tm::weak_ptr<tm::DataSource>(app.get()))));
    for (const uint32_t keysym : {uint32_t(XK_F12), uint32_t(XK_Return), uint32_t(XK_F10)}) {
        Down(keysym);
        translator.OnKeyUp(keysym);
    }
    EXPECT_EQ(std::count(notes.begin(), notes.end(), "ran:NoteF12"), 1);
    EXPECT_EQ(std::count(notes.begin(), notes.end(), "ran:NoteEnter"), 0);
    EXPECT_EQ(std::count(notes.begin(), notes.end(), "ran:NoteF10"), 0);
    // Enter and F10 went on to the menu; F12 was consumed.
    EXPECT_EQ(journal, (Journal{"A:KeyPress:10", "A:KeyPress:121"}));
}

// ---- Pointer ----

TEST_F(InputTranslatorTest, FirstPointerEventAfterAKeyOnlyTurnsMouseModeOn) {
    Pointer(PointerInput::kMotion, 10, 10);
    EXPECT_TRUE(journal.empty());
    EXPECT_TRUE(translator.IsMouseMode());
    Pointer(PointerInput::kMotion, 10, 10);
    EXPECT_EQ(journal.size(), 1u);
    Down(XK_Up);
    translator.OnKeyUp(XK_Up);
    EXPECT_FALSE(translator.IsMouseMode());
    journal.clear();
    Pointer(PointerInput::kPress, 10, 10, 1);
    EXPECT_TRUE(journal.empty());
    EXPECT_EQ(host, (std::vector<std::string>{"cursor:on", "cursor:off", "cursor:on"}));
}

// The pointer comes into the window (from outside it, or from the bars
// beside the picture) after a key: its first move acts at once, so a jump
// straight onto a row reaches the row; a key between the crossing and the
// move, or a move that did not follow a crossing, only switches mouse mode.
// Leaving, the menu hears it; a leave forgets the crossing.
TEST_F(InputTranslatorTest, TheFirstMoveAfterThePointerCameIntoTheWindowActs) {
    app->UpdateViewport(1920, 1080, 1920, 1080);
    const auto key = [this] {
        Down(XK_Up);
        translator.OnKeyUp(XK_Up);
        journal.clear();
    };
    key();
    Pointer(PointerInput::kEnter, 10, 10);
    EXPECT_TRUE(journal.empty());
    EXPECT_FALSE(translator.IsMouseMode());
    Pointer(PointerInput::kMotion, 10, 10);
    EXPECT_EQ(journal, (Journal{"move:10,10:0"}));
    EXPECT_TRUE(translator.IsMouseMode());

    const struct {
        const char* name;
        std::vector<PointerInput::Kind> before;  // after a key, before the move
        bool keyBetween;
        bool acts;
    } rows[] = {
        {"crossed in", {PointerInput::kEnter}, false, true},
        {"crossed out and in", {PointerInput::kLeave, PointerInput::kEnter}, false, true},
        {"no crossing", {}, false, false},
        {"crossed out", {PointerInput::kEnter, PointerInput::kLeave}, false, false},
        {"a key after the crossing", {PointerInput::kEnter}, true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        key();
        for (const PointerInput::Kind kind : row.before) Pointer(kind, 20, 30);
        if (row.keyBetween) key();
        journal.clear();
        Pointer(PointerInput::kMotion, 20, 30);
        EXPECT_EQ(journal, row.acts ? Journal{"move:20,30:0"} : Journal{});
        EXPECT_TRUE(translator.IsMouseMode());
        // Only the first move after the crossing: after a key the next one only switches.
        key();
        Pointer(PointerInput::kMotion, 21, 30);
        EXPECT_TRUE(journal.empty());
    }

    journal.clear();
    Pointer(PointerInput::kLeave, -1, 5);
    EXPECT_EQ(journal, Journal{"leave"});
    Pointer(PointerInput::kEnter, 0, 5, 0, 0, false);  // into the bars, not the picture
    Pointer(PointerInput::kMotion, 0, 5, 0, 0, false);
    EXPECT_EQ(journal, Journal{"leave"});
}

TEST_F(InputTranslatorTest, ButtonsAndModifiersBecomeTheApplicationsWords) {
    app->UpdateViewport(1920, 1080, 960, 540);
    EnterMouseMode();
    Pointer(PointerInput::kMotion, 100, 50, 0, PointerInput::kButton1Mask | PointerInput::kShiftMask);
    Pointer(PointerInput::kMotion, 1, 2, 0, PointerInput::kButton3Mask | PointerInput::kControlMask);
    Pointer(PointerInput::kMotion, 1, 2, 0, PointerInput::kButton2Mask);
    Pointer(PointerInput::kPress, 10, 20, 1);
    Pointer(PointerInput::kRelease, 10, 20, 1);
    Pointer(PointerInput::kPress, 10, 20, 3);
    Pointer(PointerInput::kRelease, 10, 20, 3);
    Pointer(PointerInput::kPress, 10, 20, 2);
    Pointer(PointerInput::kPress, 10, 20, 2, PointerInput::kControlMask);
    Pointer(PointerInput::kRelease, 10, 20, 2);
    Pointer(PointerInput::kPress, 10, 20, 8);  // an extra button is left alone
    EXPECT_EQ(journal, (Journal{"move:200,100:17", "move:2,4:10", "move:2,4:4", "down:20,40:1", "up:20,40:1",
                                "down:20,40:2", "up:20,40:2", "down:20,40:4", "down:20,40:12", "up:20,40:4"}));
    EXPECT_TRUE(translator.IsMouseMode());
}

TEST_F(InputTranslatorTest, EventsOutsideTheRenderWindowAreNotDelivered) {
    EnterMouseMode();
    Pointer(PointerInput::kPress, 1, 1, 1, 0, false);
    Pointer(PointerInput::kMotion, 1, 1, 0, 0, false);
    EXPECT_TRUE(journal.empty());
    EXPECT_TRUE(translator.IsMouseMode());
    // A middle release leaves mouse mode as where it happened.
    Pointer(PointerInput::kRelease, 1, 1, 2, 0, false);
    EXPECT_FALSE(translator.IsMouseMode());
    Pointer(PointerInput::kRelease, 1, 1, 2, 0, true);
    EXPECT_TRUE(translator.IsMouseMode());
    EXPECT_TRUE(journal.empty());
}

TEST_F(InputTranslatorTest, PointerIsIgnoredWithMouseEventsOffOrAZeroSizedViewport) {
    EnterMouseMode();
    app->GetSettings()->EnableMouseEvents = 0;
    Pointer(PointerInput::kMotion, 5, 5);
    Pointer(PointerInput::kPress, 5, 5, 1);
    Pointer(PointerInput::kRelease, 5, 5, 1);
    EXPECT_TRUE(journal.empty());
    app->GetSettings()->EnableMouseEvents = 1;
    app->UpdateViewport(1920, 1080, 0, 540);  // minimised
    Pointer(PointerInput::kMotion, 5, 5);
    Pointer(PointerInput::kPress, 5, 5, 1);
    Pointer(PointerInput::kRelease, 5, 5, 1);
    EXPECT_TRUE(journal.empty());
    app->UpdateViewport(1920, 1080, 1920, 1080);
    Pointer(PointerInput::kMotion, 5, 5);
    EXPECT_EQ(journal, (Journal{"move:5,5:0"}));
}

TEST_F(InputTranslatorTest, WheelGivesOnePressPer120AndNeedsMouseMode) {
    translator.OnWheel(240);  // switches mouse mode on only
    EXPECT_TRUE(notes.empty());
    struct Row {
        int32_t delta;
        size_t up;
        size_t down;
    };
    const Row rows[] = {{240, 2, 0}, {119, 0, 0}, {-119, 0, 0}, {-120, 0, 1}, {-359, 0, 2}, {0, 0, 0}};
    for (const Row& row : rows) {
        notes.clear();
        translator.OnWheel(row.delta);
        EXPECT_EQ(Presses(tm::KeyUp), row.up) << row.delta;
        EXPECT_EQ(Presses(tm::KeyDown), row.down) << row.delta;
    }
    notes.clear();
    Pointer(PointerInput::kPress, 0, 0, 4, 0, false);  // not the render window: still the wheel
    Pointer(PointerInput::kRelease, 0, 0, 4);
    Pointer(PointerInput::kPress, 0, 0, 5);
    EXPECT_EQ(notes, (std::vector<std::string>{"press:65281", "press:65282"}));
    // A key leaves mouse mode: the next notch only switches it back.
    Down(XK_Left);
    translator.OnKeyUp(XK_Left);
    notes.clear();
    Pointer(PointerInput::kPress, 0, 0, 4);
    EXPECT_TRUE(notes.empty());
}

TEST_F(InputTranslatorTest, PointerQueryAnswersOnlyInMouseMode) {
    translator.InstallPointerQuery();
    tm::TVec2<float> position{-1.0f, -1.0f};
    EXPECT_FALSE(translator.QueryPointer(position));
    EnterMouseMode();
    ASSERT_TRUE(translator.QueryPointer(position));
    EXPECT_EQ(position.x, 7.0f);
    EXPECT_EQ(position.y, 9.0f);
    // The application's "HideMouseCursor" leaves mouse mode.
    tm::Functor hide = app->GetFunctor("HideMouseCursor");
    ASSERT_TRUE(hide);
    hide();
    EXPECT_FALSE(translator.IsMouseMode());
    EXPECT_FALSE(translator.QueryPointer(position));
    EXPECT_EQ(host.back(), "cursor:off");
}

TEST_F(InputTranslatorTest, WithoutAnApplicationOnlyMouseModeMoves) {
    translator.SetApplication(nullptr);
    Down(XK_Up);
    translator.OnKeyUp(XK_Up);
    Pointer(PointerInput::kMotion, 1, 1);
    Pointer(PointerInput::kPress, 1, 1, 1);
    translator.OnWheel(120);
    EXPECT_TRUE(notes.empty());
    EXPECT_TRUE(journal.empty());
    EXPECT_TRUE(translator.IsMouseMode());
}

}  // namespace
}  // namespace mirel::zemo
