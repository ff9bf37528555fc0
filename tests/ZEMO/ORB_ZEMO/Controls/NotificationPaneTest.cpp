// The notification pane in the application over its own test scene: message
// templates and texts, the display time and replacement, the modal take-over
// of the top menu's keys, handlers and focus and their return, and the
// application's message and view.

#include "Engine/Input/FocusMap.h"
#include "Engine/Input/KeyAliases.h"
#include "Engine/Menus/Menu.h"
#include "Engine/Menus/MenuInfo.h"
#include "Engine/Menus/MenuSpore.h"
#include "Graphics/Label.h"
#include "Graphics/Predrawer.h"
#include "ORB_ZEMO/Controls/NotificationPane.h"
#include "ORB_ZEMO/ZEMO.h"
#include "Periphery/NetworkManager.h"
#include "SceneGraph/ElementSearch.h"
#include "SceneGraph/Frame.h"
#include "SceneGraph/Group.h"
#include "TestSupport/LogFolderEnvironment.h"
#include "ZEMO/ORB_ZEMO/PaneKit.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel::zemo {
namespace {

using pane_kit::Notes;
using pane_kit::PaneApp;
using tm::shared_ptr;
using tm::TDesC8;

const ::testing::Environment* const g_LogFolder = ::testing::AddGlobalTestEnvironment(new LogFolderEnvironment);

// Platform codes as a host maps them.
constexpr uint32_t kPlatformUp = 38, kPlatformEnter = 13, kPlatformBack = 27, kPlatformHome = 36,
                   kPlatformDigit = 49;

// A reminder-like notice whose "Dismiss" its owner answers by hiding the pane.
struct Dismissable final : tm::SceneDataProvider {
    TDesC8 GetClassName() const override { return "Dismissable"; }
    const tm::TypeDesc* GetType() const override { return tm::TypeOf<tm::SceneDataProvider>(); }
    TDesC8 GetType() override { return "Reminder"; }
    tm::Functor GetFunctor(const TDesC8& name) override {
        if (name != TDesC8("Dismiss")) return nullptr;
        return tm::MakeStaticFunctor([this] {
            ++dismissed;
            pane->Hide();  // its owner hides the notice, the handler still running
        });
    }
    using tm::DataSource::GetFunctor;
    NotificationPane* pane = nullptr;
    int dismissed = 0;
};

class NotificationPaneTest : public ::testing::Test {
protected:
    NotificationPaneTest() : pane(*tm::FindService<NotificationPane>(env.app.get())) {}

    // The one item the pane shows, or null.
    shared_ptr<tm::BaseSGElement> Item() const {
        const shared_ptr<tm::Group> target = pane.GetTarget();
        return target && target->m_Children.size() == 1 ? target->m_Children.front() : nullptr;
    }
    std::string ItemName() const {
        const shared_ptr<tm::BaseSGElement> item = Item();
        return item ? std::string(item->m_Name.Ptr(), size_t(item->m_Name.Length())) : "";
    }
    std::u16string LabelText(const char* name) const {
        const shared_ptr<tm::Label> label = tm::SGConvert<tm::Label>(tm::FindElementByName(Item(), name));
        if (!label) return u"<none>";
        return std::u16string(label->m_Text.Ptr(), size_t(label->m_Text.Length()));
    }
    shared_ptr<tm::SceneDataProvider> Reminder() {
        // A notice with the reminder template, given plainly.
        struct ReminderData final : tm::SceneDataProvider {
            TDesC8 GetClassName() const override { return "ReminderData"; }
            const tm::TypeDesc* GetType() const override { return tm::TypeOf<tm::SceneDataProvider>(); }
            TDesC8 GetType() override { return "Reminder"; }
        };
        return shared_ptr<tm::SceneDataProvider>(new ReminderData());
    }

    PaneApp env;
    NotificationPane& pane;
};

TEST_F(NotificationPaneTest, TheApplicationKeepsThePaneAndShowsItsRootAsView) {
    EXPECT_EQ(env.app->GetNotificationPane().get(), &pane);
    ASSERT_TRUE(pane.GetRoot());
    const shared_ptr<tm::BaseSGElement> view = env.app->GetTopView("$NotificationPane");
    auto* group = dynamic_cast<tm::Group*>(view.get());
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->m_Name, TDesC8("~"));
    ASSERT_EQ(group->m_Children.size(), 1u);
    EXPECT_EQ(group->m_Children.front().get(), pane.GetRoot().get());
    EXPECT_EQ(pane.GetService(tm::TypeOf<tm::IScreenLayer*>()), static_cast<tm::IScreenLayer*>(&pane));
    EXPECT_EQ(pane.GetService(tm::TypeOf<tm::IKeyable*>()), nullptr);
}

TEST_F(NotificationPaneTest, MessagesPickTheirTemplateAndShowTheDecodedTranslatedText) {
    const struct {
        int32_t kind;
        const char* text;
        const char* item;
        std::u16string shown;
    } rows[] = {
        {4, "NoService", "MessageError", u"Service unavailable"},  // translated
        {1, "NoService", "MessageInfo", u"Service unavailable"},
        {2, "\xD0\x9F\xD1\x80\xD0\xB8", "MessageInfo", u"\u041F\u0440\u0438"},  // UTF-8 decoded, no entry
        {0, "", "MessageInfo", u""},
    };
    for (const auto& row : rows) {
        ASSERT_TRUE(pane.ShowMessage(row.kind, row.text, -1)) << row.text;
        EXPECT_EQ(ItemName(), row.item) << row.text;
        EXPECT_EQ(LabelText("Text"), row.shown) << row.text;
    }
    // Every wide name is the text; narrow names are not the message's.
    MessageProvider message(1, "NoService");
    tm::CString wide;
    ASSERT_TRUE(message.GetString("Whatever", wide));
    EXPECT_EQ(wide, tm::CString::FromUtf8("Service unavailable"));
    tm::CStringA narrow;
    EXPECT_FALSE(message.GetStringId("Text", narrow));
    EXPECT_EQ(MessageProvider().GetType(), TDesC8("MessageInfo"));
}

TEST_F(NotificationPaneTest, OtherLookupsFallBackToTheTopMenu) {
    ASSERT_TRUE(pane.ShowMessage(1, "x", -1));
    EXPECT_TRUE(tm::FindElementByName(Item(), "Unnamed"));  // no menu: nothing answers "MenuName"
    env.PushMenu("PlainMenu.xml");
    ASSERT_TRUE(pane.ShowMessage(1, "x", -1));
    EXPECT_FALSE(tm::FindElementByName(Item(), "Unnamed"));
    EXPECT_TRUE(tm::FindElementByName(Item(), "Menu"));  // the menu's "MenuName"
}

TEST_F(NotificationPaneTest, DisplayTimesAndReplacement) {
    const struct {
        int32_t displayTime;
        uint32_t hiddenAfter;  // 0: stays
    } rows[] = {{-2, 3000}, {0, 10}, {500, 500}, {-1, 0}};
    for (const auto& row : rows) {
        ASSERT_TRUE(pane.ShowMessage(1, "a", row.displayTime));
        const uint32_t until = row.hiddenAfter ? row.hiddenAfter : 60000;
        env.kit.time.Run(until - 10);
        EXPECT_TRUE(Item()) << row.displayTime;
        env.kit.time.Run(10);
        EXPECT_EQ(!Item(), row.hiddenAfter != 0) << row.displayTime;
        pane.Hide();
    }
    // A second message replaces the first at once; the first one's timer is gone.
    ASSERT_TRUE(pane.ShowMessage(1, "first", 1000));
    env.kit.time.Run(900);
    ASSERT_TRUE(pane.ShowMessage(4, "second", 2000));
    EXPECT_EQ(ItemName(), "MessageError");
    env.kit.time.Run(1500);
    EXPECT_EQ(ItemName(), "MessageError");
    env.kit.time.Run(500);
    EXPECT_FALSE(Item());
}

TEST_F(NotificationPaneTest, RefusalsAndHidingNothing) {
    EXPECT_FALSE(pane.Hide());
    EXPECT_FALSE(pane.Show(nullptr, -1, false));
    // A type without template: false, after the shown notice went.
    ASSERT_TRUE(pane.ShowMessage(1, "a", -1));
    struct Untemplated final : tm::SceneDataProvider {
        TDesC8 GetClassName() const override { return "Untemplated"; }
        const tm::TypeDesc* GetType() const override { return tm::TypeOf<tm::SceneDataProvider>(); }
        TDesC8 GetType() override { return "Nothing"; }
    };
    EXPECT_FALSE(pane.Show(shared_ptr<tm::SceneDataProvider>(new Untemplated()), -1, false));
    EXPECT_FALSE(Item());
    EXPECT_FALSE(pane.GetProvider());
    // Modal without a menu, or over a menu that does not show the pane: refused, nothing shown.
    EXPECT_FALSE(pane.Show(Reminder(), -1, true));
    env.PushMenu("PlainMenu.xml");
    EXPECT_FALSE(pane.Show(Reminder(), -1, true));
    EXPECT_FALSE(Item());
    EXPECT_FALSE(pane.IsModal());
    // The application's message: an information for 3 s.
    env.app->ShowMessage("NoService");
    EXPECT_EQ(ItemName(), "MessageInfo");
    env.kit.time.Run(3000);
    EXPECT_FALSE(Item());
}

TEST_F(NotificationPaneTest, ModalNoticeTakesKeysHandlersAndFocusUntilHidden) {
    tm::KeycodeAliasMap& aliases = tm::GetKeycodeAliasMap();
    aliases = {{kPlatformUp, tm::KeyUp},
               {kPlatformEnter, tm::KeyEnter},
               {kPlatformBack, tm::KeyBack},
               {kPlatformHome, tm::KeyHome},
               {kPlatformDigit, tm::EKeyCode('1')}};
    const tm::KeycodeAliasMap before = aliases;
    const shared_ptr<tm::Menu> menu = env.PushMenu("NoticeMenu.xml");
    ASSERT_EQ(env.app->GetTopMenu().get(), menu.get());
    const shared_ptr<tm::MenuInfo> info = menu->GetMenuInfo();
    ASSERT_TRUE(info && info->m_OnBack);
    ASSERT_EQ(menu->m_FocusMap->GetCount(), 1);  // the menu's own button
    const shared_ptr<tm::Focusable> ownButton = menu->GetFocused();
    ASSERT_TRUE(ownButton);

    ASSERT_TRUE(pane.Show(Reminder(), -1, true));
    menu->SetFocus(menu->m_FocusMap->GetByIndex(1));  // on the notice's button
    EXPECT_TRUE(pane.IsModal());
    // Only arrows, Enter and Back stay mapped; Home and digits reach no menu.
    EXPECT_EQ(tm::TranslatePlatformKey(kPlatformUp), tm::KeyUp);
    EXPECT_EQ(tm::TranslatePlatformKey(kPlatformEnter), tm::KeyEnter);
    EXPECT_EQ(tm::TranslatePlatformKey(kPlatformBack), tm::KeyBack);
    for (uint32_t code : {kPlatformHome, kPlatformDigit})
        EXPECT_EQ(tm::TranslatePlatformKey(code), tm::EKeyCode(code + tm::KeyPlatformBase)) << code;
    // The menu's handlers are the pane's: none but Back, the notice's.
    for (const tm::Functor* handler : {&info->m_OnLeft, &info->m_OnRight, &info->m_OnTop, &info->m_OnBottom,
                                       &info->m_OnBeforeFirst, &info->m_OnAfterLast})
        EXPECT_FALSE(*handler);
    EXPECT_TRUE(info->m_OnBack);
    menu->OnLeft();
    // Keys on the notice run no key script of the menu's.
    menu->OnKeyPress(tm::KeyBack);
    EXPECT_TRUE(env.notes.empty());
    // The focus moves among the notice's two buttons only.
    EXPECT_EQ(menu->m_FocusMap->GetCount(), 2);

    EXPECT_TRUE(pane.Hide());
    EXPECT_FALSE(pane.IsModal());
    EXPECT_EQ(tm::GetKeycodeAliasMap(), before);
    menu->OnBack();
    menu->OnLeft();
    menu->OnKeyPress(tm::KeyBack);
    EXPECT_EQ(env.notes, (Notes{"Back", "Left", "KeyPress"}));
    EXPECT_TRUE(menu->GetPendingSpore());
    EXPECT_EQ(menu->m_FocusMap->GetCount(), 1);
    EXPECT_EQ(menu->GetFocused().get(), ownButton.get());  // arrows move it again
    EXPECT_FALSE(Item());
}

// Back released over a notice of a lasting state (no time-out, not modal)
// puts it away and reaches no menu; the next Back is the menu's. A timed
// notice, or none, or one the top menu does not show, leaves Back to the
// menu; a modal one takes it through the menu it holds (BackDismissesAModalNotice).
TEST_F(NotificationPaneTest, BackPutsALastingNoticeAway) {
    env.PushMenu("NoticeMenu.xml");
    const struct {
        int32_t kind;
        int32_t displayTime;
        bool taken;
    } rows[] = {{4, -1, true}, {1, -1, true}, {4, 5000, false}, {1, -2, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.kind << " " << row.displayTime);
        env.notes.clear();
        ASSERT_TRUE(pane.ShowMessage(row.kind, "NoService", row.displayTime));
        EXPECT_EQ(env.app->OnRepeaterKeyUp(tm::KeyBack), tm::EventHandled);
        EXPECT_EQ(!Item(), row.taken);
        EXPECT_EQ(env.notes, row.taken ? Notes{} : Notes{"Back"});
        pane.Hide();
        EXPECT_FALSE(pane.TakeBack());
        env.app->OnRepeaterKeyUp(tm::KeyBack);
        EXPECT_EQ(env.notes.back(), "Back");
    }
    env.PushMenu("PlainMenu.xml");
    ASSERT_TRUE(pane.ShowMessage(4, "NoService", -1));
    env.app->OnRepeaterKeyUp(tm::KeyBack);
    EXPECT_TRUE(Item());
    EXPECT_EQ(env.notes.back(), "PlainBack");
}

// A menu pushed over the one the notice took keeps its maps; the covered one
// gets its spore, handlers and maps back all the same.
TEST_F(NotificationPaneTest, ACoveredMenuGetsItsHandlersBack) {
    const shared_ptr<tm::Menu> under = env.PushMenu("NoticeMenu.xml");
    ASSERT_TRUE(pane.Show(Reminder(), -1, true));
    const shared_ptr<tm::Menu> over = env.PushMenu("PlainMenu.xml");
    const shared_ptr<tm::IFocusMap> overMap = over->m_FocusMap;
    EXPECT_TRUE(pane.Hide());
    EXPECT_EQ(over->m_FocusMap.get(), overMap.get());
    under->OnBack();
    EXPECT_EQ(env.notes, (Notes{"Back"}));
    EXPECT_TRUE(under->GetPendingSpore());
    EXPECT_EQ(under->m_FocusMap->GetCount(), 1);
}

// A timed modal notice gives everything back when its time is up.
TEST_F(NotificationPaneTest, TimedModalNoticeHidesItself) {
    tm::GetKeycodeAliasMap() = {{kPlatformHome, tm::KeyHome}};
    const shared_ptr<tm::Menu> menu = env.PushMenu("NoticeMenu.xml");
    ASSERT_TRUE(pane.Show(Reminder(), 1000, true));
    EXPECT_TRUE(tm::GetKeycodeAliasMap().empty());
    env.kit.time.Run(1000);
    EXPECT_FALSE(Item());
    EXPECT_EQ(tm::TranslatePlatformKey(kPlatformHome), tm::KeyHome);
    menu->OnBack();
    EXPECT_EQ(env.notes, Notes{"Back"});
}

// Back on a menu a modal notice holds is the notice's: its data's "Dismiss"
// decides (a reminder removes itself, which hides the notice); a notice
// without one is hidden. The menu's own Back does not run, and comes back.
TEST_F(NotificationPaneTest, BackDismissesAModalNotice) {
    const shared_ptr<tm::Menu> menu = env.PushMenu("NoticeMenu.xml");
    const shared_ptr<Dismissable> data(new Dismissable());
    data->pane = &pane;
    ASSERT_TRUE(pane.Show(data, -1, true));
    menu->OnBack();
    EXPECT_EQ(data->dismissed, 1);
    EXPECT_FALSE(Item());
    EXPECT_TRUE(env.notes.empty());

    ASSERT_TRUE(pane.Show(Reminder(), -1, true));
    menu->OnBack();
    EXPECT_FALSE(Item());
    EXPECT_FALSE(pane.IsModal());
    EXPECT_TRUE(env.notes.empty());
    menu->OnBack();
    EXPECT_EQ(env.notes, Notes{"Back"});
}

// A modal notice keeps every key whatever the screen under it does while it
// shows: a back-end request that succeeds (its answer hides only the outage
// notice), a control of the menu that takes the focus, the menu made again,
// or another menu that shows the pane opened by no key (a timer, an answer).
// Enter presses the notice's button and Back dismisses it; neither reaches a
// menu's key script, button or Back.
TEST_F(NotificationPaneTest, AModalNoticeKeepsEveryKeyWhateverTheScreenUnderItDoes) {
    const struct {
        const char* what;
        void (*disturb)(PaneApp& env, const shared_ptr<tm::Focusable>& menuButton);
    } rows[] = {
        {"a request succeeds", [](PaneApp& env, const shared_ptr<tm::Focusable>&) {
             env.kit.network->successListener(tm::NetworkSuccessfulDescription{});
         }},
        {"the menu's button takes the focus", [](PaneApp& env, const shared_ptr<tm::Focusable>& menuButton) {
             env.app->GetTopMenu()->ResetFocus(menuButton);
         }},
        {"the menu is made again", [](PaneApp& env, const shared_ptr<tm::Focusable>&) {
             env.app->GetMenuStack()->Reload();
         }},
        {"another menu opens", [](PaneApp& env, const shared_ptr<tm::Focusable>&) {
             env.PushMenu("NoticeMenu.xml");
         }},
    };
    const auto press = [this](tm::EKeyCode key) {
        env.app->OnRepeaterKeyDown(key);
        env.app->OnRepeaterKeyPress(key);
        env.app->OnRepeaterKeyUp(key);
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        env.app->GetMenuStack()->CloseAll();
        env.PushMenu("NoticeMenu.xml");
        const shared_ptr<tm::Focusable> menuButton = env.app->GetTopMenu()->GetFocused();
        ASSERT_TRUE(menuButton);
        const shared_ptr<Dismissable> data(new Dismissable());
        data->pane = &pane;
        ASSERT_TRUE(pane.Show(data, -1, true));
        env.notes.clear();

        row.disturb(env, menuButton);
        const shared_ptr<tm::Menu> top = env.app->GetTopMenu();
        ASSERT_TRUE(Item());
        press(tm::KeyEnter);
        const shared_ptr<tm::Focusable> focused = top->GetFocused();
        EXPECT_TRUE(focused && top->m_FocusMap->FindFocusable(focused) >= 0 && focused != menuButton);
        press(tm::KeyBack);
        EXPECT_EQ(data->dismissed, 1);
        EXPECT_FALSE(Item());
        EXPECT_EQ(env.app->GetTopMenu(), top);
        EXPECT_EQ(env.notes, Notes{"ClickAction"});  // the notice's button, clicked
        // The menu has its keys again.
        env.notes.clear();
        press(tm::KeyBack);
        EXPECT_EQ(env.notes, (Notes{"KeyPress", "Back"}));
    }
}

// The centre of the named frame as last drawn, in scene units.
tm::TVec2<float> CentreOf(const shared_ptr<tm::BaseSGElement>& root, const char* name) {
    const auto* frame = dynamic_cast<const tm::Frame*>(tm::FindElementByName(root, name).get());
    if (!frame) return {-1.0f, -1.0f};
    const tm::TBox3D<float>& box = frame->GlobalBox;
    return {(box.min.x + box.max.x) / 2, (box.min.y + box.max.y) / 2};
}

// A modal notice takes the pointer as it takes the keys: a click and a move
// over the menu under it reach nothing there, nor does a press begun there
// before the notice showed and released over the notice, while a click on the
// notice's own button acts. Once the notice is gone the menu has the pointer again.
TEST_F(NotificationPaneTest, AModalNoticeTakesThePointerButOverItsOwnButtons) {
    env.app->UpdateViewport(1920, 1080, 1920, 1080);
    const shared_ptr<tm::Menu> menu = env.PushMenu("NoticeMenu.xml");
    const shared_ptr<tm::BaseSGElement> scene(menu->GetMenuInfo());
    tm::PredrawElement(*scene, 1);  // placed as a drawn frame places them, where the pointer finds them
    const tm::TVec2<float> menuButton = CentreOf(scene, "MenuButton");
    ASSERT_GT(menuButton.x, 0.0f);
    const auto click = [this](const tm::TVec2<float>& at) {
        env.app->OnMouseDown(at, 1);
        env.app->OnMouseUp(at, 1);
    };
    // A click is a button's: its feedback as it is pressed, then its action.
    const Notes menuClicked{"ClickAction", "MenuButton"};
    click(menuButton);
    ASSERT_EQ(env.notes, menuClicked);
    env.notes.clear();

    env.app->OnMouseDown(menuButton, 1);  // pressed before the notice shows
    const shared_ptr<Dismissable> data(new Dismissable());
    data->pane = &pane;
    ASSERT_TRUE(pane.Show(data, -1, true));
    env.notes.clear();
    menu->Relayout();
    tm::PredrawElement(*scene, 2);
    const tm::TVec2<float> dismiss = CentreOf(Item(), "Dismiss");
    ASSERT_GT(dismiss.x, 0.0f);
    menu->SetFocus(menu->m_FocusMap->GetByIndex(1));
    const shared_ptr<tm::Focusable> onNotice = menu->GetFocused();
    env.app->OnMouseUp(dismiss, 1);
    click(menuButton);
    env.app->OnMouseMove({menuButton.x + 1.0f, menuButton.y}, 0);
    EXPECT_TRUE(env.notes.empty());
    EXPECT_EQ(menu->GetFocused(), onNotice);
    EXPECT_TRUE(Item());

    click(dismiss);
    EXPECT_EQ(env.notes, Notes{"ClickAction"});
    pane.Hide();
    env.notes.clear();
    click(menuButton);
    EXPECT_EQ(env.notes, menuClicked);
}

}  // namespace
}  // namespace mirel::zemo
