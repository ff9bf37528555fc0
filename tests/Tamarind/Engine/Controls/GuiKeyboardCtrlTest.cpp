// The on-screen keyboard inside menus loaded from files: keys made from a
// layout file when the menu builds its focus, the actions a key press runs on
// the edit that "SetEdit" names, page changes and the focus, border handlers,
// key sizing, the saved page, creation by name and cloning.
#include "Engine/Controls/ControlContainer.h"
#include "Engine/Controls/GuiControls.h"
#include "Engine/Controls/GuiKeyboardCtrl.h"
#include "Engine/Input/FocusMap.h"
#include "Engine/Input/Keys.h"
#include "Engine/Menus/MenuInfo.h"
#include "Engine/Menus/MenuSpore.h"
#include "Engine/Templates/Generator.h"
#include "Graphics/GraphicsObjects.h"
#include "Graphics/Label.h"
#include "SceneGraph/CloneController.h"
#include "SceneGraph/ElementSearch.h"
#include "SceneGraph/Frame.h"
#include "SceneGraph/Layout.h"
#include "TestSupport/MenuKit.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel::tm {
namespace {

using Calls = std::vector<std::string>;

// Copies by pointer and length, so the text needs no closing NUL and a NUL inside it would survive
// into the comparison.
std::string S(const TDesC8& text) { return std::string(text.Ptr(), size_t(text.Length())); }
std::u16string Units(const CString& text) { return std::u16string(text.Ptr(), size_t(text.Length())); }

// "abc" is the default page, so the tests reach it both by name and by asking for a page that does
// not exist. The twelve symbols of "grid" have no Type and therefore come out as "Char" keys;
// their number is what the sizing test reckons with. "@@" is the action that types one "@", since
// a single "@" opens a command.
constexpr const char* kKeys = R"(<KeyLayout>
    <Page Id="abc" Default="1">
      <Symbol Text="a" Act="a"/>
      <Symbol Text="@" Act="@@"/>
      <Symbol Text="&lt;" Type="Wide" Act="@Backspace"/>
      <Symbol Text="123" Type="Wide" Act="@Page:Digits"/>
      <Symbol Text="x" Act="@Clear"/>
    </Page>
    <Page Id="Digits"><Symbol Text="1" Act="1"/><Symbol Text="abc" Type="Wide" Act="@Page:abc"/></Page>
    <Page Id="grid">
      <Symbol/><Symbol/><Symbol/><Symbol/><Symbol/><Symbol/><Symbol/><Symbol/><Symbol/><Symbol/><Symbol/><Symbol/>
    </Page>
  </KeyLayout>)";

// A key shows its text and runs its action when clicked.
constexpr const char* kMenu = R"(<Scene><Menu>
    <Frame Name="field" Control="edit"><Layout Name="c"><Label Name="Value"/></Layout></Frame>
    <Frame Name="other" Control="button"><Layout Name="c"/></Frame>
    <Layout Name="keys" Type="horizontal_bricks" LocalBox="0 0 0 100 100 0" DeclRef="1"/>
    <KeyboardCtrl Name="kb" KeyLayoutId="keys.xml" CurrentPage="abc" Relayout="1" OnBottom="bottom">
      <Generator Target="1"><Items>
        <Frame Name="|Act>OnClick|Char" Control="button" Box="1 1"><Layout><Label Name="|Text>Text|Caption"/></Layout></Frame>
        <Frame Name="|Act>OnClick|Wide" Control="button" Box="2 1"><Layout><Label Name="|Text>Text|Caption"/></Layout></Frame>
      </Items></Generator>
    </KeyboardCtrl>
  </Menu></Scene>)";

// The members point into the scene of the menu loaded by the constructor. A test that loads
// another menu has to look its elements up again, because `keyboard` and `keys` go on holding
// those of the first one.
class KeyboardCtrlTest : public ::testing::Test {
protected:
    KeyboardCtrlTest() {
        // A static local is initialised once, so the graphics classes are registered a single time
        // however many tests build this fixture. It must come before the first load, which creates
        // such objects.
        static const bool registered = [] {
            RegisterGraphicsObjects();
            return true;
        }();
        (void)registered;
        // Both files have to be in the folder before Load: reloading the menu reads the scene and
        // already builds the keys from "keys.xml".
        app.folder.Write("keys.xml", kKeys);
        app.folder.Write("menu.xml", kMenu);
        menu = Load("menu.xml");
        keyboard = dynamic_pointer_cast<KeyboardCtrl>(Find("kb"));
        keys = dynamic_pointer_cast<Layout>(Find("keys"));
    }

    shared_ptr<Menu> Load(const char* file) {
        shared_ptr<Menu> loaded(new Menu(file));
        // EXPECT and not ASSERT, because ASSERT returns without a value and this method must
        // return the menu. A failed load is thus reported with its file name and the test goes on.
        EXPECT_TRUE(loaded->Reload(app.GetLoadContext())) << file;
        return loaded;
    }
    // Searches the menu held at the moment of the call, so after a test replaces `menu` the same
    // name leads to the new scene.
    shared_ptr<BaseSGElement> Find(const char* name) const {
        return FindElementByName(shared_ptr<BaseSGElement>(menu->GetMenuInfo()), name);
    }
    // The keys shown now: each key's template name and caption.
    static std::string Keys(const Layout& target) {
        // The string follows the order of the children, so one comparison covers the number of
        // keys, their order, template and caption. A key "a" of the Char template adds "Char:a "
        // with its trailing space; a key without a caption label would add "Char: ".
        std::string shown;
        for (const shared_ptr<BaseSGElement>& key : target.m_Children) {
            auto* caption = dynamic_cast<Label*>(FindElementByName(key, "Caption").get());
            shown += S(key->m_Name) + ":";
            // Narrowing each unit to char keeps the caption intact only for ASCII, which is all
            // that the captions in kKeys use.
            if (caption)
                for (char16_t unit : Units(caption->m_Text)) shown += char(unit);
            shown += " ";
        }
        return shown;
    }
    // The button the controls creator made for the key at `index`.
    shared_ptr<Focusable> Key(size_t index) const {
        // Matches on the frame instead of taking the button at the same index, so nothing here
        // depends on the order in which the buttons were created. A page change replaces the
        // frames, so a result from before it must not be reused.
        const auto& buttons = keyboard->m_Component->m_Controls->m_Buttons;
        for (const shared_ptr<Focusable>& button : buttons)
            if (dynamic_cast<Button&>(*button).GetFrame() == keys->m_Children.at(index)) return button;
        return nullptr;
    }
    // Presses Enter on the key at `index` through the menu.
    void Press(size_t index) {
        // The press is given to the menu and not to the button, so the key must hold the focus
        // first. The key still has the focus when its action runs, which is the case the page
        // change test needs.
        menu->SetFocus(Key(index));
        menu->OnKeyPress(KeyEnter);
    }
    // The cast to a reference throws if the control is not an edit, so a wrong scene stops the
    // test here instead of giving a null pointer.
    Edit& Field() { return dynamic_cast<Edit&>(*menu->FindControl("field")); }

    // Declared first and therefore destroyed last: the menu and the elements are released while
    // the application they were loaded with still exists.
    MenuApplication app;
    shared_ptr<Menu> menu;
    shared_ptr<KeyboardCtrl> keyboard;
    shared_ptr<Layout> keys;
};

TEST_F(KeyboardCtrlTest, TheMenuBuildsTheKeysOfTheCurrentPageWithoutALayoutPass) {
    ASSERT_TRUE(keyboard);
    ASSERT_TRUE(keys);
    EXPECT_EQ(Keys(*keys), "Char:a Char:@ Wide:< Wide:123 Char:x ");
    ASSERT_TRUE(keyboard->m_Component);
    EXPECT_EQ(S(keyboard->m_Component->m_Name), "kb");
    EXPECT_EQ(menu->FindChildComponent("kb"), keyboard->m_Component);
    // The menu also has the controls "field" and "other", yet the count is five: the keyboard's
    // component lists only its own keys.
    EXPECT_EQ(keyboard->m_Component->m_Controls->m_Buttons.size(), 5u);
    EXPECT_EQ(keyboard->m_Component->m_FocusMap->GetCount(), 5);
    EXPECT_EQ(keyboard->m_Component->GetContent(), std::vector<shared_ptr<BaseSGElement>>{keys});
    // No layout pass yet: the keys have no boxes.
    EXPECT_EQ(dynamic_cast<Frame&>(*keys->m_Children[1]).LocalBox.max.x, 0.0f);

    keyboard->SetPage("abc");  // with a layout pass
    EXPECT_GT(dynamic_cast<Frame&>(*keys->m_Children[1]).LocalBox.max.x, 0.0f);
}

TEST_F(KeyboardCtrlTest, SetEditBindsTheKeysToTheEdit) {
    // The numbers after the two names are the edit flags, 0, and the greatest length, 3. Both can
    // be left out, as other tests here do.
    menu->GetFunctor("SetEdit:kb:field:0:3")();
    Edit& field = Field();
    // The target is held as the IEditable face of the edit. The cast turns the edit's address into
    // that face's address, so that the two pointers can be compared.
    EXPECT_EQ(keyboard->m_EditTarget.get(), static_cast<IEditable*>(&field));
    EXPECT_EQ(field.GetEditFlags(), 0);
    EXPECT_EQ(field.GetMaxLength(), 3);

    // From an empty field: "a" gives "a", "@@" gives "a@", "@Clear" leaves it, and "@Backspace"
    // takes the last character and leaves "a". The text stays below the limit of 3 throughout.
    Press(0);  // "a"
    Press(1);  // "@@"
    EXPECT_EQ(Units(field.GetText()), u"a@");
    Press(4);  // "@Clear" does nothing on this control
    Press(2);  // "@Backspace"
    EXPECT_EQ(Units(field.GetText()), u"a");
}

TEST_F(KeyboardCtrlTest, ActionsOnTheEditTarget) {
    menu->GetFunctor("SetEdit:kb:field:0")();
    struct Row {
        const char* action;
        const char16_t* text;
    };
    // Each row starts from "xy". Plain text is decoded from UTF-8 and appended, so the four bytes
    // of the second row add two characters. A lone "@", "@Clear", "$name" and the empty action
    // leave the text alone. KeyboardDataProvider answers "@", "@Clear" and "$" differently, so the
    // two tables must not be made equal.
    const Row rows[] = {
        {"b", u"xyb"},   {"\xC3\xA4\xC3\xB6", u"xy\u00E4\u00F6"}, {"@@", u"xy@"}, {"@", u"xy"},
        {"@Clear", u"xy"}, {"@Backspace", u"x"}, {"$name", u"xy"}, {"", u"xy"},
    };
    for (const Row& row : rows) {
        // Set again for each row, so that a row's result does not depend on what the rows before
        // it typed or removed.
        Field().SetText(CString(u"xy"));
        keyboard->OnKey(row.action);
        EXPECT_EQ(Units(Field().GetText()), std::u16string(row.text)) << row.action;
    }
    // An action beginning with NUL is ignored whatever follows.
    keyboard->OnKey(CStringA(TDesC8("\0a", 2)));
    // The last row left "xy" in the field. The action was built with the explicit length 2, since
    // a plain literal would end at the NUL and only repeat the empty action; the "a" behind the
    // NUL is not typed either.
    EXPECT_EQ(Units(Field().GetText()), u"xy");
}

TEST_F(KeyboardCtrlTest, WithoutAnEditTargetNothingHappens) {
    keyboard->OnKey("a");
    // Page actions need an edit target too, although they do not touch the edit. The press below
    // shows the same through a real key.
    keyboard->OnKey("@Page:Digits");
    Press(3);
    EXPECT_EQ(S(keyboard->m_CurrentPage), "abc");
    EXPECT_EQ(Keys(*keys), "Char:a Char:@ Wide:< Wide:123 Char:x ");
    EXPECT_EQ(Units(Field().GetText()), u"");
}

TEST_F(KeyboardCtrlTest, APageKeyRebuildsTheKeysAndKeepsTheFocusOnTheKeyboard) {
    // Binds an edit first, because without one the page key would be ignored.
    menu->GetFunctor("SetEdit:kb:field")();
    Press(3);  // "@Page:Digits", pressed through the key that the rebuild removes
    EXPECT_EQ(S(keyboard->m_CurrentPage), "Digits");
    EXPECT_EQ(Keys(*keys), "Char:1 Wide:abc ");
    EXPECT_EQ(keyboard->m_Component->m_Controls->m_Buttons.size(), 2u);
    // The pressed key went away with the old page, so the focus has moved to the first key of the
    // new one. Key(0) is looked up after the rebuild and finds the new button.
    EXPECT_EQ(menu->GetFocused(), Key(0));

    // From outside the keyboard the focus stays where it is.
    const shared_ptr<Focusable> other = menu->FindControl("other");
    menu->SetFocus(other);
    keyboard->OnKey("@Page:abc");
    EXPECT_EQ(Keys(*keys), "Char:a Char:@ Wide:< Wide:123 Char:x ");
    EXPECT_EQ(menu->GetFocused(), other);

    // An unknown page is the default page.
    keyboard->OnKey("@Page:None");
    // The name asked for is kept even though the default page is shown, so m_CurrentPage may name
    // a page that the layout does not have.
    EXPECT_EQ(S(keyboard->m_CurrentPage), "None");
    EXPECT_EQ(Keys(*keys), "Char:a Char:@ Wide:< Wide:123 Char:x ");
}

TEST_F(KeyboardCtrlTest, BorderHandlersFromTheEventsOnward) {
    Calls calls;
    // The functor refers to `calls` and does not copy it, so it may run only while this test's
    // body is running.
    const auto handler = [&calls](const char* name) {
        return MakeStaticFunctor([&calls, name] { calls.push_back(name); });
    };
    KeyboardCtrlComponent& component = *keyboard->m_Component;
    struct Row {
        bool left, right, top, bottom;
        FocusDirection border;
        int32_t result;
        const char* ran;
    };
    // The search starts at the handler of the border that was hit and goes on through left, right,
    // top and bottom, without starting over. FocusLeft with only a bottom handler therefore runs
    // "bottom", while FocusDown with only a left handler runs nothing and gives 0. FocusNext is no
    // border and gives 0 even with all four set.
    const Row rows[] = {
        {false, false, false, true, FocusLeft, 1, "bottom"},
        {true, false, false, false, FocusDown, 0, ""},
        {true, true, false, false, FocusRight, 1, "right"},
        {false, false, true, true, FocusUp, 1, "top"},
        {true, true, true, true, FocusNext, 0, ""},
    };
    for (const Row& row : rows) {
        calls.clear();
        keyboard->m_OnLeft = row.left ? handler("left") : Functor();
        keyboard->m_OnRight = row.right ? handler("right") : Functor();
        keyboard->m_OnTop = row.top ? handler("top") : Functor();
        keyboard->m_OnBottom = row.bottom ? handler("bottom") : Functor();
        EXPECT_EQ(component.OnBorder(nullptr, row.border), row.result) << int(row.border);
        // An empty `ran` stands for no call at all, so a row without a handler is compared with an
        // empty list and not with a list of one empty name.
        EXPECT_EQ(calls, row.ran[0] ? Calls{row.ran} : Calls{}) << int(row.border);
    }

    // The scene's handler, then none once the keyboard is gone.
    menu = Load("menu.xml");
    keyboard = dynamic_pointer_cast<KeyboardCtrl>(Find("kb"));
    // Holds the component by itself, so that it can still be asked after the menu and the keyboard
    // are released.
    const shared_ptr<KeyboardCtrlComponent> loaded = keyboard->m_Component;
    EXPECT_EQ(loaded->OnBorder(nullptr, FocusDown), 1);
    EXPECT_EQ(app.values->called, Calls{"bottom"});
    menu = nullptr;
    keyboard = nullptr;
    keys = nullptr;
    // The component does not keep its keyboard alive. With the keyboard gone it has neither
    // handlers nor content, and it answers with 0 and an empty list.
    EXPECT_EQ(loaded->OnBorder(nullptr, FocusDown), 0);
    EXPECT_TRUE(loaded->GetContent().empty());
}

TEST_F(KeyboardCtrlTest, AutoSizeFitsTheKeysIntoAGrid) {
    struct Row {
        int32_t type;
        float layoutRatio;
        float keyRatio;
        float width;
        float height;
    };
    // A key is one column wide and one row high, as fractions of the whole. With ratio 1 the
    // twelve keys go into 4 by 4 cells, so 1/4 each way. With a layout ratio of 2 they go into 3
    // rows of 6, so 1/6 by 1/3. A key ratio of 0 or another layout type leaves the "1 1" box of
    // the Char template.
    const Row rows[] = {
        {Layout::kHorizontalBricks, 1.0f, 1.0f, 0.25f, 0.25f},  // 12 keys: 4 rows, 4 columns
        {Layout::kVerticalBricks, 1.0f, 1.0f, 0.25f, 0.25f},
        {Layout::kHorizontalBricksRightLeft, 2.0f, 1.0f, 1.0f / 6.0f, 1.0f / 3.0f},  // 3 rows, 6 columns
        {Layout::kLeftRight, 1.0f, 1.0f, 1.0f, 1.0f},  // no sum: the keys keep their boxes
        {Layout::kHorizontalBricks, 1.0f, 0.0f, 1.0f, 1.0f},
    };
    // Off by default, so without this line the keys would keep the boxes of their templates.
    keyboard->m_AutoSize = 1;
    for (const Row& row : rows) {
        keys->m_Type = row.type;
        keyboard->m_LayoutAspectRatio = row.layoutRatio;
        keyboard->m_KeyAspectRatio = row.keyRatio;
        // The type and ratios have to be set before this call, which makes the keys and sizes
        // them. It does so even when "grid" is already the current page, and the new keys start
        // again from the template's box: the fourth row finds 1.0 and not the 1/6 of the third.
        keyboard->SetPage("grid");
        ASSERT_EQ(keys->m_Children.size(), 12u);
        for (const shared_ptr<BaseSGElement>& key : keys->m_Children) {
            const auto& frame = dynamic_cast<Frame&>(*key);
            EXPECT_FLOAT_EQ(frame.Box.MaxX.Value, row.width) << row.type << " " << row.layoutRatio;
            EXPECT_FLOAT_EQ(frame.Box.MaxY.Value, row.height) << row.type << " " << row.layoutRatio;
        }
    }
}

TEST_F(KeyboardCtrlTest, ABroughtBackMenuShowsThePageItLeft) {
    menu->GetFunctor("SetEdit:kb:field")();
    keyboard->OnKey("@Page:Digits");
    // The page is the only thing saved; the edit target set above is not among the parameters.
    const Component::ComponentInfo saved = keyboard->m_Component->SaveState();
    ASSERT_EQ(saved.Parameters.size(), 1u);
    EXPECT_EQ(S(saved.Parameters[0].Name), "CurrentPage");
    EXPECT_EQ(S(saved.Parameters[0].Value), "Digits");

    shared_ptr<MenuSpore> spore = menu->GetSpore();
    ASSERT_TRUE(spore);
    shared_ptr<Menu> back = spore->Create();
    ASSERT_TRUE(back->Reload(app.GetLoadContext()));
    // The restored menu has a scene of its own, which Find does not search. The file says
    // CurrentPage="abc", so finding the "Digits" keys there shows that the saved page wins over
    // the declared one.
    auto* target = dynamic_cast<Layout*>(FindElementByName(shared_ptr<BaseSGElement>(back->GetMenuInfo()), "keys").get());
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(Keys(*target), "Char:1 Wide:abc ");
}

TEST_F(KeyboardCtrlTest, AMissingLayoutLeavesNoKeys) {
    keyboard->m_KeyLayoutId = "missing.xml";
    // Changing the id loads nothing by itself. This call makes the component read the layout
    // again, and the failed read leaves m_Layout empty.
    keyboard->m_Component->SetOverviewMode(OverviewRequest());
    EXPECT_FALSE(keyboard->m_Layout);
    keyboard->SetPage("Digits");
    // The page name changes although no keys can be built for it. The provider's SetPage, in
    // contrast, keeps the old name when it has no layout.
    EXPECT_EQ(S(keyboard->m_CurrentPage), "Digits");
    EXPECT_EQ(Keys(*keys), "Char:a Char:@ Wide:< Wide:123 Char:x ");  // the old keys stay
}

TEST_F(KeyboardCtrlTest, MadeByNameAndCloned) {
    shared_ptr<Referenced> made = CreateObjectByClassName("KeyboardCtrl", TypeOf<BaseSGElement>());
    auto* fresh = dynamic_cast<KeyboardCtrl*>(made.get());
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->m_AutoSize, 0);
    EXPECT_EQ(fresh->m_LayoutAspectRatio, 1.0f);
    EXPECT_EQ(fresh->m_KeepAspect, 1);
    // An IEditor is handed out as a service, but the KeyboardFunctions face is not, so asking for
    // it gives null.
    EXPECT_EQ(fresh->GetService(TypeOf<IEditor*>()), static_cast<IEditor*>(fresh));
    EXPECT_EQ(fresh->GetService(TypeOf<KeyboardFunctions*>()), nullptr);

    // Three values that differ from the defaults, so that the checks at the end can tell a copied
    // value from a fresh one.
    keyboard->m_AutoSize = 1;
    keyboard->m_KeyAspectRatio = 2.0f;
    keyboard->m_KeepAspect = 0;
    keyboard->m_OnTop = MakeStaticFunctor([] {});
    CloneController controller;
    // The whole scene is cloned and not just the keyboard, so that the copy's reference to "keys"
    // has a cloned layout to point to.
    const shared_ptr<BaseSGElement> copyRoot = controller.CloneScene(shared_ptr<BaseSGElement>(menu->GetMenuInfo()));
    auto copy = dynamic_pointer_cast<KeyboardCtrl>(FindElementByName(copyRoot, "kb"));
    ASSERT_TRUE(copy);
    EXPECT_NE(copy, keyboard);
    // The loaded key layout is shared between the two keyboards, while the generator below is a
    // separate object.
    EXPECT_EQ(copy->m_Layout, keyboard->m_Layout);
    ASSERT_TRUE(copy->m_Generator);
    EXPECT_NE(copy->m_Generator, keyboard->m_Generator);
    // The reference is led over to the copy's own layout; left as it was, the copy would build its
    // keys in the original scene.
    EXPECT_EQ(copy->m_Relayout.get(), FindElementByName(copyRoot, "keys").get());
    EXPECT_EQ(S(copy->m_KeyLayoutId), "keys.xml");
    EXPECT_EQ(S(copy->m_CurrentPage), "abc");
    EXPECT_EQ(copy->m_OnTop, keyboard->m_OnTop);
    EXPECT_EQ(copy->m_OnBottom, keyboard->m_OnBottom);
    // The component is not carried over, and neither are the sizing values: 1, 2.0 and 0 in the
    // original are back at their defaults 0, 1.0 and 1 in the copy.
    EXPECT_FALSE(copy->m_Component);
    EXPECT_EQ(copy->m_AutoSize, 0);
    EXPECT_EQ(copy->m_KeyAspectRatio, 1.0f);
    EXPECT_EQ(copy->m_KeepAspect, 1);
}

}  // namespace
}  // namespace mirel::tm
