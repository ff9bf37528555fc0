/*
 * Tests Menu from construction to a fully loaded scene, using a test application that supplies
 * files, data, services and layout flags. A test writes small XML scenes or places objects in
 * app.values, builds or reloads a menu, then compares what was recorded: functor calls in
 * app.values->called, requests in app.requests, behaviour starts in starts, and log lines in a
 * LogCapture. Probe and InitProbe are registered under their class names so that the XML can
 * create them. Probe instances come from the loader, so they report through static pointers which
 * the fixture must set before a load and clear afterwards.
 */
#include "DataProvider/AbsoluteDataProvider.h"
#include "Engine/App/ObjectFactory.h"
#include "Engine/Controls/Component.h"
#include "Engine/Controls/ControlContainer.h"
#include "Engine/Controls/GuiControls.h"
#include "Engine/Menus/Menu.h"
#include "Engine/Menus/MenuInfo.h"
#include "Engine/Menus/MenuModifier.h"
#include "Engine/Menus/MenuSpore.h"
#include "Engine/Scene/GuiScene.h"
#include "Engine/Script/ScriptImpl.h"
#include "SceneGraph/BaseSGElement.h"
#include "SceneGraph/Frame.h"
#include "SceneGraph/Group.h"
#include "SceneGraph/Script.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/MenuKit.h"

#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace mirel::tm {
namespace {

// Copies by pointer and length, so the text needs no terminator and the result stays valid after
// the descriptor is gone.
std::string S(const TDesC8& text) { return std::string(text.Ptr(), size_t(text.Length())); }

// A behaviour that reports, when started, the menu and applier its services answer.
class Probe final : public Behavior {
public:
    // One Start call as it looked at that moment. The menu is a raw pointer kept for identity
    // checks, so it must not be dereferenced once that menu may be gone.
    struct Started {
        std::string name;
        Menu* menu;
        bool reloading;
        // A copy rather than a reference, so that later functor calls do not change it. This lets
        // a test place a start before or after a given script call.
        std::vector<std::string> calledBefore;  // the application's functor calls so far
    };
    // Static because the loader creates the probes from XML and a test has no chance to hand them
    // a target. Both pointers are null outside the lifetime of a MenuTest.
    static std::vector<Started>* starts;
    static std::vector<std::string>* called;

    TDesC8 GetClassName() const override { return "Probe"; }
    // Does nothing without a fixture. A missing applier is recorded as not reloading, and a null
    // call list as an empty one, so a start with incomplete services still leaves an entry.
    void Start(IServiceProvider* services) override {
        if (!starts) return;
        auto* menu = FindService<Menu>(services);
        auto* applier = FindService<IComponentApplier>(services);
        starts->push_back({S(m_Name), menu, applier && applier->IsReloading(), called ? *called : std::vector<std::string>()});
    }
};
std::vector<Probe::Started>* Probe::starts = nullptr;
std::vector<std::string>* Probe::called = nullptr;

// A menu data provider that records the objects asked of it.
class InitProbe final : public SceneDataProvider {
public:
    TDesC8 GetClassName() const override { return "InitProbe"; }
    const TypeDesc* GetType() const override { return nullptr; }
    TDesC8 GetType() override { return "InitProbe"; }
    void Serialize(ISerializator&) override {}
    // Notes the name and whether the requested type is exactly shared_ptr<Menu>: "Init" asked for
    // as a menu becomes "Init menu", and with another type "Init other". The null answer means the
    // caller gets no object from it.
    shared_ptr<Referenced> GetObject(const TDesC8& name, IServiceProvider*, const TypeDesc* type) override {
        asked.push_back(S(name) + (type == TypeOf<shared_ptr<Menu>>() ? " menu" : " other"));
        return nullptr;
    }
    std::vector<std::string> asked;
};

// A component that records what the menu hands it.
class Recorder final : public Component {
public:
    explicit Recorder(const char* name) : Component(name) {}
    std::vector<shared_ptr<BaseSGElement>> GetContent() override { return {}; }
    // Appends instead of overwriting, so an unwanted second restore would show up as an extra
    // entry.
    void RestoreState(const ComponentInfo& info) override { restored.push_back(info); }
    // Flattens the arguments to type|provider name|id, with "-" for a null provider, so one string
    // comparison covers the three of them.
    void SetContentProvider(const TDesC8& type, const shared_ptr<SceneDataProvider>& provider,
                            const TDesC8& id) override {
        contents.push_back(S(type) + "|" + (provider ? S(provider->m_Name) : "-") + "|" + S(id));
    }
    std::vector<ComponentInfo> restored;
    std::vector<std::string> contents;
};

class MenuTest : public ::testing::Test {
protected:
    // gtest builds a new fixture for each test, but the class registration is process-wide, so a
    // static local runs it once. The members are already constructed when this body runs, which
    // makes it valid to point the probes at them.
    MenuTest() {
        static const bool registered = [] {
            RegisterObjectClass<BaseSGElement, Probe>("Probe");
            RegisterObjectClass<SceneDataProvider, InitProbe>("InitProbe");
            return true;
        }();
        (void)registered;
        Probe::starts = &starts;
        Probe::called = &app.values->called;
    }
    // This body runs before starts and app are destroyed, so a probe started during their teardown
    // finds null instead of a dangling pointer.
    ~MenuTest() override {
        Probe::starts = nullptr;
        Probe::called = nullptr;
    }

    // The Scene wrapper lets a body hold several sibling elements, such as a Menu followed by
    // Configuration elements. Malformed files have to be written through app.folder directly.
    void Write(const std::string& name, const std::string& body) { app.folder.Write(name, "<Scene>" + body + "</Scene>"); }
    // Uses EXPECT because ASSERT macros cannot be used in a function that returns a value. The
    // menu is returned even when the load failed, and calls with a missing or unsuitable skin
    // thereby also check that the reload itself succeeds.
    shared_ptr<Menu> Loaded(const char* source, const char* skin = "") {
        shared_ptr<Menu> menu(new Menu(source, skin));
        EXPECT_TRUE(menu->Reload(app.GetLoadContext())) << source;
        return menu;
    }
    // The menu's own lines of a log.
    static std::vector<std::string> MenuLines(const LogCapture& log) {
        std::vector<std::string> lines;
        // rfind with position 0 is a prefix test. "I: Menu" therefore also admits "I:
        // Menu::Reload" lines, while "I: ~Menu" and warnings are dropped.
        for (const std::string& line : log.Lines())
            if (line.rfind("I: Menu", 0) == 0 || line.rfind("I: Error: Menu", 0) == 0) lines.push_back(line);
        return lines;
    }
    // Keeps the order of GetComponents, so comparisons with the result check the order of the
    // children as well as their presence.
    static std::vector<std::string> Names(const Menu& menu) {
        std::vector<std::string> names;
        for (const shared_ptr<Component>& child : menu.GetComponents()) names.push_back(S(child->m_Name));
        return names;
    }

    MenuApplication app;
    std::vector<Probe::Started> starts;
};

// ---- Construction ----

TEST_F(MenuTest, ExtraTextGivesInitialDataAndPendingConfigurations) {
    struct Case {
        const char* extra;
        std::map<std::string, std::string> initial;  // empty: no provider
        std::map<std::string, std::string> pending;
    };
    // The text before the first colon outside brackets is the initial data, and the groups after
    // it are the pending configurations. Thus "((A:1))" gives A the value 1, whereas "(A:1)" lacks
    // the outer pair and yields two keys, A and 1, with empty values. With a repeated slot the
    // first script stays, so (S:X):(S:Y) keeps X, and a bare "a" gets an empty script.
    const Case cases[] = {
        {"((Title:News):(Id:5)):(Filter:ShowAll)", {{"Title", "News"}, {"Id", "5"}}, {{"Filter", "ShowAll"}}},
        {"((A:1))", {{"A", "1"}}, {}},
        {"(A:1)", {{"A", ""}, {"1", ""}}, {}},
        {":(S:X):(S:Y)", {}, {{"S", "X"}}},
        {":(b:B):a", {}, {{"a", ""}, {"b", "B"}}},
        {"", {}, {}},
    };
    for (const Case& c : cases) {
        LogCapture log;
        shared_ptr<Menu> menu(new Menu("m.xml", "", c.extra));
        EXPECT_TRUE(log.Contains("I: Menu: m.xml")) << c.extra;
        std::map<std::string, std::string> initial;
        // A null provider also makes the cast fail, so the else branch checks that there is no
        // provider at all and not merely one of another class.
        if (auto* data = dynamic_cast<data_provider::AbsoluteDataProvider*>(menu->GetInitialData().get())) {
            for (const auto& [key, value] : data->m_Values) {
                CStringA text;
                EXPECT_TRUE(data->GetStringId(key, text));
                initial[S(key)] = S(text);
            }
            // A provider without values would compare equal to an expected empty map. This check
            // keeps that case apart from having no provider.
            EXPECT_FALSE(initial.empty()) << c.extra;
        } else {
            EXPECT_EQ(menu->GetInitialData(), nullptr) << c.extra;
        }
        EXPECT_EQ(initial, c.initial) << c.extra;
        std::map<std::string, std::string> pending;
        for (const auto& [slot, script] : menu->GetPendingConfigurations()) pending[S(slot)] = S(script);
        EXPECT_EQ(pending, c.pending) << c.extra;
    }
}

TEST_F(MenuTest, DataChainAsksTheMenuThenItsParentDataThenTheApplication) {
    // The keys overlap on purpose: Y is in both the parent data and the application, X in both the
    // menu's variables and the parent data. Each answer thus shows which source was asked first,
    // and Z shows that the chain goes on to the application.
    auto parentData = make_shared<SceneValues>();
    parentData->strings = {{"X", "parent"}, {"Y", "parent"}};
    app.values->strings = {{"Y", "application"}, {"Z", "application"}};
    app.layoutFlags = 1;
    shared_ptr<Menu> menu(new Menu("m.xml", "", "((Title:News))", parentData));
    // The argument is one "key:value" text, so this stores "menu" under X in the script's
    // variables, which the chain asks before the parent data.
    static_cast<data_provider::AbsoluteDataProvider&>(*menu->GetScript()->m_Variables).SaveValue("X:menu");

    // "InitialData:Title" reaches through the item named InitialData to its Title value. MenuName
    // answers "Menu" although nothing has been loaded yet.
    const std::pair<const char*, const char*> expected[] = {
        {"X", "menu"}, {"Y", "parent"}, {"Z", "application"}, {"InitialData:Title", "News"}, {"MenuName", "Menu"}};
    for (const auto& [name, value] : expected) {
        CStringA text;
        EXPECT_TRUE(menu->GetDataChain().GetStringId(name, text)) << name;
        EXPECT_EQ(S(text), value) << name;
    }
    EXPECT_EQ(menu->GetDataChain().GetItem("InitialData"), menu->GetInitialData());
    EXPECT_TRUE(menu->IsMirrored());
    EXPECT_EQ(S(menu->GetTypeName()), "Menu");

    // Without parent data the application answers next.
    shared_ptr<Menu> plain(new Menu("p.xml"));
    CStringA text;
    EXPECT_TRUE(plain->GetDataChain().GetStringId("Y", text));
    EXPECT_EQ(S(text), "application");
    // The menu is built after the flags change, so this does not depend on whether an existing
    // menu would follow them.
    app.layoutFlags = 2;
    EXPECT_FALSE(shared_ptr<Menu>(new Menu("q.xml"))->IsMirrored());
}

TEST_F(MenuTest, ServicesAndDestruction) {
    // Declared outside the inner block so that it is still capturing when the menu is destroyed at
    // the block's end.
    LogCapture log;
    {
        shared_ptr<Menu> menu(new Menu("m.xml", "skin.xml"));
        // The casts to each interface come before the conversion to void*, because a base class
        // may lie at a different address than the Menu itself. The null entry shows that the menu
        // does not answer for the application's own interface.
        const std::pair<const TypeDesc*, void*> table[] = {
            {TypeOf<IComponentApplier*>(), static_cast<IComponentApplier*>(menu.get())},
            {TypeOf<IFocusEnvironment*>(), static_cast<IFocusEnvironment*>(menu.get())},
            {TypeOf<IPermanentServiceProvider*>(), static_cast<IPermanentServiceProvider*>(menu->GetServiceProvider().get())},
            {TypeOf<Menu*>(), menu.get()},
            {TypeOf<DataSource*>(), &menu->GetDataChain()},
            {TypeOf<ScriptImpl*>(), menu->GetScript().get()},
            {TypeOf<IGuiApplication*>(), nullptr},
        };
        for (const auto& [type, service] : table) EXPECT_EQ(menu->GetService(type), service) << type->name;
        // The service chain reaches the application's permanent services.
        EXPECT_EQ(menu->GetServiceProvider()->GetService(TypeOf<Menu*>()), menu.get());
        EXPECT_EQ(menu->GetServiceProvider()->m_Parent.get(), app.permanent.get());
    }
    EXPECT_TRUE(log.Contains("I: ~Menu: m.xml Skin: skin.xml"));
    EXPECT_TRUE(log.Contains("I: ~Component: m.xml"));

    // Without the application's permanent services the menu answers alone.
    app.offerPermanent = false;
    shared_ptr<Menu> alone(new Menu("a.xml"));
    EXPECT_EQ(alone->GetServiceProvider()->m_Parent, nullptr);
    EXPECT_EQ(alone->GetServiceProvider()->GetService(TypeOf<Menu*>()), alone.get());
}

// ---- Lifecycle and requests ----

TEST_F(MenuTest, LifecycleEventsRunOnlyTheMenusOwnScripts) {
    Write("m.xml", R"(<Menu>
        <Scripts>
          <Script Name="OnCreated"><Call Functor="created"/></Script>
          <Script Name="OnActivate"><Call Functor="activated"/></Script>
          <Script Name="OnDeactivate"><Call Functor="deactivated"/></Script>
          <Script Name="Sa"><Call Functor="a"/></Script>
          <Script Name="Sb"><Call Functor="b"/></Script>
        </Scripts>
        <Group><Menu Name="sub"/></Group>
      </Menu>)");
    // Pending configurations run by slot name and not in the order written: b stands first here,
    // yet "a" is recorded before "b". Slot c names no script and adds no call.
    shared_ptr<Menu> menu(new Menu("m.xml", "", ":(b:Sb):(a:Sa):(c)"));
    ASSERT_TRUE(menu->Reload(app.GetLoadContext()));
    auto sub = dynamic_pointer_cast<Menu>(menu->FindChildComponent("sub"));
    ASSERT_NE(sub, nullptr);
    EXPECT_TRUE(app.values->called.empty());  // the sub-menu's activation runs none of its parent's scripts

    menu->OnCreated();
    menu->OnActivate();
    EXPECT_EQ(app.values->called, (std::vector<std::string>{"created", "activated", "a", "b"}));
    EXPECT_TRUE(menu->GetPendingConfigurations().empty());
    // The second activation records just "activated", since the first one used up the pending
    // configurations.
    menu->OnDeactivate();
    menu->OnActivate();
    EXPECT_EQ(app.values->called,
              (std::vector<std::string>{"created", "activated", "a", "b", "deactivated", "activated"}));

    app.values->called.clear();
    // The sub-menu has no scripts, so a fallback to the parent in these events would record
    // "created", "activated" or "deactivated".
    sub->OnCreated();
    sub->OnActivate();
    sub->OnDeactivate();
    EXPECT_TRUE(app.values->called.empty());
    // ApplyScript falls back to the parent; '$' names go to the application.
    EXPECT_TRUE(sub->ApplyScript("Sa"));
    // RunScript stays within the sub-menu and finds no Sa, while ApplyScript above reached the
    // parent's. The single "a" recorded confirms that this call ran nothing.
    EXPECT_FALSE(sub->RunScript("Sa"));
    // The blanks before '$' are skipped for recognising the name but are passed on, so the
    // application receives " \t$global" unchanged.
    EXPECT_TRUE(sub->ApplyScript(" \t$global"));
    EXPECT_EQ(app.values->called, (std::vector<std::string>{"a"}));
    EXPECT_EQ(app.requests, (std::vector<std::string>{"Global: \t$global"}));
}

TEST_F(MenuTest, RequestsToTheApplicationAnswerWhetherTheMenuLoaded) {
    Write("ok.xml", "<Menu/>");
    LogCapture log;
    // The test calls no Reload itself, so loading happens as part of the request. A failed load
    // turns the result to false, yet the request is still listed in app.requests.
    shared_ptr<Menu> missing(new Menu("missing.xml"));
    EXPECT_FALSE(missing->Push(nullptr));
    EXPECT_TRUE(log.Contains("I: Error: Menu (missing.xml) can not be loaded."));
    EXPECT_FALSE(missing->PushDialog(nullptr));

    shared_ptr<Menu> ok(new Menu("ok.xml"));
    EXPECT_TRUE(ok->Run(nullptr));
    EXPECT_TRUE(ok->Swap(nullptr));
    EXPECT_EQ(app.requests, (std::vector<std::string>{"Push:missing.xml", "Dialog:missing.xml", "Run:ok.xml", "Swap:ok.xml"}));
}

// ---- Components ----

// A spore with the components' part only.
class Spore final : public ComponentsMenuSpore {
public:
    TDesC8 GetClassName() const override { return "Spore"; }
    const TypeDesc* GetType() const override { return nullptr; }
    void Serialize(ISerializator& s) override { SerializeComponents(s); }
    // Nothing is created from this spore; the test just uses its component entries.
    shared_ptr<Menu> Create() override { return nullptr; }
};

TEST_F(MenuTest, AddComponentRestoresThePendingSporesEntry) {
    shared_ptr<Menu> menu(new Menu("m.xml"));
    auto spore = make_shared<Spore>();
    Component::ComponentInfo first{"list", {{"Focused", "4"}}};
    Component::ComponentInfo second{"list", {{"Focused", "9"}}};
    Component::ComponentInfo other{"grid", {}};
    // Two entries share the name "list". Adding one such component takes the first match out of
    // the list and restores from it, leaving {other, second} for later components.
    spore->m_Components = {other, first, second};
    menu->SetSpore(spore);

    auto list = make_shared<Recorder>("list");
    menu->AddComponent(list);
    EXPECT_EQ(list->restored, (std::vector<Component::ComponentInfo>{first}));
    EXPECT_EQ(spore->m_Components, (std::vector<Component::ComponentInfo>{other, second}));
    auto tabs = make_shared<Recorder>("tabs");
    menu->AddComponent(tabs);
    EXPECT_TRUE(tabs->restored.empty());
    EXPECT_EQ(menu->FindChildComponent("tabs"), tabs);
    // Names must match in full; "tab" does not find "tabs".
    EXPECT_EQ(menu->FindChildComponent("tab"), nullptr);

    // Controls are found in the menu, then depth-first in its child menus.
    auto button = [&](const char* name) {
        // The button is later found under the name of its frame.
        shared_ptr<Frame> frame = make_shared<Frame>();
        frame->m_Name = name;
        return shared_ptr<Focusable>(Button::Create(nullptr, nullptr, menu->GetServiceProvider(), frame));
    };
    shared_ptr<Menu> sub(new Menu("sub"));
    menu->AddComponent(sub);
    const shared_ptr<Focusable> own = button("ok");
    const shared_ptr<Focusable> deep = button("deep");
    ASSERT_NE(own, nullptr);
    menu->m_Controls->m_Buttons.push_back(own);
    // Shares the name "ok" with the menu's own button, so finding own shows that the menu's
    // controls are searched before those of its children.
    sub->m_Controls->m_Buttons.push_back(button("ok"));
    sub->m_Controls->m_Buttons.push_back(deep);
    EXPECT_EQ(menu->FindControl("ok"), own);
    EXPECT_EQ(menu->FindControl("deep"), deep);
    EXPECT_EQ(menu->FindControl("none"), nullptr);

    // Besides children and controls this drops the pending spore, although entries for "grid" and
    // "list" are still unclaimed in it.
    menu->ClearContent();
    EXPECT_TRUE(menu->GetComponents().empty());
    EXPECT_TRUE(menu->m_Controls->m_Buttons.empty());
    EXPECT_EQ(menu->GetPendingSpore(), nullptr);
}

// ---- Reloading ----

TEST_F(MenuTest, ReloadLogsAndAFailureKeepsThePreviousScene) {
    Write("m.xml", R"(<Menu MenuName="first"><Group><Menu Name="sub"/></Group></Menu>)");
    LogCapture log;
    shared_ptr<Menu> menu = Loaded("m.xml");
    // The sub-menu is constructed between the parent's start and end lines, and it logs no
    // Menu::Reload of its own.
    EXPECT_EQ(MenuLines(log), (std::vector<std::string>{"I: Menu: m.xml", "I: Menu::Reload m.xml", "I: Menu: sub",
                                                        "I: Menu::Reload end"}));
    // Holding the first record keeps its address in use, so the later inequality check cannot fail
    // through a new record being placed at the same address.
    const shared_ptr<MenuInfo> record = menu->GetMenuInfo();
    const shared_ptr<Component> sub = menu->FindChildComponent("sub");
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(menu->GetContent(), (std::vector<shared_ptr<BaseSGElement>>{record}));

    // Written without the helper, which would have closed the Scene element.
    app.folder.Write("m.xml", "<Scene><Menu>");  // malformed
    log.Clear();
    EXPECT_FALSE(menu->Reload(app.GetLoadContext()));
    EXPECT_TRUE(log.Contains("I: Error: Menu (m.xml) can not be loaded."));
    EXPECT_FALSE(log.Contains("I: Menu::Reload end"));
    EXPECT_EQ(menu->GetMenuInfo(), record);
    EXPECT_EQ(Names(*menu), (std::vector<std::string>{"sub"}));
    // The reloading flag must be reset on the failure path too, or the menu would go on reporting
    // a reload after giving up.
    EXPECT_FALSE(menu->IsReloading());

    // A successful reload replaces both.
    Write("m.xml", R"(<Menu><Menu Name="a"/><Menu Name="b"/></Menu>)");
    EXPECT_TRUE(menu->Reload(app.GetLoadContext()));
    EXPECT_NE(menu->GetMenuInfo(), record);
    EXPECT_EQ(Names(*menu), (std::vector<std::string>{"a", "b"}));
}

TEST_F(MenuTest, DollarSourcesComeFromTheDataSourcesAndAPlainRootIsWrapped) {
    shared_ptr<Group> root = Group::Create();
    root->m_Name = "root";
    // The key keeps its two leading blanks: the source counts as a '$' name despite them and is
    // looked up with its text unchanged.
    app.values->objects["  $scene"] = root;
    shared_ptr<Menu> menu = Loaded("  $scene");
    const shared_ptr<MenuInfo> record = menu->GetMenuInfo();
    ASSERT_NE(record, nullptr);
    // A Group is no menu record, so the menu makes one around it, with the group as its sole
    // child, a default focus and unset handlers. The script's owner is that new record and not the
    // group.
    EXPECT_EQ(record->m_Children, (Group::Children{root}));
    EXPECT_EQ(S(record->GetDefaultFocus()), "$controls:FocusFrame");
    EXPECT_FALSE(record->m_OnLeft);
    EXPECT_FALSE(record->m_OnBack);
    EXPECT_EQ(menu->GetScript()->m_Owner.get(), record.get());

    LogCapture log;
    shared_ptr<Menu> unknown(new Menu("$nothing"));
    EXPECT_FALSE(unknown->Reload(app.GetLoadContext()));
    EXPECT_TRUE(log.Contains("I: Error: Menu ($nothing) can not be loaded."));
}

TEST_F(MenuTest, TheSkinModifierIsLoadedOnceAndMerged) {
    Write("m.xml", R"(<Menu MenuName="own"><Group><Menu Name="sub"/></Group></Menu>)");
    // With a blank before the '$' the skin is still read from this file, whereas a source written
    // that way is looked up among the data objects.
    Write(" $skin", R"(<MenuModifier OnBack="back">
        <ComponentContent Name="nobody" DataType="t"/>
        <ComponentContent Name="list" DataType="movies" DataSourceId="Movies"><Counter Name="mine"/></ComponentContent>
      </MenuModifier>
      <Configuration Name="FromSkin"><Call Functor="skin"/></Configuration>)");
    LogCapture log;
    shared_ptr<Menu> menu = Loaded("m.xml", " $skin");
    const shared_ptr<MenuModifier> modifier = menu->GetMenuModifier();
    ASSERT_NE(modifier, nullptr);
    EXPECT_TRUE(log.Contains("W: Component not found: nobody"));
    // At load time the menu's one child is "sub", so both contents of the skin go unmatched.
    // Neither warning makes the reload fail.
    EXPECT_TRUE(log.Contains("W: Component not found: list"));
    // Merging adds the skin's OnBack handler while the record keeps its own MenuName.
    EXPECT_TRUE(menu->GetMenuInfo()->m_OnBack);
    EXPECT_EQ(menu->GetMenuInfo()->m_MenuName, CString(u"own"));
    ASSERT_EQ(menu->GetSkinScripts().size(), 1u);
    EXPECT_TRUE(menu->RunScript("FromSkin"));
    EXPECT_EQ(app.values->called, (std::vector<std::string>{"skin"}));

    // The contents reach the children; a missing one is reported, the others still apply.
    auto list = make_shared<Recorder>("list");
    // Added after the load, so the modifier has to be applied again to reach it. The expected text
    // is made of DataType, the name of the nested Counter and DataSourceId.
    menu->AddComponent(list);
    log.Clear();
    menu->ApplyMenuModifier();
    EXPECT_EQ(list->contents, (std::vector<std::string>{"movies|mine|Movies"}));
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"W: Component not found: nobody"}));

    // A second reload keeps the modifier it has, even when the skin file changed.
    Write(" $skin", R"(<MenuModifier/>)");
    ASSERT_TRUE(menu->Reload(app.GetLoadContext()));
    // The reload builds a new record, so the kept modifier must be merged into it again for OnBack
    // to be set. The script count stays 1 because the skin's scripts are not appended a second
    // time.
    EXPECT_EQ(menu->GetMenuModifier(), modifier);
    EXPECT_EQ(menu->GetSkinScripts().size(), 1u);
    EXPECT_TRUE(menu->GetMenuInfo()->m_OnBack);

    // A '$' skin is an object of the context's data sources, kept only when it is a modifier.
    auto object = make_shared<MenuModifier>();
    app.values->objects["$mod"] = object;
    app.values->objects["$group"] = Group::Create();
    EXPECT_EQ(Loaded("m.xml", "$mod")->GetMenuModifier(), object);
    EXPECT_EQ(Loaded("m.xml", "$group")->GetMenuModifier(), nullptr);
    EXPECT_EQ(Loaded("m.xml", "missing.xml")->GetMenuModifier(), nullptr);
    // A skin file whose root is no modifier is refused.
    Write("group.xml", "<Group/>");
    log.Clear();
    EXPECT_EQ(Loaded("m.xml", "group.xml")->GetMenuModifier(), nullptr);
    EXPECT_TRUE(log.Contains("W: Menu::LoadSkinModifier: the root of group.xml is no MenuModifier"));
}

// ---- The loaded scene ----

TEST_F(MenuTest, FileScriptsMergeAndBindEmptyBorderHandlers) {
    // OnRight is set by the attribute, so the script of that name joins m_Scripts but does not
    // replace the handler. OnLeft and OnTop start empty and are bound to their scripts, one from
    // the file level and one from the record. OnBottom and OnAfterLast have no script and stay
    // empty.
    Write("m.xml", R"(<Menu OnRight="attribute">
        <Scripts><Script Name="OnTop"><Call Functor="record top"/></Script></Scripts>
      </Menu>
      <Configuration Name="OnLeft"><Call Functor="script left"/></Configuration>
      <Configuration Name="OnRight"><Call Functor="script right"/></Configuration>)");
    shared_ptr<Menu> menu = Loaded("m.xml");
    MenuInfo& record = *menu->GetMenuInfo();
    ASSERT_NE(scripts::FindScript(record.m_Scripts, "OnLeft"), nullptr);
    ASSERT_NE(scripts::FindScript(record.m_Scripts, "OnRight"), nullptr);
    ASSERT_TRUE(record.m_OnLeft);
    ASSERT_TRUE(record.m_OnRight);
    ASSERT_TRUE(record.m_OnTop);
    EXPECT_FALSE(record.m_OnBottom);
    EXPECT_FALSE(record.m_OnAfterLast);
    // Calls the handlers directly, so the recorded names tell which source each one was bound to.
    record.m_OnLeft();
    record.m_OnRight();
    record.m_OnTop();
    EXPECT_EQ(app.values->called, (std::vector<std::string>{"script left", "attribute", "record top"}));
}

TEST_F(MenuTest, NestedRecordsBecomeSubMenusInDocumentOrder) {
    Write("m.xml", R"(<Menu>
        <MenuData><InitProbe/></MenuData>
        <Probe Name="top"/>
        <Group Name="~"><Menu Name="hidden"><Probe Name="hiddenProbe"/></Menu></Group>
        <Layout>
          <Menu Name="a">
            <Scripts><Script Name="OnActivate"><Call Functor="a activated"/></Script>
                     <Script Name="OnCreated"><Call Functor="a created"/></Script></Scripts>
            <Menu Name="inner"><Probe Name="innerProbe"/></Menu>
          </Menu>
          <MenuModifier Name="modifier"><Probe Name="modifierProbe"/></MenuModifier>
          <Menu Name="b"><Probe Name="bProbe"/></Menu>
        </Layout>
      </Menu>)");
    shared_ptr<Menu> menu = Loaded("m.xml");
    // The record below "~" yields no sub-menu, and "inner" is missing here because it belongs to
    // its nearest enclosing menu, a.
    EXPECT_EQ(Names(*menu), (std::vector<std::string>{"a", "b"}));
    auto a = dynamic_pointer_cast<Menu>(menu->FindChildComponent("a"));
    auto b = dynamic_pointer_cast<Menu>(menu->FindChildComponent("b"));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(Names(*a), (std::vector<std::string>{"inner"}));
    EXPECT_EQ(a->GetParentMenu(), menu);
    EXPECT_EQ(a->GetMenuInfo()->m_Name, CStringA("a"));

    // The records are back in their slots; the modifier stays where it was.
    auto* layout = dynamic_cast<Group*>(menu->GetMenuInfo()->m_Children[2].get());
    ASSERT_NE(layout, nullptr);
    ASSERT_EQ(layout->m_Children.size(), 3u);
    EXPECT_EQ(layout->m_Children[0], a->GetMenuInfo());
    EXPECT_EQ(layout->m_Children[2], b->GetMenuInfo());

    // Behaviours start, while reloading, with the services of the menu that
    // holds them: a sub-menu's record is node-initialised with its services
    // and then walked by its own scene processor, so its behaviours start
    // twice (and a nested sub-menu's once more, with its parent's). Nothing
    // below "~" is started by the menu; a nested modifier is walked as a
    // group. B is made after A was activated.
    std::vector<std::string> started;
    for (const Probe::Started& start : starts) {
        started.push_back(start.name);
        EXPECT_TRUE(start.reloading) << start.name;
    }
    EXPECT_EQ(started, (std::vector<std::string>{"top", "modifierProbe", "innerProbe", "innerProbe", "innerProbe",
                                                 "bProbe", "bProbe"}));
    ASSERT_EQ(starts.size(), 7u);
    const Menu* inner = static_cast<const Menu*>(a->GetComponents().front().get());
    // The owners in the order of the starts: "top" and "modifierProbe" with the outer menu,
    // "innerProbe" first with a and then twice with inner, and "bProbe" twice with b.
    const std::vector<const Menu*> menus = {menu.get(), menu.get(), a.get(), inner, inner, b.get(), b.get()};
    for (size_t i = 0; i < menus.size(); ++i) EXPECT_EQ(starts[i].menu, menus[i]) << i;
    // Start 4 is the last one inside a and start 5 the first inside b. The call list is empty at
    // the former and holds "a activated" at the latter, so a is activated after its whole subtree
    // has started and before b's behaviours do.
    EXPECT_TRUE(starts[4].calledBefore.empty());
    EXPECT_EQ(starts[5].calledBefore, (std::vector<std::string>{"a activated"}));
    EXPECT_EQ(app.values->called, (std::vector<std::string>{"a activated"}));  // no OnCreated
    EXPECT_FALSE(a->IsReloading());

    // The menu data was asked for "Init" as a menu.
    auto* init = dynamic_cast<InitProbe*>(menu->GetMenuInfo()->m_MenuData.m_Provider.get());
    ASSERT_NE(init, nullptr);
    EXPECT_EQ(init->asked, (std::vector<std::string>{"Init menu"}));

    // A sub-menu's focus environment is its parent's while the parent lives.
    EXPECT_EQ(a->GetService(TypeOf<IFocusEnvironment*>()), static_cast<IFocusEnvironment*>(menu.get()));
    // Drops the last owner of the outer menu while the test still holds a. That a then answers
    // with itself shows that its link to the parent does not keep the parent alive. The raw
    // pointers taken from the outer menu must not be used after this.
    menu.reset();
    EXPECT_EQ(a->GetService(TypeOf<IFocusEnvironment*>()), static_cast<IFocusEnvironment*>(a.get()));
}

}  // namespace
}  // namespace mirel::tm
