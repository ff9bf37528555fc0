// The menu's focus, keys, mouse edges, clicks and layout box.

#include "Core/Tick.h"
#include "DataProvider/AbsoluteDataProvider.h"
#include "Engine/Controls/Component.h"
#include "Engine/Controls/ControlContainer.h"
#include "Engine/Controls/GuiControls.h"
#include "Engine/Input/FocusMap.h"
#include "Engine/Menus/Menu.h"
#include "Engine/Menus/MenuInfo.h"
#include "Engine/Menus/MenuSpore.h"
#include "Engine/Script/ScriptImpl.h"
#include "Graphics/GraphicsObjects.h"
#include "SceneGraph/Frame.h"
#include "SceneGraph/Transform.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/MenuKit.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel::tm {
namespace {

// The copy goes by pointer and length, so the descriptor needs no terminating zero and bytes past
// its end cannot slip into a comparison.
std::string S(const TDesC8& text) { return std::string(text.Ptr(), size_t(text.Length())); }

// Records what the menu asks of its focus frame.
class RecordingDrawer final : public IMenuFocusDrawer {
public:
    // The log is held by reference and belongs to the caller. In these tests it is the menu's own
    // drawn list, so a drawer must not be used after the menu that made it is gone.
    explicit RecordingDrawer(std::vector<std::string>& log) : m_Log(log) {}
    void MoveTo(const shared_ptr<Focusable>& f) override { m_Log.push_back("Move:" + Name(f)); }
    void JumpTo(const shared_ptr<Focusable>& f) override { m_Log.push_back("Jump:" + Name(f)); }
    void RunAppearanceScript(const TDesC8& name, DataSource&) override { m_Log.push_back("Script:" + S(name)); }
    // A control by its frame's name, a stand-in by its own.
    static std::string Name(const shared_ptr<Focusable>& f) {
        // No focusable reads as "-", which is how a cleared focus appears both in the log
        // ("Move:-") and through Focused. A button without a frame reads as "?", so the two cases
        // stay apart in a failed expectation.
        if (!f) return "-";
        if (auto* button = dynamic_cast<Button*>(f.get())) return button->GetFrame() ? S(button->GetFrame()->m_Name) : "?";
        return S(f->m_Name);
    }

private:
    std::vector<std::string>& m_Log;
};

// A focusable standing in a component's map; records the keys it is given.
class Item final : public Focusable {
public:
    explicit Item(const char* name, bool longTap = false) : m_LongTap(longTap) { m_Name = name; }
    EEventResult OnKeyDown(EKeyCode key) override { return Record("down", key); }
    EEventResult OnKeyPress(EKeyCode key) override { return Record("press", key); }
    EEventResult OnKeyUp(EKeyCode key) override { return Record("up", key); }
    EEventResult OnLongTapEnd() override { return Record("longTapEnd", 0); }
    void OnInfo() override { keys.push_back("info"); }
    void OnPressDown() override { keys.push_back("pressDown"); }
    void OnClick() override {
        // The entry is pushed before the callback runs, so "click" keeps its place in the list
        // even when the callback moves the focus to another item. An empty callback is skipped and
        // the click is only recorded.
        keys.push_back("click");
        if (onClick) onClick();
    }
    void OnPressUp() override { keys.push_back("pressUp"); }
    std::function<void()> onClick;
    TVec3<float> GetCenter() override { return {}; }
    TBox3D<float> GetBox() override { return {}; }
    bool IsFocusable() override { return true; }
    bool IsLongTapEnabled() override { return m_LongTap; }
    std::vector<std::string> keys;

private:
    // The code is written in decimal, as in "down:10", and a long tap's end passes 0 because it
    // has no key. The answer is EventNotHandled for any key, so where a test sees EventHandled the
    // menu decided it, not the item.
    EEventResult Record(const char* what, int32_t key) {
        keys.push_back(std::string(what) + ":" + std::to_string(key));
        return EventNotHandled;
    }
    bool m_LongTap;
};

// A component over a cloud map of items; its OnBack answers as told.
class ItemComponent final : public Component {
public:
    // The items enter the map in list order, and that order is what First, Last and Next are
    // measured against: {y1, y2} gives y2 for Last. The component keeps its items alive through
    // the map, and the tests hold their own pointers to read the keys.
    ItemComponent(const char* name, std::initializer_list<shared_ptr<Item>> items) : Component(name) {
        shared_ptr<CloudFocusMap> cloud = make_shared<CloudFocusMap>();
        for (const shared_ptr<Item>& item : items) cloud->Add(shared_ptr<Focusable>(item));
        SetFocusMap(shared_ptr<FocusContainer>(cloud));
    }
    std::vector<shared_ptr<BaseSGElement>> GetContent() override { return {}; }
    int32_t OnBack() override {
        ++backs;
        return back;
    }
    // Zero passes the back key on to the menu's own OnBack handler, while 1 ends it at the
    // component. The count beside it shows that the component was asked, whichever answer it
    // gives.
    int32_t back = 0;
    int backs = 0;
};

// A clickable answering mouse-down as told and recording the ups it gets.
class Clicker final : public IClickable {
public:
    explicit Clicker(bool takes) : m_Takes(takes) {}
    bool OnMouseDown(const TVec2<float>&, int32_t) override { return m_Takes; }
    bool OnMouseMove(const TVec2<float>&, int32_t) override { return false; }
    bool OnMouseUp(const TVec2<float>& p, int32_t) override {
        ups.push_back(p);
        return true;
    }
    bool OnMouseEnter() override {
        ++enters;
        return false;
    }
    bool OnMouseExit() override {
        ++exits;
        return false;
    }
    // Shifts the point by a fixed (10, 20), so a test can tell a converted point from a raw one: a
    // release at (30, 40) has to reach OnMouseUp as (20, 20).
    bool GetLocalPoint(const TVec2<float>& p, LocalPoint& local) override {
        local.x = p.x - 10.0f;
        local.y = p.y - 20.0f;
        return true;
    }
    std::vector<TVec2<float>> ups;
    int enters = 0, exits = 0;

private:
    bool m_Takes;
};

// A menu whose focus frame and pointer pick are stand-ins.
class TestMenu final : public Menu {
public:
    using Menu::Menu;
    shared_ptr<IMenuFocusDrawer> CreateFocusDrawer(const shared_ptr<Transform>&) override {
        // The tm:: prefix matters here: the argument is a std::vector, so an unqualified call
        // would let argument-dependent lookup bring in std::make_shared as a second candidate.
        return tm::make_shared<RecordingDrawer>(drawn);
    }
    // Ignores both the scene and the point, so what lies under the pointer is whatever the test
    // last put in picked, and the coordinates given to the mouse calls do not influence the hit.
    // The pointer is raw and owns nothing.
    IClickable* PickUp(const shared_ptr<BaseSGElement>&, const TVec2<float>&) override { return picked; }
    std::vector<std::string> drawn;
    IClickable* picked = nullptr;
};

// A spore with the components' part only.
class Spore final : public ComponentsMenuSpore {
public:
    TDesC8 GetClassName() const override { return "Spore"; }
    const TypeDesc* GetType() const override { return nullptr; }
    void Serialize(ISerializator& s) override { SerializeComponents(s); }
    bool IsPersistent() override { return false; }
    // No menu comes from here. Load builds the TestMenu itself and hands it the spore through
    // SetSpore, so only the selected item and the components' part of the spore matter.
    shared_ptr<Menu> Create() override { return nullptr; }
};

// The tick and the pointer outlive a single test, and the fixture installs the functions that read
// them without resetting the values. A test that depends on either has to set it first.
uint32_t g_Tick = 0;
uint32_t TestTick() { return g_Tick; }
TVec2<float> g_Pointer{-1.0f, -1.0f};
// A negative x stands for "no pointer" and gives false; y is not looked at. The position is
// written in both cases, so the caller has to go by the result and not by the value.
bool TestPointer(TVec2<float>& position) {
    position = g_Pointer;
    return g_Pointer.x >= 0.0f;
}

// The name given here is what FindControl takes and what the log shows. Being declared in the
// unnamed namespace, this function hides the control class of the same name from here on, which is
// why later casts spell it tm::Button.
std::string Button(const char* name) {
    return std::string("<Frame Name=\"") + name + "\" Control=\"button\"><Layout Name=\"c\"/></Frame>";
}

class MenuFocusTest : public ::testing::Test {
protected:
    MenuFocusTest() {
        // A function-local static runs its initializer once per process, so the graphics objects
        // are registered by the first test's fixture and not again by the following ones.
        static const bool registered = [] {
            RegisterGraphicsObjects();
            return true;
        }();
        (void)registered;
        SetTickSource(&TestTick);
        Menu::SetPointerQuery(&TestPointer);
    }
    // Both hooks are global to the engine. Taking them out after each test keeps tests elsewhere
    // in the same program from running on this file's frozen tick and made-up pointer.
    ~MenuFocusTest() override {
        SetTickSource(nullptr);
        Menu::SetPointerQuery(nullptr);
    }
    // The spore has to be set before Reload, because it is during loading that the initial focus
    // is chosen from it. Each call overwrites the same m.xml, so a test may load several menus one
    // after another. EXPECT is used since gtest's ASSERT macros cannot stand in a function that
    // returns a value.
    shared_ptr<TestMenu> Load(const std::string& body, const shared_ptr<ComponentsMenuSpore>& spore = nullptr) {
        app.folder.Write("m.xml", "<Scene>" + body + "</Scene>");
        shared_ptr<TestMenu> menu(new TestMenu("m.xml"));
        if (spore) menu->SetSpore(spore);
        EXPECT_TRUE(menu->Reload(app.GetLoadContext()));
        return menu;
    }
    static std::string Focused(Menu& menu) { return RecordingDrawer::Name(menu.GetFocused()); }
    // Resolves the text to a functor the way a script's Call would name it, argument included, as
    // in "SetFocus:Last". A failed ASSERT leaves only this helper; the test itself goes on with
    // its next line.
    void Call(Menu& menu, const char* functor) {
        Functor f = menu.GetFunctor(functor);
        ASSERT_TRUE(static_cast<bool>(f)) << functor;
        f();
    }

    // One per test and shared by the menus that test loads, so app.values->called runs on from one
    // menu to the next unless the test clears it.
    MenuApplication app;
};

// Each script calls one functor, and the functor's name then turns up in app.values->called, which
// is how the tests see what ran. Events without a script here, such as OnMouseRight, leave no
// trace in that list.
const char* const kScripts = R"(<Scripts>
      <Script Name="OnRed"><Call Functor="red"/></Script>
      <Script Name="OnRight"><Call Functor="right"/></Script>
      <Script Name="OnMouseLeft"><Call Functor="left"/></Script>
      <Script Name="Cfg"><Call Functor="cfg"/></Script></Scripts>)";

// ---- Focus building and focus targets ----

TEST_F(MenuFocusTest, FirstFocusSetAndResetSlideOrJumpTheFrameAndClearMovesToNothing) {
    auto menu = Load(std::string("<Menu><Transform Name=\"FocusLayer\"/>") + Button("a") + Button("b") + "</Menu>");
    EXPECT_EQ(Focused(*menu), "a");
    ASSERT_TRUE(menu->GetFocusDrawer());
    EXPECT_TRUE(menu->drawn.empty());  // the default focus does not tell the drawer
    EXPECT_EQ(menu->m_Controls->m_FocusEnvironment.get(), static_cast<IFocusEnvironment*>(menu.get()));

    // Each of the four calls adds one entry to the log. SetFocus slides the frame, ResetFocus
    // makes it jump, and the third call logs "Move:a" although the focus already rests on a, so an
    // unchanged focus is still reported to the drawer.
    Call(*menu, "SetFocus:Last");
    Call(*menu, "ResetFocus:First");
    menu->SetFocus(nullptr);  // none takes the first focusable
    menu->ClearFocus();
    EXPECT_EQ(Focused(*menu), "-");
    EXPECT_EQ(menu->drawn, (std::vector<std::string>{"Move:b", "Jump:a", "Move:a", "Move:-"}));
}

TEST_F(MenuFocusTest, SporeItemIsClampedToTheMapAndAnEmptyMapFallsBackToTheDefault) {
    auto spore = tm::make_shared<Spore>();
    // An index of 7 with three buttons is brought down to the last valid one, 2, which is c. After
    // loading, the spore is no longer pending: it has been used up.
    spore->m_SelectedItem = 7;
    auto menu = Load("<Menu>" + Button("a") + Button("b") + Button("c") + "</Menu>", spore);
    EXPECT_EQ(Focused(*menu), "c");
    EXPECT_FALSE(menu->GetPendingSpore());

    auto empty = tm::make_shared<Spore>();
    empty->m_SelectedItem = 7;
    auto bare = Load("<Menu/>", empty);
    EXPECT_EQ(Focused(*bare), "-");
}

TEST_F(MenuFocusTest, ComponentTargetsAndTheirFailureLines) {
    auto menu = Load("<Menu>" + Button("a") + "</Menu>");
    auto x1 = make_shared<Item>("x1"), y1 = make_shared<Item>("y1"), y2 = make_shared<Item>("y2");
    menu->AddComponent(tm::make_shared<ItemComponent>("x", std::initializer_list<shared_ptr<Item>>{x1}));
    menu->AddComponent(tm::make_shared<ItemComponent>("y", std::initializer_list<shared_ptr<Item>>{y1, y2}));

    // GetFocusable only looks a target up and leaves the focus alone. After y2 has been asked for,
    // "Next" still counts from a, the default focus, and crosses from the menu's own controls into
    // component x.
    EXPECT_EQ(RecordingDrawer::Name(menu->GetFocusable("Component:y:Last")), "y2");
    EXPECT_EQ(RecordingDrawer::Name(menu->GetFocusable("NamedComponent:x:First")), "x1");
    EXPECT_EQ(RecordingDrawer::Name(menu->GetFocusable("Next")), "x1");
    menu->SetFocus(x1);
    EXPECT_EQ(RecordingDrawer::Name(menu->GetFocusable("NextComponent:First")), "y1");
    menu->SetFocus(y2);
    EXPECT_EQ(RecordingDrawer::Name(menu->GetFocusable("PrevComponent:First")), "x1");

    // The capture starts after the lookups that succeed, so the exact list below holds the two
    // failures alone. The focus is still on y2, in the last component, so there is no next one to
    // go to.
    LogCapture cap;
    EXPECT_FALSE(menu->GetFocusable("Component:Missing:First"));
    EXPECT_FALSE(menu->GetFocusable("NextComponent:First"));
    EXPECT_EQ(cap.Lines(), (std::vector<std::string>{"E: ProcessFocusEx: Component not found: Component:Missing:First",
                                                     "E: ProcessFocusEx: Next Component not found"}));
}

TEST_F(MenuFocusTest, SubMenuDelegatesItsFocusToItsParent) {
    auto menu = Load("<Menu><Transform Name=\"FocusLayer\"/>" + Button("a") + "<Group><Menu Name=\"sub\">" +
                     Button("s") + "</Menu></Group></Menu>");
    auto sub = dynamic_pointer_cast<Menu>(menu->FindChildComponent("sub"));
    ASSERT_TRUE(sub);
    // The call is made on the inner menu, yet both menus then report s and the move is logged by
    // the outer one. Only the outer menu is a TestMenu, so an entry in its list shows that the
    // parent's drawer did the work.
    sub->SetFocus(sub->FindControl("s"));
    EXPECT_EQ(Focused(*menu), "s");
    EXPECT_EQ(Focused(*sub), "s");
    EXPECT_EQ(menu->drawn, (std::vector<std::string>{"Move:s"}));
}

// ---- Keys ----

TEST_F(MenuFocusTest, RedRunsItsConfigurationOnlyWhenTheScriptExists) {
    auto scripted = Load(std::string("<Menu>") + kScripts + "</Menu>");
    EXPECT_EQ(scripted->OnKeyDown(KeyRed), EventHandled);
    EXPECT_EQ(app.values->called, (std::vector<std::string>{"red"}));

    auto plain = Load("<Menu/>");
    auto item = make_shared<Item>("i");
    plain->AddComponent(tm::make_shared<ItemComponent>("c", std::initializer_list<shared_ptr<Item>>{item}));
    plain->SetFocus(item);
    // Without an OnRed script the key goes on to the focused item, and the item's EventNotHandled
    // becomes the menu's answer.
    EXPECT_EQ(plain->OnKeyDown(KeyRed), EventNotHandled);
    EXPECT_EQ(item->keys, (std::vector<std::string>{"down:" + std::to_string(KeyRed)}));
}

TEST_F(MenuFocusTest, EnterAndInfoAreTakenWithNothingFocused) {
    auto menu = Load("<Menu/>");
    EXPECT_EQ(menu->OnKeyDown(KeyEnter), EventHandled);
    EXPECT_EQ(menu->OnKeyPress(KeyEnter), EventHandled);
    EXPECT_EQ(menu->OnKeyUp(KeyEnter), EventHandled);
    EXPECT_EQ(menu->OnKeyUp(KeyInfo), EventHandled);
    EXPECT_EQ(menu->OnKeyPress(KeyUp), EventNotHandled);
    EXPECT_EQ(menu->OnKeyUp(KeyBack), EventNotHandled);
}

// Enter's release goes to what took its press: not to an element the click
// moved the focus to, nor to one that saw no press (a menu opened meanwhile).
TEST_F(MenuFocusTest, EntersReleaseReachesOnlyWhatTookThePress) {
    auto menu = Load("<Menu/>");
    auto notice = make_shared<Item>("notice");
    auto row = make_shared<Item>("row");
    menu->AddComponent(tm::make_shared<ItemComponent>("c", std::initializer_list<shared_ptr<Item>>{notice, row}));
    const auto enter = [&menu] {
        menu->OnKeyDown(KeyEnter);
        menu->OnKeyPress(KeyEnter);
        EXPECT_EQ(menu->OnKeyUp(KeyEnter), EventHandled);
    };
    // 10 is KeyEnter's code as Record prints it. Each raw key event is followed by its action:
    // pressDown after down, click after press, pressUp after up. The click therefore comes with
    // the press, before the release.
    const std::vector<std::string> full = {"down:10", "pressDown", "press:10", "click", "up:10", "pressUp"};
    menu->SetFocus(row);
    enter();
    EXPECT_EQ(row->keys, full);

    row->keys.clear();
    menu->SetFocus(notice);
    // Moves the focus in the middle of the enter sequence, between the press and the release. The
    // lambda captures by reference, so menu and row must still exist when the click arrives.
    notice->onClick = [&] { menu->SetFocus(row); };
    enter();
    EXPECT_EQ(notice->keys, (std::vector<std::string>{"down:10", "pressDown", "press:10", "click"}));
    // The raw key-up still reaches whatever holds the focus at that moment; what is held back is
    // OnPressUp. So row gets "up:10" without "pressUp", and notice, which took the press, gets
    // neither.
    EXPECT_EQ(row->keys, std::vector<std::string>{"up:10"});

    row->keys.clear();
    EXPECT_EQ(menu->OnKeyUp(KeyEnter), EventHandled);  // a release without a press
    EXPECT_EQ(row->keys, std::vector<std::string>{"up:10"});
}

TEST_F(MenuFocusTest, MirroredMenuSwapsLeftBorderAndMoveNextUntilRtlIsDisabled) {
    app.layoutFlags = 1;
    auto single = Load(std::string("<Menu>") + kScripts + Button("a") + "</Menu>");
    ASSERT_TRUE(single->IsMirrored());
    EXPECT_EQ(single->OnKeyPress(KeyLeft), EventNotHandled);  // the border runs OnRight
    Call(*single, "DisableRtl");
    EXPECT_EQ(single->OnKeyPress(KeyLeft), EventNotHandled);
    EXPECT_EQ(app.values->called, (std::vector<std::string>{"right", "right"}));

    auto menu = Load("<Menu>" + Button("a") + Button("b") + "</Menu>");
    // Starting on b leaves room for the swapped direction: the mirrored menu goes back from b to
    // a, and once mirroring is off the same key goes forward from a to b.
    menu->SetFocus(menu->FindControl("b"));
    EXPECT_EQ(menu->OnKeyPress(KeyMoveNext), EventHandled);
    EXPECT_EQ(Focused(*menu), "a");
    Call(*menu, "DisableRtl");
    EXPECT_EQ(menu->OnKeyPress(KeyMoveNext), EventHandled);
    EXPECT_EQ(Focused(*menu), "b");
}

TEST_F(MenuFocusTest, BackAsksTheComponentHoldingTheFocusThenTheMenu) {
    app.folder.Write("m.xml", R"(<Scene><Menu OnBack="back"/></Scene>)");
    shared_ptr<TestMenu> menu(new TestMenu("m.xml"));
    ASSERT_TRUE(menu->Reload(app.GetLoadContext()));
    auto item = make_shared<Item>("i");
    auto list = tm::make_shared<ItemComponent>("list", std::initializer_list<shared_ptr<Item>>{item});
    menu->AddComponent(list);
    menu->SetFocus(item);

    EXPECT_EQ(menu->OnKeyUp(KeyBack), EventHandled);
    EXPECT_EQ(list->backs, 1);
    EXPECT_EQ(app.values->called, (std::vector<std::string>{"back"}));
    // With 0 the component was asked first and the menu's handler ran after it. With 1 the
    // component settles the key, so the list of called functors stays at its single entry.
    list->back = 1;
    EXPECT_EQ(menu->OnKeyUp(KeyBack), EventHandled);
    EXPECT_EQ(app.values->called.size(), 1u);
}

TEST_F(MenuFocusTest, LongTapsRunTheAppearanceScriptsForAnEnabledFocusable) {
    auto menu = Load("<Menu><Transform Name=\"FocusLayer\"/></Menu>");
    auto plain = make_shared<Item>("p"), tappable = make_shared<Item>("t", true);
    menu->AddComponent(tm::make_shared<ItemComponent>("c", std::initializer_list<shared_ptr<Item>>{plain, tappable}));
    menu->ResetFocus(plain);
    EXPECT_EQ(menu->OnLongTapStart(), EventNotHandled);
    menu->ResetFocus(tappable);
    EXPECT_EQ(menu->OnLongTapStart(), EventHandled);
    EXPECT_EQ(menu->OnLongTapEnd(), EventHandled);
    // A cancel runs the LongTapEnd script as a normal end does, so the frame's appearance returns
    // in both cases and the log holds that script twice. The item hears of only one end, followed
    // by info.
    menu->OnLongTapCancel();
    EXPECT_EQ(menu->drawn, (std::vector<std::string>{"Jump:p", "Jump:t", "Script:LongTapStart", "Script:LongTapEnd",
                                                      "Script:LongTapEnd"}));
    EXPECT_EQ(tappable->keys, (std::vector<std::string>{"longTapEnd:0", "info"}));
}

// ---- Mouse edges ----

struct EdgeCase {
    const char* rect;
    TVec2<float> pointer;
    std::vector<uint32_t> runs;  // ticks at which "OnMouseLeft" ran
};

TEST_F(MenuFocusTest, MouseEdgeZonesAndTheirTiming) {
    const EdgeCase cases[] = {
        {"100 100 1180 620", {50, 300}, {10600, 11300, 12000}},
        {"100 100 1180 620", {50, 50}, {}},       // left and top bands: a corner
        {"0 100 1180 620", {50, 300}, {}},        // no left band
        {"100 100 2000 620", {1250, 300}, {}},    // no right band (and no OnMouseRight script)
        {"100 100 100 620", {50, 300}, {}},       // right = left: off
        {"0 0 2147483647 2147483647", {50, 300}, {}},  // the default: off
    };
    app.layoutFlags = 2;
    app.resolution.LogicalSize = {1280, 720};
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.rect);
        app.values->called.clear();
        auto menu = Load(std::string("<Menu MouseRect=\"") + c.rect + "\">" + kScripts + "</Menu>");
        g_Pointer = c.pointer;
        std::vector<uint32_t> runs;
        for (g_Tick = 10000; g_Tick <= 12000; g_Tick += 100) {
            // Comparing the list's size around a single update ties a run to the exact tick that
            // caused it, and an update that runs nothing adds no entry.
            const size_t before = app.values->called.size();
            menu->UpdateControls(PredrawParams());
            if (app.values->called.size() != before) runs.push_back(g_Tick);
        }
        EXPECT_EQ(runs, c.runs);
    }
}

TEST_F(MenuFocusTest, MousePositionVariablesAndTheirReset) {
    app.layoutFlags = 2;
    app.resolution.LogicalSize = {1280, 720};
    auto menu = Load(std::string("<Menu MouseRect=\"100 100 1180 620\">") + kScripts + "</Menu>");
    // The reference is taken once and is read again after Relayout, so Relayout has to reset the
    // values inside this object and not replace it.
    auto& variables = *menu->GetScript()->m_Variables;
    auto read = [&](const char* name) {
        // If the read leaves v untouched, the result is (-9, -9), which matches none of the
        // expectations below.
        TVec2<float> v{-9.0f, -9.0f};
        variables.GetVec2(name, v);
        return v;
    };
    g_Pointer = {50, 300};
    for (g_Tick = 1000; g_Tick <= 1100; g_Tick += 100) menu->UpdateControls(PredrawParams());
    EXPECT_EQ(read("MouseActionPos"), (TVec2<float>{50, 300}));
    // MouseActionPos keeps the point that belongs to the current zone, here (50, 300), and does
    // not follow moves within it: 60 is still left of 100 and 310 is still between 100 and 620.
    g_Pointer = {60, 310};  // same zone: only MousePos follows
    g_Tick = 1200;
    menu->UpdateControls(PredrawParams());
    EXPECT_EQ(read("MousePos"), (TVec2<float>{60, 310}));
    EXPECT_EQ(read("MouseActionPos"), (TVec2<float>{50, 300}));

    menu->Relayout();
    EXPECT_EQ(read("MousePos"), (TVec2<float>{0, 0}));
    EXPECT_EQ(read("MouseActionPos"), (TVec2<float>{-1, -1}));
    // TestPointer now answers false, so the (-1, -1) it writes must not end up in MousePos, which
    // stays at the (0, 0) that Relayout gave it.
    g_Pointer = {-1, -1};  // no pointer: nothing changes
    for (g_Tick = 2000; g_Tick <= 2200; g_Tick += 100) menu->UpdateControls(PredrawParams());
    EXPECT_EQ(read("MousePos"), (TVec2<float>{0, 0}));
}

// ---- Clicks ----

TEST_F(MenuFocusTest, MouseDownCapturesOnlyATakerAndUpGoesToTheCapture) {
    auto menu = Load("<Menu/>");
    Clicker taker(true), refuser(false);
    LogCapture cap;
    menu->picked = &taker;
    EXPECT_TRUE(menu->OnMouseDown({1.5f, 2.0f}, 0));
    EXPECT_TRUE(cap.Contains("I: OnMouseDown: 1.5, 2"));
    // A refused press neither captures nor ends the earlier capture. The release therefore goes to
    // taker although refuser is the one under the pointer, and it arrives in taker's local
    // coordinates: (30, 40) becomes (20, 20).
    menu->picked = &refuser;
    EXPECT_FALSE(menu->OnMouseDown({100.0f, 100.0f}, 0));
    EXPECT_TRUE(menu->OnMouseUp({30.0f, 40.0f}, 0));
    ASSERT_EQ(taker.ups.size(), 1u);
    EXPECT_EQ(taker.ups[0], (TVec2<float>{20.0f, 20.0f}));
    EXPECT_TRUE(refuser.ups.empty());

    menu->ResetMouse();
    EXPECT_FALSE(menu->OnMouseUp({30.0f, 40.0f}, 0));
}

// A button the pointer comes over takes the focus (not while a button is held
// for a drag); any clickable hears that the pointer entered and left it.
TEST_F(MenuFocusTest, HoverFocusesTheButtonUnderThePointerAndTellsEnterAndExit) {
    auto menu = Load(std::string("<Menu><Transform Name=\"FocusLayer\"/>") + Button("a") + Button("b") + "</Menu>");
    ASSERT_EQ(Focused(*menu), "a");
    auto* a = dynamic_cast<tm::Button*>(menu->FindControl("a").get());
    auto* b = dynamic_cast<tm::Button*>(menu->FindControl("b").get());
    ASSERT_TRUE(a && b);
    Clicker plain(true);

    menu->picked = b;
    menu->OnMouseMove({5.0f, 5.0f}, 0);
    EXPECT_EQ(Focused(*menu), "b");
    menu->picked = &plain;
    menu->OnMouseMove({6.0f, 6.0f}, 0);
    menu->OnMouseMove({7.0f, 7.0f}, 0);  // still over it: no second enter
    EXPECT_EQ(Focused(*menu), "b");
    EXPECT_EQ(plain.enters, 1);
    // The exit is told during a drag as well; only the change of focus is held back, so b keeps it
    // while the pointer is over a.
    menu->picked = a;
    menu->OnMouseMove({8.0f, 8.0f}, 1);  // dragging with the left button
    EXPECT_EQ(plain.exits, 1);
    EXPECT_EQ(Focused(*menu), "b");
    // The pointer has to leave a before it can come over it again. The focus is taken on entering,
    // and after the drag a already counts as being under the pointer.
    menu->picked = nullptr;
    menu->OnMouseMove({9.0f, 9.0f}, 0);
    menu->picked = a;
    menu->OnMouseMove({8.0f, 8.0f}, 16);  // Shift held is no drag
    EXPECT_EQ(Focused(*menu), "a");
    EXPECT_EQ(menu->drawn, (std::vector<std::string>{"Move:b", "Move:a"}));
}

// The pointer leaves the window over a button the keys then leave: coming
// back onto it is coming over it again, and it takes the focus once more.
TEST_F(MenuFocusTest, APointerThatLeftTheWindowFocusesTheButtonItComesBackOnto) {
    auto menu = Load(std::string("<Menu><Transform Name=\"FocusLayer\"/>") + Button("a") + Button("b") + "</Menu>");
    auto* b = dynamic_cast<tm::Button*>(menu->FindControl("b").get());
    ASSERT_TRUE(b);
    Clicker plain(true);
    menu->picked = &plain;
    menu->OnMouseMove({5.0f, 5.0f}, 0);
    menu->OnMouseLeave();
    EXPECT_EQ(plain.exits, 1);
    menu->OnMouseLeave();  // over nothing now: no second exit
    EXPECT_EQ(plain.exits, 1);

    menu->picked = b;
    menu->OnMouseMove({6.0f, 6.0f}, 0);
    ASSERT_EQ(Focused(*menu), "b");
    menu->SetFocus(menu->FindControl("a"));  // as the keys move it
    ASSERT_EQ(Focused(*menu), "a");
    menu->OnMouseMove({6.0f, 6.0f}, 0);  // still over it: the keys' focus stays
    EXPECT_EQ(Focused(*menu), "a");
    // Leaving makes the menu forget what was under the pointer, so the next move counts as an
    // entry even at the same point (6, 6), where the move just before it changed nothing.
    menu->OnMouseLeave();
    menu->OnMouseMove({6.0f, 6.0f}, 0);
    EXPECT_EQ(Focused(*menu), "b");
}

// ---- Layout box ----

TEST_F(MenuFocusTest, SetLayoutBoxAppliesTheScriptAndJumpsTheFrameToTheFocus) {
    auto menu = Load(std::string("<Menu><Transform Name=\"FocusLayer\"/>") + kScripts + Button("a") + "</Menu>");
    // The frame jumps instead of sliding, and it does so although the focus stays on a: a new box
    // can shift the control on screen, so the frame has to be placed anew.
    menu->SetLayoutBox({0, 0, 1280, 720, "Cfg"});
    EXPECT_EQ(menu->GetLayoutBox().max, (TVec3<float>{1280, 720, 0}));
    EXPECT_EQ(app.values->called, (std::vector<std::string>{"cfg"}));
    EXPECT_EQ(menu->drawn, (std::vector<std::string>{"Jump:a"}));
    EXPECT_EQ(Focused(*menu), "a");
}

}  // namespace
}  // namespace mirel::tm
