// The message box over a small dialog scene: showing it, the buttons script
// its callbacks choose, the message and check-box texts, and its answers with
// the box on top, under another menu, and after it is gone.
#include "Engine/Controls/GuiMessageBox.h"
#include "Engine/Menus/MenuInfo.h"
#include "Engine/Transitions/TransitionEffect.h"
#include "Graphics/GraphicsObjects.h"
#include "Graphics/Label.h"
#include "SceneGraph/ElementSearch.h"
#include "TestSupport/MenuKit.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel::tm {
namespace {

using Calls = std::vector<std::string>;

// Each script calls a functor, and the application notes its name in `values->called`. That is how
// the tests see which buttons script a box has run.
constexpr const char* kBox = R"(<Scene><Menu>
    <Label Name="Message"/>
    <Frame Name="CheckBox" Control="checkbox"><Layout Name="c">
      <Layout Name="State"><Layout Name="on"/><Layout Name="off"/></Layout>
      <Label Name="ChkText"/>
    </Layout></Frame>
    <Scripts>
      <Script Name="ok"><Call Functor="ok"/></Script>
      <Script Name="ok_cancel"><Call Functor="ok_cancel"/></Script>
      <Script Name="Other"><Call Functor="other"/></Script>
    </Scripts>
  </Menu></Scene>)";

class MessageBoxTest : public ::testing::Test {
protected:
    MessageBoxTest() {
        static const bool registered = [] {
            RegisterGraphicsObjects();
            return true;
        }();
        (void)registered;
        app.folder.Write("box.xml", kBox);
        app.folder.Write("plain.xml", "<Scene><Menu/></Scene>");
    }

    // A callback that notes its name and whether the box was still on top.
    Functor Callback(const char* name) {
        // The top menu is looked at when the callback runs, not when it is made. The suffix thus
        // records whether the closing came before or after the callback.
        return MakeStaticFunctor([this, name] {
            calls.push_back(std::string(name) + (app.topMenu ? ":top" : ":closed"));
        });
    }
    std::string LabelText(const shared_ptr<Menu>& menu, const char* path) {
        auto* label = dynamic_cast<Label*>(FindElementByName(shared_ptr<BaseSGElement>(menu->GetMenuInfo()), path).get());
        if (!label) return "<none>";
        std::string text;
        for (int32_t i = 0; i < label->m_Text.Length(); ++i) text += char(label->m_Text[i]);
        return text;
    }

    MenuApplication app;
    Calls calls;
};

TEST_F(MessageBoxTest, TheCallbacksChooseTheButtonsScript) {
    struct Case {
        bool ok;
        bool cancel;
        Calls scripts;
    };
    // The OK callback decides: with it the box runs "ok_cancel" or "ok", depending on the cancel
    // callback. A cancel callback alone runs no script, the same as none at all.
    const Case cases[] = {
        {true, true, {"ok_cancel"}},
        {true, false, {"ok"}},
        {false, true, {}},
        {false, false, {}},
    };
    for (const Case& c : cases) {
        // Cleared for each case, while the dialog requests are left to add up; that is why four of
        // them are expected after the loop.
        app.values->called.clear();
        shared_ptr<MessageBox> box = MessageBox::Create("box.xml", CString(u"Install?"), c.ok ? Callback("ok") : Functor(),
                                                        c.cancel ? Callback("cancel") : Functor());
        ASSERT_TRUE(box);
        EXPECT_EQ(app.values->called, c.scripts) << c.ok << c.cancel;
        EXPECT_EQ(LabelText(box, "Message"), "Install?");
        EXPECT_EQ(LabelText(box, "ChkText"), "");  // no check-box text given
    }
    EXPECT_EQ(app.requests, Calls(4, "Dialog:box.xml"));
}

TEST_F(MessageBoxTest, ARefusedDialogGivesNothing) {
    EXPECT_FALSE(MessageBox::Create("missing.xml", CString(u"x"), Callback("ok"), Functor()));
    // The request reaches the application even though no box comes of it, and no buttons script is
    // run for the refused dialog.
    EXPECT_EQ(app.requests, Calls{"Dialog:missing.xml"});
    EXPECT_TRUE(app.values->called.empty());
}

TEST_F(MessageBoxTest, TheCheckBoxTextGoesIntoItsLabel) {
    // Built by hand instead of through Create, because the check-box text has to be set before the
    // dialog is pushed; Create gives back a box that has already been pushed.
    shared_ptr<MessageBox> box(new MessageBox("box.xml", CString(u"m"), Functor(), Functor()));
    box->SetCheckBoxText(CString(u"Do not ask again"));
    ASSERT_TRUE(box->PushDialog(nullptr));
    EXPECT_EQ(LabelText(box, "ChkText"), "Do not ask again");

    // A scene without the check box or the message is silent.
    shared_ptr<MessageBox> plain(new MessageBox("plain.xml", CString(u"m"), Functor(), Functor()));
    plain->SetCheckBoxText(CString(u"ignored"));
    // Pushing succeeds although the scene has no label for either text and no buttons script:
    // those parts of a box are optional.
    EXPECT_TRUE(plain->PushDialog(nullptr));
}

TEST_F(MessageBoxTest, AnAnswerClosesTheTopBoxBeforeItsCallback) {
    shared_ptr<MessageBox> box =
        MessageBox::Create("box.xml", CString(u"m"), Callback("ok"), Callback("cancel"));
    ASSERT_TRUE(box);
    // Both functors are taken while the box exists, since `box` is set to null during the answer.
    // They do not own the box, which the later cancel depends on.
    const Functor ok = box->GetFunctor("OnOk");
    const Functor cancel = box->GetFunctor("OnCancel");
    app.topMenu = box;
    // Closing drops every reference but the answer's own.
    app.onCloseTop = [&] {
        // Releases the top menu and the test's own pointer in the middle of the answer. The answer
        // has to hold the box until the callback has run, or it would be working on a destroyed
        // object.
        app.topMenu = nullptr;
        box = nullptr;
    };
    ok();
    EXPECT_EQ(app.closedTop, 1);
    // ":closed" shows that the top menu was already gone when the callback ran.
    EXPECT_EQ(calls, Calls{"ok:closed"});

    // The box is gone: its functors do nothing.
    cancel();
    EXPECT_EQ(calls, Calls{"ok:closed"});
    EXPECT_EQ(app.closedTop, 1);
}

TEST_F(MessageBoxTest, UnderAnotherMenuTheCallbackRunsAndNothingCloses) {
    shared_ptr<MessageBox> box =
        MessageBox::Create("box.xml", CString(u"m"), Callback("ok"), Callback("cancel"));
    ASSERT_TRUE(box);
    app.topMenu = shared_ptr<Menu>(new Menu("plain.xml"));
    // Nothing is closed, so the box remains and the second answer runs as well: the first one does
    // not use the box up. ":top" here only means that some menu is on top, which is the plain one.
    box->GetFunctor("OnCancel")();
    box->GetFunctor("OnOk")();
    EXPECT_EQ(app.closedTop, 0);
    EXPECT_EQ(calls, (Calls{"cancel:top", "ok:top"}));

    // A box without callbacks still closes when on top.
    shared_ptr<MessageBox> bare = MessageBox::Create("box.xml", CString(u"m"), Functor(), Functor());
    app.topMenu = bare;
    // An empty callback is skipped without hindering the close. The counter was still 0 from the
    // two answers above, so this is the one close.
    bare->GetFunctor("OnOk")();
    EXPECT_EQ(app.closedTop, 1);
}

TEST_F(MessageBoxTest, OtherFunctorsAreTheMenus) {
    shared_ptr<MessageBox> box = MessageBox::Create("box.xml", CString(u"m"), Functor(), Functor());
    ASSERT_TRUE(box);
    box->GetFunctor("Script:Other")();
    // "Script:" runs a script of the scene by its name. The list holds nothing else, because a box
    // without callbacks has run no buttons script.
    EXPECT_EQ(app.values->called, Calls{"other"});
}

}  // namespace
}  // namespace mirel::tm
