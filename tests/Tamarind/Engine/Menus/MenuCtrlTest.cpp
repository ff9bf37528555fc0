// The menu control inside a host menu loaded from files: named menus, pages
// generated from data, the provider's loading states, the script commands,
// the closing animation and its busy count, creation by name and cloning.
#include "DataProvider/Future.h"
#include "Engine/App/DefaultApplication.h"
#include "Engine/App/ObjectFactory.h"
#include "Engine/Menus/Menu.h"
#include "Engine/Menus/MenuCtrl.h"
#include "Engine/Menus/MenuInfo.h"
#include "Engine/Menus/MenuStack.h"
#include "Engine/Templates/Generator.h"
#include "Graphics/GraphicsObjects.h"
#include "SceneGraph/AnimaTrack.h"
#include "SceneGraph/AnimatedVariable.h"
#include "SceneGraph/Animator.h"
#include "SceneGraph/CloneController.h"
#include "SceneGraph/ElementSearch.h"
#include "SceneGraph/Group.h"
#include "SceneGraph/KeyFrameTracks.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/RecordingRenderer.h"
#include "TestSupport/SceneLoadKit.h"
#include "TestSupport/ScratchFolder.h"
#include "TestSupport/VirtualTime.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel::tm {
namespace {

std::string S(const TDesC8& text) { return std::string(text.Ptr(), size_t(text.Length())); }

// Records the functors scripts call ("note:" names) and answers one provider path.
class HostApplication final : public DefaultApplication {
public:
    using DefaultApplication::DefaultApplication;
    // For "note:S" the first five characters are the prefix and the rest, "S", is the text to
    // record. It is recorded when the functor is called and not when it is looked up, so the notes
    // list what really ran. The functor holds a plain pointer to the application and must not
    // outlive it.
    Functor GetFunctor(const TDesC8& name) override {
        if (name.Left(5) != TDesC8("note:")) return DefaultApplication::GetFunctor(name);
        const std::string text = S(name.Mid(5));
        return MakeStaticFunctor([this, text] { notes.push_back(text); });
    }
    // Notes each requested path before answering, so a test can prove that the lookup came this
    // far. Until a test sets pathProvider, "?missing" gives null.
    shared_ptr<SceneDataProvider> GetItem(const TDesC8& name) override {
        items.push_back(S(name));
        if (name == TDesC8("?missing")) return pathProvider;
        return DefaultApplication::GetItem(name);
    }
    std::vector<std::string> notes;
    std::vector<std::string> items;
    shared_ptr<SceneDataProvider> pathProvider;
};

// A provider with a default and a "Failed" event.
class EventProvider final : public SceneDataProvider {
public:
    TDesC8 GetClassName() const override { return "EventProvider"; }
    const TypeDesc* GetType() const override { return nullptr; }
    TDesC8 GetType() override { return "EventProvider"; }
    // The empty name asks for the default event; a name that is neither empty nor "Failed" gives
    // null. The holders are public so that a test can fire them itself and decide when loading
    // ends.
    shared_ptr<Future> GetEvent(const TDesC8& name) override {
        if (name.Length() == 0) return loaded.CreateFuture();
        if (name == TDesC8("Failed")) return failed.CreateFuture();
        return nullptr;
    }
    EventsHolder loaded;
    EventsHolder failed;
};

// Target and Relayout of "Sub" refer to "Area" by its DeclRef number. The item name
// "|Alpha>Enabled|Tile" carries a binding: the provider's value Alpha goes to the element's
// Enabled, and the element itself is called Tile. Of the items only "Loaded" contains a button,
// which the focus test relies on. "Bare" has no generator, for the error case.
constexpr const char* kHost = R"(<Scene><Menu>
    <Group Name="Area" DeclRef="1"/>
    <MenuCtrl Name="Sub" Target="1" Relayout="1">
      <Generator>
        <Items>
          <Group Name="|Alpha>Enabled|Tile"/>
          <Group Name="Loading"/>
          <Group Name="Loaded"><Frame Name="b" Control="button"><Layout Name="c"/></Frame></Group>
          <Group Name="Failed"/>
        </Items>
      </Generator>
    </MenuCtrl>
    <MenuCtrl Name="Bare" Target="1"/>
  </Menu></Scene>)";

// Running script S calls "note:S", so each run leaves an "S" in the application's notes.
constexpr const char* kInner = R"(<Scene><Menu>
    <Group Name="inside"/>
    <Scripts>
      <Script Name="S"><Call Functor="note:S"/></Script>
    </Scripts>
  </Menu></Scene>)";

class MenuCtrlTest : public ::testing::Test {
protected:
    MenuCtrlTest() {
        // The fixture is built anew for each test, but the static initializer runs once per
        // process, so the classes are registered a single time.
        static const bool registered = [] {
            RegisterGraphicsObjects();
            return true;
        }();
        (void)registered;
        folder.Write("host.xml", kHost);
        folder.Write("x.xml", kInner);
        folder.Write("y.xml", kInner);
        files->AddFilter(folder.Filter(), 0, "skin");
        resolution.LogicalSize = {1280, 720};
        app = shared_ptr<HostApplication>(new HostApplication(renderer, 1280, 720, time.timers, resolution));
        app->Initialize(factory, nullptr, nullptr, nullptr, shared_ptr<MenuStack>(new MenuStack), files, nullptr);
        host = shared_ptr<Menu>(new Menu("host.xml"));
        // Loads the host with the application's context. This must come before the lookups below,
        // which search the loaded scene.
        EXPECT_TRUE(host->Reload(app->GetLoadContext()));
        ctrl = Control("Sub");
        area = dynamic_pointer_cast<Group>(FindElementByName(shared_ptr<BaseSGElement>(host->GetMenuInfo()), "Area"));
    }
    // Drops the control and its host first, since a control that goes in the middle of an
    // animation lowers the busy count. After that the count must be 0, so each test also checks
    // that none of its animations left the application busy.
    ~MenuCtrlTest() override {
        ctrl = nullptr;
        host = nullptr;
        EXPECT_EQ(app->GetBusyCount(), 0);
    }

    // Null if the host's scene has no element of that name or if the element is no MenuCtrl.
    shared_ptr<MenuCtrl> Control(const char* name) {
        return dynamic_pointer_cast<MenuCtrl>(FindElementByName(shared_ptr<BaseSGElement>(host->GetMenuInfo()), name));
    }
    // Sends a command the way a script does, by looking up a functor and calling it at once.
    // "Sub:Run:x.xml" becomes "MenuCtrl:Sub:Run:x.xml": the control's name, the command and its
    // argument.
    void Command(const std::string& text) { host->GetFunctor(TDesC8(("MenuCtrl:" + text).c_str()))(); }
    // Tells whether the menu is among the host's components, which has to change together with
    // what the control shows.
    bool Hosted(const shared_ptr<Menu>& menu) const {
        for (const shared_ptr<Component>& component : host->GetComponents())
            if (component.get() == menu.get()) return true;
        return false;
    }
    // The name of the page's generated content (the child of its record).
    std::string PageContent() const {
        const shared_ptr<Menu> page = ctrl->GetCurrentMenu();
        if (!page || !page->GetMenuInfo() || page->GetMenuInfo()->m_Children.empty()) return "<none>";
        return S(page->GetMenuInfo()->m_Children.front()->m_Name);
    }

    VirtualTime time;
    ScratchFolder folder;
    Resolution resolution;
    shared_ptr<RecordingRenderer> renderer{new RecordingRenderer};
    shared_ptr<FileSystem> files{new FileSystem};
    shared_ptr<EngineObjectsFactory> factory{new EngineObjectsFactory};
    shared_ptr<HostApplication> app;
    shared_ptr<Menu> host;
    shared_ptr<MenuCtrl> ctrl;
    shared_ptr<Group> area;
};

TEST_F(MenuCtrlTest, RunShowsANamedMenuOnceAndAgainAfterCloseAll) {
    ASSERT_NE(ctrl, nullptr);
    ASSERT_NE(area, nullptr);
    Command("Sub:Run:x.xml");
    const shared_ptr<Menu> first = ctrl->GetCurrentMenu();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(S(first->GetSource()), "x.xml");
    // The shown menu takes the control's name; the file name remains its source.
    EXPECT_EQ(S(first->m_Name), "Sub");
    EXPECT_EQ(first->GetParentMenu(), host);
    EXPECT_TRUE(Hosted(first));
    ASSERT_EQ(area->m_Children.size(), 1u);
    EXPECT_EQ(area->m_Children[0].get(), first->GetMenuInfo().get());

    Command("Sub:Run:x.xml");  // the same name: nothing happens
    EXPECT_EQ(ctrl->GetCurrentMenu(), first);
    EXPECT_EQ(area->m_Children.size(), 1u);

    Command("Sub:CloseAll");
    EXPECT_EQ(ctrl->GetCurrentMenu(), nullptr);
    EXPECT_FALSE(Hosted(first));
    EXPECT_TRUE(area->m_Children.empty());
    EXPECT_EQ(S(ctrl->GetCurrentMenuName()), "");

    Command("Sub:Run:x.xml");
    ASSERT_NE(ctrl->GetCurrentMenu(), nullptr);
    // The test still holds the first menu, so its address can't have been used again: a different
    // pointer means a menu that was really loaded anew.
    EXPECT_NE(ctrl->GetCurrentMenu(), first);
    Command("Sub:Run:y.xml");  // another name replaces it
    EXPECT_EQ(S(ctrl->GetCurrentMenu()->GetSource()), "y.xml");
    // Still one child, so the scene of x.xml was taken out and not merely covered.
    EXPECT_EQ(area->m_Children.size(), 1u);

    LogCapture log;
    Command("Sub:Run:none.xml");  // unknown: the shown menu stays
    EXPECT_EQ(S(ctrl->GetCurrentMenu()->GetSource()), "y.xml");
    EXPECT_TRUE(log.Contains("E: Cannot create menu (File not found): none.xml"));
}

TEST_F(MenuCtrlTest, ACommandBeforeStartIsLoggedAndIgnored) {
    shared_ptr<Referenced> made;
    // Made by the factory alone and never put into a host menu, so nothing has started it.
    factory->Create(made, "MenuCtrl", TypeOf<BaseSGElement>());
    shared_ptr<MenuCtrl> loose(dynamic_cast<MenuCtrl*>(made.get()));
    ASSERT_NE(loose, nullptr);
    LogCapture log;
    for (const char* command : {"Run:x.xml", "Page:Tile", "GenerateForDataProvider"}) {
        loose->ProcessCommand(command);
        // The command is part of the message, so one capture can serve all three rounds without an
        // earlier line passing for a later one.
        EXPECT_TRUE(log.Contains(std::string("W: MenuCtrl: not started, command ignored: ") + command)) << command;
    }
    EXPECT_EQ(loose->GetCurrentMenu(), nullptr);
}

TEST_F(MenuCtrlTest, PagesFromTheOwnProviderAPathOrNothing) {
    auto own = make_shared<SceneValues>();
    own->reals["Alpha"] = 0.25f;
    ctrl->m_DataProvider = own;
    // The rest after "Page:" is an expression: the item in brackets, then the provider, here the
    // control's own. Its Alpha of 0.25 reaches the Enabled of Tile through the binding in the
    // item's name.
    Command("Sub:Page:(Tile):SelfDataSource");
    ASSERT_EQ(PageContent(), "Tile");
    EXPECT_EQ(ctrl->GetCurrentMenu()->GetMenuInfo()->m_Children.front()->m_Enabled, 0.25f);
    // A generated page has no file, so its source is the fixed text "Page"; the expression is kept
    // separately as the current page.
    EXPECT_EQ(S(ctrl->GetCurrentMenu()->GetSource()), "Page");
    EXPECT_EQ(S(ctrl->GetCurrentPage()), "(Tile):SelfDataSource");
    EXPECT_TRUE(Hosted(ctrl->GetCurrentMenu()));

    // An expression without a provider: the whole text is a provider path.
    auto byPath = make_shared<SceneValues>();
    byPath->reals["Alpha"] = 0.5f;
    app->pathProvider = byPath;
    Command("Sub:Page:Tile:?missing");
    EXPECT_NE(std::find(app->items.begin(), app->items.end(), "?missing"), app->items.end());
    ASSERT_EQ(PageContent(), "Tile");
    // The control's own provider is still set and still says 0.25, so 0.5 can only have come from
    // the provider found by path.
    EXPECT_EQ(ctrl->GetCurrentMenu()->GetMenuInfo()->m_Children.front()->m_Enabled, 0.5f);

    LogCapture log;
    Command("Sub:Page:Nothing");
    EXPECT_TRUE(log.Contains("E: MenuCtrl::GeneratePage: can't create content"));
    // The generator has no item of this name. The old page is gone all the same, whereas a Run
    // that fails keeps the menu it had.
    EXPECT_EQ(PageContent(), "<none>");
}

TEST_F(MenuCtrlTest, GenerateForDataProviderFollowsTheProvidersEvents) {
    LogCapture log;
    Command("Bare:GenerateForDataProvider");
    Command("Sub:GenerateForDataProvider");
    // The generator is looked for before the provider: "Bare" has neither and reports only the
    // generator, while "Sub" has a generator and gets as far as the missing provider.
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                               "E: MenuCtrl::GenerateForDataProvider: Generator not found: Bare",
                               "E: MenuCtrl::GenerateForDataProvider: DataProvider not initialized"}));

    // Without events: "Loaded" once, no subscription kept.
    auto quiet = make_shared<SceneValues>();
    ctrl->m_DataProvider = quiet;
    Command("Sub:GenerateForDataProvider");
    EXPECT_EQ(PageContent(), "Loaded");
    EXPECT_EQ(ctrl->GetPageHandle(), nullptr);

    // With events: "Loading", then what the provider signals.
    auto events = make_shared<EventProvider>();
    ctrl->m_DataProvider = events;
    // The second round begins with the "Loaded" page of the first still showing, so it also checks
    // that generating again goes back to "Loading".
    for (const char* outcome : {"Loaded", "Failed"}) {
        Command("Sub:GenerateForDataProvider");
        EXPECT_EQ(PageContent(), "Loading");
        // The handle holds the subscription to the provider's events while the page waits for
        // them; for the provider without events above it was null.
        EXPECT_NE(ctrl->GetPageHandle(), nullptr);
        (std::string(outcome) == "Loaded" ? events->loaded : events->failed).Fire(events);
        EXPECT_EQ(PageContent(), outcome);
        EXPECT_TRUE(Hosted(ctrl->GetCurrentMenu()));
    }
    // Closed: the subscriptions went with the page.
    Command("Sub:CloseAll");
    // The provider is still alive and still fires, so a subscription left behind would bring a
    // page back here.
    events->loaded.Fire(events);
    events->failed.Fire(events);
    EXPECT_EQ(ctrl->GetCurrentMenu(), nullptr);
}

TEST_F(MenuCtrlTest, RefreshPutsTheFocusOnTheNewPage) {
    auto events = make_shared<EventProvider>();
    ctrl->m_DataProvider = events;
    Command("Sub:GenerateForDataProvider");  // "Loading" has no focusable
    EXPECT_EQ(host->GetFocused(), nullptr);

    // Nothing focused: the new page's first focusable takes the focus.
    events->loaded.Fire(events);
    const shared_ptr<Menu> first = ctrl->GetCurrentMenu();
    ASSERT_EQ(PageContent(), "Loaded");
    ASSERT_NE(first->GetFocusGroup(), nullptr);
    const shared_ptr<Focusable> old = host->GetFocused();
    ASSERT_NE(old, nullptr);
    // FindFocusable gives an index, so 0 or more means that the focused element belongs to this
    // page.
    EXPECT_GE(first->GetFocusGroup()->FindFocusable(old), 0);

    // The focus on the old page moves onto the new one.
    events->loaded.Fire(events);
    // Firing the same event again builds another page, even though the content has the same name.
    // The focused button belonged to the page being replaced, so the focus has to move along with
    // the change.
    const shared_ptr<Menu> second = ctrl->GetCurrentMenu();
    ASSERT_NE(second, first);
    const shared_ptr<Focusable> now = host->GetFocused();
    ASSERT_NE(now, nullptr);
    EXPECT_NE(now, old);
    EXPECT_GE(second->GetFocusGroup()->FindFocusable(now), 0);
}

TEST_F(MenuCtrlTest, ScriptCommandsReachTheShownMenu) {
    Command("Sub:Config:S");  // nothing shown: nothing happens
    Command("Sub:AsMenu:note:A");
    EXPECT_TRUE(app->notes.empty());
    Command("Sub:Run:x.xml");
    Command("Sub:Config:S");
    Command("Sub:ConfigNoRelayout:S");
    Command("Sub:Script:S");
    Command("Sub:AsMenu:note:A");
    Command("Sub:Unknown:S");
    // Config, ConfigNoRelayout and Script each run S once, and AsMenu hands "note:A" to the shown
    // menu, from where it reaches the application. The unknown command adds nothing.
    EXPECT_EQ(app->notes, (std::vector<std::string>{"S", "S", "S", "A"}));
}

TEST_F(MenuCtrlTest, CloseWithAnimationKeepsTheFrozenSceneUntilTheEnd) {
    float value = 0;
    // Adds an animator called "Close" to the shown menu's scene. It starts disabled, so that an
    // Enabled of 1 later proves the command switched it on. The test passes in the time control
    // and so decides itself when the animation ends.
    auto animate = [&](const shared_ptr<AnimaControl>& control) {
        const shared_ptr<Animator> animator = Animator::Create();
        animator->m_Name = "Close";
        animator->m_Enabled = 0.0f;
        animator->AddVariable(animator, &value)->AddTrack(shared_ptr<AnimaTrack<float>>(new AnimaTrack<float>(control)));
        ctrl->GetCurrentMenu()->GetMenuInfo()->AddChild(animator);
        return animator;
    };
    const shared_ptr<AnimaControl> first = AnimaControl::Create();
    first->TimeEnd = 1.0f;
    Command("Sub:Run:x.xml");
    // Kept because the control forgets its menu as soon as the closing starts, while the scene
    // must still be found in the area.
    const shared_ptr<MenuInfo> scene = ctrl->GetCurrentMenu()->GetMenuInfo();
    const shared_ptr<Animator> animator = animate(first);
    Command("Sub:CloseWithAnimation:Close");
    EXPECT_EQ(animator->m_Enabled, 1.0f);
    // The application counts as busy while the closing animation runs. The menu itself is already
    // gone and only its scene stays visible.
    EXPECT_EQ(app->GetBusyCount(), 1);
    EXPECT_EQ(ctrl->GetCurrentMenu(), nullptr);
    ASSERT_EQ(area->m_Children.size(), 1u);
    EXPECT_EQ(area->m_Children[0].get(), scene.get());

    PredrawParams frame;
    // Half of the range 0 to 1, so the update changes nothing. At 1.0 the end is reached, and the
    // next update removes the scene and lowers the count.
    first->Time = 0.5f;
    ctrl->Update(frame);
    EXPECT_EQ(app->GetBusyCount(), 1);
    EXPECT_EQ(area->m_Children.size(), 1u);
    first->Time = 1.0f;
    ctrl->Update(frame);
    EXPECT_EQ(app->GetBusyCount(), 0);
    EXPECT_TRUE(area->m_Children.empty());

    // A second close while one runs jumps the first to its end.
    Command("Sub:Run:x.xml");
    const shared_ptr<AnimaControl> a = AnimaControl::Create();
    a->TimeEnd = 2.0f;
    animate(a);
    Command("Sub:CloseWithAnimation:Close");
    // Shown while the scene of x.xml is still playing its closing animation.
    Command("Sub:Run:y.xml");
    const shared_ptr<AnimaControl> b = AnimaControl::Create();
    b->TimeEnd = 2.0f;
    animate(b);
    Command("Sub:CloseWithAnimation:Close");
    // The time of the first control jumps to its TimeEnd of 2, which finishes that closing at
    // once. So the count is 1 and not 2, and the area holds only the scene that is closing now.
    EXPECT_EQ(a->Time, 2.0f);
    EXPECT_EQ(app->GetBusyCount(), 1);
    ASSERT_EQ(area->m_Children.size(), 1u);

    // A name that is no animator closes nothing.
    Command("Sub:Run:x.xml");
    // "inside" is a plain group, so there is nothing to play and the menu stays open.
    Command("Sub:CloseWithAnimation:inside");
    EXPECT_NE(ctrl->GetCurrentMenu(), nullptr);
    // The control going mid-animation lowers the count.
    ctrl = nullptr;
    host = nullptr;
    EXPECT_EQ(app->GetBusyCount(), 0);
}

TEST_F(MenuCtrlTest, CloneRemapsTheTargetAndCopiesTheGenerator) {
    CloneController controller;
    shared_ptr<BaseSGElement> copy = host->GetMenuInfo()->Clone(controller);
    // Copying the tree and resolving its references are two steps; the copied control's target is
    // checked only after the second.
    controller.ResolveWeakRefs();
    shared_ptr<MenuCtrl> cloned = dynamic_pointer_cast<MenuCtrl>(FindElementByName(copy, "Sub"));
    ASSERT_NE(cloned, nullptr);
    EXPECT_EQ(cloned->m_Target.get(), FindElementByName(copy, "Area").get());
    EXPECT_EQ(cloned->m_Relayout.get(), FindElementByName(copy, "Area").get());
    // The copied control must act on the copied area; if it kept the old target, it would change
    // the scene of the original.
    EXPECT_NE(cloned->m_Target.get(), area.get());
    ASSERT_NE(cloned->m_Generator, nullptr);
    // The generator is a separate object too, so the copy doesn't share it with the original
    // control.
    EXPECT_NE(cloned->m_Generator, ctrl->m_Generator);
}

}  // namespace
}  // namespace mirel::tm
