/*
 * Checks how a menu description is read from XML, merged, copied, cloned and written back. The
 * loading tests go through LoadMenu, which writes the text to a scratch file and lets a GuiScene
 * read it with a context built from the fixture's own folder, factory, services and values. It
 * hands back the scene's root, or null when loading fails, so callers test the pointer before
 * using it. The remaining tests need no file: they work on objects made in code or by class name,
 * and often compare pointers to tell what is shared from what is duplicated.
 */
#include "DataProvider/StockProviders.h"
#include "Engine/App/ObjectFactory.h"
#include "Engine/Menus/MenuInfo.h"
#include "Engine/Scene/GuiScene.h"
#include "SceneGraph/CloneController.h"
#include "SceneGraph/Script.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/SceneLoadKit.h"
#include "TestSupport/SceneXml.h"
#include "TestSupport/ScratchFolder.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel::tm {
namespace {

// The length is passed along, so a text with a zero byte inside is still compared whole.
std::string S(const TDesC8& text) { return std::string(text.Ptr(), size_t(text.Length())); }

// Menu files read by the scene loader with the engine's factory.
class MenuFileTest : public ::testing::Test {
protected:
    MenuFileTest() : values(make_shared<SceneValues>()) {
        // The context refers to the values only weakly; the fixture's member is what keeps them
        // alive while a scene loads.
        context.Sources = weak_ptr<DataSource>(values.get());
        context.Files = folder.Filter();
        context.Factory = &factory;
        context.Services = &services;
    }

    // The scene is local and ends with this call, while the returned pointer keeps the menu itself
    // alive. A root of another type also gives null, through the cast. Each call overwrites
    // menu.xml.
    shared_ptr<MenuInfo> LoadMenu(const std::string& xml) {
        folder.Write("menu.xml", "<Scene>" + xml + "</Scene>");
        GuiScene scene;
        if (!scene.Load(TDesC8("menu.xml"), context, false)) return nullptr;
        return dynamic_pointer_cast<MenuInfo>(scene.m_Root);
    }

    ScratchFolder folder;
    LoadServices services;
    shared_ptr<SceneValues> values;
    EngineObjectsFactory factory;
    // Declared after the services and the factory whose addresses it holds, so it is destroyed
    // before them.
    SceneLoadContext context;
};

TEST_F(MenuFileTest, DefaultsOfAnEmptyMenu) {
    auto menu = LoadMenu("<Menu/>");
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(S(menu->GetClassName()), "MenuInfo");
    EXPECT_EQ(menu->m_MouseRect, (TBox2D<int32_t>{{0, 0}, {2147483647, 2147483647}}));
    EXPECT_EQ(S(menu->m_DefaultFocus), "$controls:FocusFrame");
    EXPECT_EQ(menu->m_LeftMenu, MenuNavigation());
    EXPECT_EQ(menu->m_RightMenu, MenuNavigation());
    EXPECT_FALSE(menu->m_OnBack);
    EXPECT_EQ(menu->m_MenuData.m_Provider, nullptr);
    EXPECT_TRUE(menu->m_Scripts.empty());

    // An attribute that is present but empty ends up with the same default focus as a missing one.
    // This check goes through the getter, the one above through the field.
    auto emptyFocus = LoadMenu(R"(<Menu DefaultFocus=""/>)");
    ASSERT_NE(emptyFocus, nullptr);
    EXPECT_EQ(S(emptyFocus->GetDefaultFocus()), "$controls:FocusFrame");
}

TEST_F(MenuFileTest, AttributesHandlersDataScriptsAndChildren) {
    auto menu = LoadMenu(R"(<Menu Name="m" MouseRect="1 2 30 40" OnLeft="goLeft" OnBack="back"
        DefaultFocus="$controls:Other" MenuName="Movies" RightMenu="a:b:c:Home:Home.xml">
      <MenuData><Counter Name="data"/></MenuData>
      <Scripts><Script Name="Init"/><Script Name="Exit"/></Scripts>
      <Group Name="child"/>
    </Menu>)");
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->m_MouseRect, (TBox2D<int32_t>{{1, 2}, {30, 40}}));
    EXPECT_TRUE(menu->m_OnLeft);
    EXPECT_TRUE(menu->m_OnBack);
    EXPECT_FALSE(menu->m_OnRight);
    // The lookups follow the order of the attributes, one for each handler that is written.
    // OnRight is not given, so nothing is looked up for it.
    EXPECT_EQ(values->functors, (std::vector<std::string>{"goLeft", "back"}));
    EXPECT_EQ(S(menu->m_DefaultFocus), "$controls:Other");
    EXPECT_EQ(menu->m_MenuName, CString(u"Movies"));
    EXPECT_EQ(S(menu->m_RightMenu.Source), "Home");
    EXPECT_EQ(S(menu->m_RightMenu.Skin), "Home.xml");
    ASSERT_NE(menu->m_MenuData.m_Provider, nullptr);
    EXPECT_NE(dynamic_cast<data_provider::Counter*>(menu->m_MenuData.m_Provider.get()), nullptr);
    ASSERT_EQ(menu->m_Scripts.size(), 2u);
    EXPECT_EQ(S(menu->m_Scripts[1]->m_Name), "Exit");
    ASSERT_EQ(menu->m_Children.size(), 1u);  // "MenuData" and "Scripts" are no children
    EXPECT_EQ(S(menu->m_Children[0]->m_Name), "child");
}

TEST_F(MenuFileTest, MenuDataThatIsNoProviderIsReported) {
    LogCapture log;
    // Group is a class the factory can make, but it is no data provider. The menu still loads,
    // only without data, and a warning names the base type that was wanted.
    auto menu = LoadMenu("<Menu><MenuData><Group/></MenuData></Menu>");
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->m_MenuData.m_Provider, nullptr);
    const std::vector<std::string> lines = log.Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "W: Can't create object, base type: class tm::SceneDataProvider , object name: Group"),
              lines.end())
        << ::testing::PrintToString(lines);

    auto empty = LoadMenu("<Menu><MenuData/></Menu>");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->m_MenuData.m_Provider, nullptr);
}

TEST_F(MenuFileTest, NavigationTextsThroughTheLoader) {
    struct Row {
        const char* text;
        const char* first;
        const char* source;
        const char* skin;
    };
    // The first three parts are positional, the fourth is the source, and the skin takes all the
    // rest, colons included: "n:x" stays whole. Colons inside brackets do not separate, so "(a:b)"
    // counts as one part.
    const Row rows[] = {
        {"a:b:c:m:n:x", "a", "m", "n:x"},
        {"a:b:c", "a", "", ""},
        // Four parts after the bracketed first one: the fourth ("e") is the source.
        {"(a:b):c:d:e", "(a:b)", "e", ""},
        {"(a:b):c:d:e:f", "(a:b)", "e", "f"},
        {"::::Skin.xml", "", "", "Skin.xml"},
    };
    for (const Row& row : rows) {
        auto menu = LoadMenu(std::string("<Menu LeftMenu=\"") + row.text + "\"/>");
        ASSERT_NE(menu, nullptr) << row.text;
        const MenuNavigation& nav = menu->m_LeftMenu;
        EXPECT_EQ(S(nav.First), row.first) << row.text;
        EXPECT_EQ(S(nav.Source), row.source) << row.text;
        EXPECT_EQ(S(nav.Skin), row.skin) << row.text;
        // Only the source decides whether a navigation is set. The last row has a skin and still
        // counts as not set.
        EXPECT_EQ(nav.IsSet(), row.source[0] != 0) << row.text;
    }
    MenuNavigation nav;
    nav.Parse("a:b:c:m:n:x");
    EXPECT_EQ(S(nav.Second), "b");
    EXPECT_EQ(S(nav.Third), "c");
    EXPECT_EQ(S(nav.ToString()), "a:b:c:m:n:x");
    // Parsing into an object already in use clears what the shorter text does not mention: "m" and
    // "n:x" are gone. Writing keeps the separators of the empty parts, hence the two trailing
    // colons.
    nav.Parse("a:b:c");
    EXPECT_EQ(S(nav.ToString()), "a:b:c::");
}

shared_ptr<scripts::Script> MakeScript(const char* name, std::vector<shared_ptr<scripts::Configuration>> statements) {
    auto script = make_shared<scripts::Script>();
    script->m_Name = name;
    script->m_Statements = std::move(statements);
    return script;
}

TEST(MenuInfo, MergeTakesSetValuesOnly) {
    // Both functors do nothing; they differ only in identity, which is how the checks below tell
    // whose handler a field holds.
    Functor ours = MakeStaticFunctor([] {});
    Functor theirs = MakeStaticFunctor([] {});
    auto ownStatement = make_shared<scripts::Int>();
    auto otherStatement = make_shared<scripts::Int>();
    MenuInfo menu;
    menu.m_OnLeft = ours;
    menu.m_OnBack = ours;
    menu.m_MenuName = CString(u"Movies");
    menu.m_LeftMenu.Parse("a:b:c:Home:Home.xml");
    menu.m_Scripts = {MakeScript("Init", {ownStatement})};
    auto data = make_shared<data_provider::Counter>();
    menu.m_MenuData.m_Provider = data;
    menu.AddChild(make_shared<Group>());

    MenuInfo modifier;
    modifier.m_OnBack = theirs;
    modifier.m_OnTop = theirs;
    // Navigation merges part by part: only the skin is filled here, so "a:b:c:Home" stays and
    // Home.xml gives way to Other.xml.
    modifier.m_LeftMenu.Parse("::::Other.xml");
    // Scripts merge by name. The statements of the second "Init" are appended after the menu's
    // own, and "Exit", which the menu lacks, is added as a new script.
    modifier.m_Scripts = {MakeScript("Init", {otherStatement}), MakeScript("Exit", {})};
    // From here on the modifier sets what Merge does not take over: the mouse rectangle, the
    // default focus, the data and the children all remain the menu's own.
    modifier.m_MouseRect = TBox2D<int32_t>{{1, 1}, {2, 2}};
    modifier.m_DefaultFocus = "x";
    modifier.m_MenuData.m_Provider = make_shared<data_provider::Counter>();
    modifier.AddChild(make_shared<Group>());

    menu.Merge(modifier);
    EXPECT_EQ(menu.m_OnLeft, ours);  // not set there: kept
    EXPECT_EQ(menu.m_OnBack, theirs);
    EXPECT_EQ(menu.m_OnTop, theirs);
    EXPECT_EQ(menu.m_MenuName, CString(u"Movies"));  // an empty name keeps ours
    EXPECT_EQ(S(menu.m_LeftMenu.ToString()), "a:b:c:Home:Other.xml");
    ASSERT_EQ(menu.m_Scripts.size(), 2u);
    EXPECT_EQ(menu.m_Scripts[0]->m_Statements,
              (std::vector<shared_ptr<scripts::Configuration>>{ownStatement, otherStatement}));
    EXPECT_EQ(S(menu.m_Scripts[1]->m_Name), "Exit");
    EXPECT_EQ(menu.m_MouseRect, (TBox2D<int32_t>{{0, 0}, {2147483647, 2147483647}}));
    EXPECT_EQ(S(menu.m_DefaultFocus), "$controls:FocusFrame");
    EXPECT_EQ(menu.m_MenuData.m_Provider, data);
    EXPECT_EQ(menu.m_Children.size(), 1u);

    modifier.m_MenuName = CString(u"Films");
    menu.Merge(modifier);
    EXPECT_EQ(menu.m_MenuName, CString(u"Films"));

    menu.ReleaseHandlers();
    EXPECT_FALSE(menu.m_OnLeft);
    EXPECT_FALSE(menu.m_OnBack);
    EXPECT_FALSE(menu.m_OnTop);
    EXPECT_EQ(menu.m_MenuData.m_Provider, nullptr);
    // A count of 1 means the local pointer is the last owner, so the menu really let go of its
    // provider.
    EXPECT_EQ(data->GetRefCount(), 1);
}

TEST(MenuInfo, CloneClonesChildrenAndScriptsCopyShares) {
    auto menu = make_shared<MenuInfo>();
    auto child = make_shared<Group>();
    menu->AddChild(child);
    menu->m_Scripts = {MakeScript("Init", {make_shared<scripts::Int>()})};
    menu->m_MenuData.m_Provider = make_shared<data_provider::Counter>();
    menu->m_OnBack = MakeStaticFunctor([] {});

    // A copy is shallow: it points at the same child, script and provider objects, so a change
    // made to one of them through the copy shows in the original.
    auto copy = dynamic_pointer_cast<MenuInfo>(menu->Copy());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->m_Children[0], child);
    EXPECT_EQ(copy->m_Scripts[0], menu->m_Scripts[0]);
    EXPECT_EQ(copy->m_MenuData.m_Provider, menu->m_MenuData.m_Provider);

    CloneController controller;
    auto clone = dynamic_pointer_cast<MenuInfo>(controller.CloneScene(menu));
    ASSERT_NE(clone, nullptr);
    ASSERT_EQ(clone->m_Children.size(), 1u);
    EXPECT_NE(clone->m_Children[0], child);
    ASSERT_EQ(clone->m_Scripts.size(), 1u);
    EXPECT_NE(clone->m_Scripts[0], menu->m_Scripts[0]);
    EXPECT_EQ(S(clone->m_Scripts[0]->m_Name), "Init");
    // Even a clone shares the data provider and the handlers; only the children and the scripts
    // are duplicated.
    EXPECT_EQ(clone->m_MenuData.m_Provider, menu->m_MenuData.m_Provider);
    EXPECT_EQ(clone->m_OnBack, menu->m_OnBack);
}

TEST(MenuInfo, WrittenInTheRecordsOrder) {
    MenuInfo menu;
    menu.m_Name = "m";
    menu.m_MenuName = CString(u"Movies");
    menu.m_LeftMenu.Parse("a:b:c:Home:Home.xml");
    menu.m_MenuData.m_Provider = make_shared<data_provider::Counter>();
    menu.m_OverviewTargets.resize(1);
    menu.m_Scripts = {MakeScript("Init", {})};
    menu.AddChild(make_shared<Group>());
    const std::string xml = WriteXml(menu, "Menu");
    // Attributes first in member order (the group's "Name" last), then the
    // elements: "MenuData", the two lists, the children.
    size_t at = 0;
    // Each search starts at the previous match, so a part that appears only earlier in the text
    // counts as missing. The space after "<OverviewTarget" keeps that part from matching the
    // enclosing "<OverviewTargets" element, where its search begins.
    for (const char* part : {"MouseRect=", "DefaultFocus=", "MenuName=", "Name=\"m\"", "<MenuData>", "<Counter",
                             "<OverviewTargets", "<OverviewTarget ", "<Scripts", "<Script Name=\"Init\"", "<Group"}) {
        const size_t found = xml.find(part, at);
        ASSERT_NE(found, std::string::npos) << part << " in order in\n" << xml;
        at = found;
    }
}

TEST(MenuInfo, CreatedAsMenuUnderTheElementBase) {
    // Lookup goes by the element name "Menu" and not by "MenuInfo", the name GetClassName returns.
    // The requested base has to fit as well, so asking for a data provider under the same name
    // gives null.
    EXPECT_NE(dynamic_pointer_cast<MenuInfo>(CreateObjectByClassName("Menu", TypeOf<BaseSGElement>())), nullptr);
    EXPECT_EQ(CreateObjectByClassName("MenuInfo", TypeOf<BaseSGElement>()), nullptr);
    EXPECT_EQ(CreateObjectByClassName("Menu", TypeOf<SceneDataProvider>()), nullptr);
}

}  // namespace
}  // namespace mirel::tm
