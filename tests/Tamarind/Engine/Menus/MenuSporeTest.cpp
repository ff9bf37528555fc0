// Menu spores: what a menu writes into its spore, the spore's saved form, and
// how a menu made from a spore restores itself during its next load.

#include "Core/Variant.h"
#include "DataProvider/AbsoluteDataProvider.h"
#include "Engine/App/ObjectFactory.h"
#include "Engine/Controls/GuiControls.h"
#include "Engine/Menus/Menu.h"
#include "Engine/Menus/MenuModifier.h"
#include "Engine/Menus/MenuSpore.h"
#include "Engine/Script/ScriptImpl.h"
#include "Graphics/GraphicsObjects.h"
#include "SceneGraph/Frame.h"
#include "TestSupport/MenuKit.h"
#include "TestSupport/MenuParts.h"
#include "TestSupport/SceneXml.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel::tm {
namespace {

// Checks the trip from a menu to its spore and back: what GetSpore captures, what Create and the
// next Reload put back, and what the XML form keeps. The fixture tests write scenes into the
// application's folder, load menus through its load context and inspect the parts collected in
// PartMaker::made, which all tests share. A menu made by a spore holds that spore as pending, and
// a successful Reload uses it and lets it go. The XML tests need no application, only an object
// factory and a spore filled in by hand.
Component::ComponentInfo Info(const char* name, std::vector<Component::Parameter> parameters) {
    Component::ComponentInfo info;
    info.Name = name;
    info.Parameters = std::move(parameters);
    return info;
}

// The name goes into the XML unescaped, so it must hold no quotes or markup characters. The inner
// layout is named "c" in every button, whatever the button's own name.
std::string Button(const char* name) {
    return std::string("<Frame Name=\"") + name + "\" Control=\"button\"><Layout Name=\"c\"/></Frame>";
}

// Replaces only the type name, so that GetSpore can be tried with names that a plain Menu does not
// report.
class NamedMenu final : public Menu {
public:
    NamedMenu(const char* source, const char* type) : Menu(source), m_Type(type) {}
    TDesC8 GetTypeName() const override { return m_Type; }

private:
    // A bare pointer, not a copy: the string must outlive the menu, as the literals in the test
    // do.
    const char* m_Type;
};

class MenuSporeTest : public ::testing::Test {
protected:
    MenuSporeTest() {
        // A function-local static runs its initializer once per process, while gtest constructs
        // the fixture anew for each test.
        static const bool registered = [] {
            RegisterGraphicsObjects();
            return true;
        }();
        (void)registered;
        RegisterMenuParts();
        // The list is static and outlives a test. Without clearing it, Part() could find a part of
        // the same name made by an earlier test.
        PartMaker::made.clear();
    }
    // The destructor body runs before the members are destroyed, so the list lets go of its parts
    // while app still exists.
    ~MenuSporeTest() override { PartMaker::made.clear(); }

    void Write(const std::string& name, const std::string& body) { app.folder.Write(name, "<Scene>" + body + "</Scene>"); }
    // The cast gives null both for a menu without a spore and for a spore of another class; either
    // one fails the calling test.
    shared_ptr<DefaultMenuSpore> SporeOf(Menu& menu) {
        shared_ptr<DefaultMenuSpore> spore = dynamic_pointer_cast<DefaultMenuSpore>(menu.GetSpore());
        EXPECT_TRUE(spore);
        return spore;
    }
    // Gives the first match in the order the parts were made, or null when no part has the name.
    shared_ptr<PartComponent> Part(const char* name) {
        for (const shared_ptr<PartComponent>& part : PartMaker::made)
            if (part->m_Name == TDesC8(name)) return part;
        return nullptr;
    }

    MenuApplication app;
};

// ---- What a menu gives ----

TEST_F(MenuSporeTest, OnlyTheTypeNameMenuGivesASpore) {
    // "Menu2" would pass a prefix check, "Men" a check the other way round and "menu" one that
    // ignores case, so together they show that the whole name must match exactly.
    for (const char* type : {"Menu", "Menu2", "Men", "menu", ""}) {
        SCOPED_TRACE(type);
        shared_ptr<Menu> menu(new NamedMenu("m.xml", type));
        EXPECT_EQ(menu->GetSpore() != nullptr, std::string(type) == "Menu");
    }
}

TEST_F(MenuSporeTest, ModifierFromASkinIsNamedAndOneHandedOverInMemoryMakesTheSporeTemporary) {
    Write("m.xml", "<Menu/>");
    Write("skin.xml", "<MenuModifier/>");

    shared_ptr<Menu> skinned(new Menu("m.xml", "skin.xml"));
    ASSERT_TRUE(skinned->Reload(app.GetLoadContext()));
    ASSERT_TRUE(skinned->GetMenuModifier());
    shared_ptr<DefaultMenuSpore> named = SporeOf(*skinned);
    // The spore holds the skin's file name rather than the modifier object loaded from it. A name
    // can be written out, so the spore stays persistent.
    EXPECT_EQ(named->m_Skin, "skin.xml");
    EXPECT_FALSE(named->m_Modifier);
    EXPECT_EQ(named->m_TemporaryMenu, 0);
    EXPECT_TRUE(named->IsPersistent());

    shared_ptr<Menu> plain(new Menu("m.xml"));
    ASSERT_TRUE(plain->Reload(app.GetLoadContext()));
    shared_ptr<DefaultMenuSpore> none = SporeOf(*plain);
    EXPECT_TRUE(none->m_Skin.IsEmpty());
    EXPECT_FALSE(none->m_Modifier);
    EXPECT_TRUE(none->IsPersistent());

    // An in-memory modifier reaches a menu through a spore.
    shared_ptr<MenuModifier> modifier = tm::make_shared<MenuModifier>();
    shared_ptr<DefaultMenuSpore> handed = tm::make_shared<DefaultMenuSpore>();
    handed->m_Source = "m.xml";
    handed->m_Modifier = modifier;
    shared_ptr<Menu> memory = handed->Create();
    // Create hands the modifier over at once; no load is needed for it.
    EXPECT_EQ(memory->GetMenuModifier(), modifier);
    ASSERT_TRUE(memory->Reload(app.GetLoadContext()));
    shared_ptr<DefaultMenuSpore> temporary = SporeOf(*memory);
    // This modifier came from no skin file, so there is no name to save in its place. The spore
    // carries the object itself and is marked temporary, yet it can still make menus while the
    // process runs.
    EXPECT_EQ(temporary->m_TemporaryMenu, 1);
    EXPECT_FALSE(temporary->IsPersistent());
    EXPECT_EQ(temporary->m_Modifier, modifier);
    EXPECT_EQ(temporary->Create()->GetMenuModifier(), modifier);
}

TEST_F(MenuSporeTest, FocusPositionIsTheHoldingComponentsIndexOrTheRootGroupsForOwnControls) {
    // The buttons are the root group's own controls, in the order a = 0, b = 1, c = 2; the items
    // of the two parts are counted within their part.
    Write("m.xml", "<Menu>" + Button("a") + Button("b") + Button("c") +
                       "<PartMaker Name=\"first\"/><PartMaker Name=\"second\"/></Menu>");
    shared_ptr<Menu> menu(new Menu("m.xml"));
    ASSERT_TRUE(menu->Reload(app.GetLoadContext()));
    // Only "second" has something to save. Its entry is deliberately given a wrong name, to show
    // that the spore files it under the component's name.
    Part("second")->saved = Info("ignored", {{"Focused", "1"}});

    menu->SetFocus(shared_ptr<Focusable>(Part("second")->items[1]));
    shared_ptr<DefaultMenuSpore> inComponent = SporeOf(*menu);
    EXPECT_EQ(inComponent->m_SelectedComponent, "second");
    EXPECT_EQ(inComponent->m_SelectedItem, 1u);
    // The component's own name; the one without saved parameters is left out.
    EXPECT_EQ(inComponent->m_Components, (std::vector<Component::ComponentInfo>{Info("second", {{"Focused", "1"}})}));

    menu->SetFocus(menu->FindControl("c"));
    shared_ptr<DefaultMenuSpore> onControl = SporeOf(*menu);
    EXPECT_TRUE(onControl->m_SelectedComponent.IsEmpty());
    EXPECT_EQ(onControl->m_SelectedItem, 2u);

    // Without focus the spore holds an empty component name and index 0, the same pair that focus
    // on the first own control would give.
    menu->ClearFocus();
    shared_ptr<DefaultMenuSpore> nothing = SporeOf(*menu);
    EXPECT_TRUE(nothing->m_SelectedComponent.IsEmpty());
    EXPECT_EQ(nothing->m_SelectedItem, 0u);
}

TEST_F(MenuSporeTest, TextsAndStoredConfigurationsGoIntoTheSporeAndInitialDataComesBack) {
    Write("m.xml", "<Menu/>");
    // The third argument has two parts split by a colon: "((A:1))" is the initial data and "(S:X)"
    // a pending configuration. Only the first part reaches m_Initial.
    shared_ptr<Menu> menu(new Menu("m.xml", "", "((A:1)):(S:X)"));
    menu->SaveConfiguration("b", "ScriptB");
    menu->SaveConfiguration("a", "First");
    menu->SaveConfiguration("a", "ScriptA");  // the later script of a key stays
    shared_ptr<DefaultMenuSpore> spore = SporeOf(*menu);
    EXPECT_EQ(spore->m_Source, "m.xml");
    EXPECT_EQ(spore->m_Initial, "((A:1))");
    ASSERT_EQ(spore->m_Configurations.size(), 2u);
    // The map is ordered by key, so "a" comes first although "b" was saved before it.
    EXPECT_EQ(spore->m_Configurations.begin()->first, "a");
    EXPECT_EQ(spore->m_Configurations.begin()->second.m_Name, "ScriptA");

    shared_ptr<Menu> again = spore->Create();
    EXPECT_EQ(again->GetSource(), "m.xml");
    ASSERT_TRUE(again->GetInitialData());
    CStringA value;
    EXPECT_TRUE(again->GetInitialData()->GetStringId("A", value));
    EXPECT_EQ(value, "1");
    EXPECT_TRUE(again->GetPendingConfigurations().empty());  // "S:X" was a pending one, not stored
    // Stored configurations are in the new menu straight after Create, before any load.
    EXPECT_EQ(again->GetStoredConfigurations(), menu->GetStoredConfigurations());
    // The menu holds this very spore, not a copy, which is why a load can change the spore's
    // contents.
    EXPECT_EQ(again->GetPendingSpore().get(), spore.get());
}

// ---- Restoring ----

TEST_F(MenuSporeTest, LoadRestoresComponentsConfigurationsAndFocusThenDropsTheSpore) {
    Write("m.xml", R"(<Menu><Scripts><Script Name="Cfg"><Call Functor="cfg"/></Script></Scripts>
                      <PartMaker Name="list"/><PartMaker Name="grid"/></Menu>)");
    shared_ptr<DefaultMenuSpore> spore = tm::make_shared<DefaultMenuSpore>();
    spore->m_Source = "m.xml";
    spore->m_SelectedComponent = "grid";
    spore->m_SelectedItem = 1;
    // Two entries share the name "list" to show both moments of restoring, and "gone" names a
    // component that the scene does not have.
    spore->m_Components = {Info("list", {{"Page", "2"}}), Info("list", {{"Page", "3"}}), Info("gone", {{"X", "1"}})};
    spore->m_Configurations["k"].m_Name = "Cfg";

    shared_ptr<Menu> menu = spore->Create();
    ASSERT_TRUE(menu->Reload(app.GetLoadContext()));
    // The entry taken when the component was added leaves the spore; the
    // second of the same name is handed over after the focus maps are built.
    EXPECT_EQ(Part("list")->restored, (std::vector<Component::ComponentInfo>{Info("list", {{"Page", "2"}}),
                                                                            Info("list", {{"Page", "3"}})}));
    EXPECT_EQ(spore->m_Components, (std::vector<Component::ComponentInfo>{Info("list", {{"Page", "3"}}),
                                                                         Info("gone", {{"X", "1"}})}));
    // Being the selected component is not enough to be restored: "grid" has no entry in
    // m_Components, so it gets only the focus.
    EXPECT_TRUE(Part("grid")->restored.empty());
    EXPECT_EQ(menu->GetFocused().get(), static_cast<Focusable*>(Part("grid")->items[1].get()));
    EXPECT_FALSE(menu->GetPendingSpore());

    // The load turns the stored configuration "k" into a pending one. Its script "Cfg" runs at
    // OnActivate, and its call reaches the functor "cfg".
    EXPECT_EQ(menu->GetPendingConfigurations().size(), 1u);
    menu->OnActivate();
    EXPECT_EQ(app.values->called, (std::vector<std::string>{"cfg"}));

    // The spore still has the "Page" 3 entry for "list", but the menu no longer holds the spore,
    // so a component added now gets nothing.
    shared_ptr<PartComponent> later = tm::make_shared<PartComponent>("list");
    menu->AddComponent(shared_ptr<Component>(later));
    EXPECT_TRUE(later->restored.empty());
}

TEST_F(MenuSporeTest, AFailedLoadKeepsTheSporePending) {
    shared_ptr<DefaultMenuSpore> spore = tm::make_shared<DefaultMenuSpore>();
    spore->m_Source = "missing.xml";
    shared_ptr<Menu> menu = spore->Create();
    // No such file was written, so the load fails. The spore stays with the menu, and the state to
    // restore is not lost.
    EXPECT_FALSE(menu->Reload(app.GetLoadContext()));
    EXPECT_EQ(menu->GetPendingSpore().get(), spore.get());
}

TEST_F(MenuSporeTest, InitialProviderTakesTheVariablesOnce) {
    shared_ptr<Menu> menu(new Menu("m.xml"));
    // The variable is set directly in the script, so no scene has to be loaded.
    menu->GetScript()->m_Variables->m_Values[CStringA("x")] = variant(CStringA("7"));
    shared_ptr<data_provider::AbsoluteDataProvider> first = menu->CreateInitialProvider();
    ASSERT_TRUE(first);
    CStringA value;
    EXPECT_TRUE(first->GetStringId("x", value));
    EXPECT_EQ(value, "7");
    EXPECT_TRUE(first->m_Name.IsEmpty());
    // The values are moved out, not copied. A second call still gives a provider, but an empty
    // one.
    EXPECT_TRUE(menu->GetScript()->m_Variables->m_Values.empty());
    shared_ptr<data_provider::AbsoluteDataProvider> second = menu->CreateInitialProvider();
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->m_Values.empty());
}

// ---- Saved form ----

TEST(DefaultMenuSporeXml, RoundTripKeepsEverythingButTheModifierObject) {
    DefaultMenuSpore spore;
    spore.m_SelectedComponent = "list";
    spore.m_SelectedItem = 3;
    spore.m_Components = {Info("list", {{"Focused", "4"}})};
    spore.m_TemporaryMenu = 1;
    spore.m_Source = "m.xml";
    spore.m_Skin = "skin.xml";
    spore.m_Initial = "((A:1))";
    // Set only to show that the object does not survive: the XML carries the skin's name alone.
    spore.m_Modifier = tm::make_shared<MenuModifier>();
    spore.m_Configurations["b"].m_Name = "ScriptB";
    spore.m_Configurations["a"].m_Name = "ScriptA";

    const std::string xml = WriteXml(spore, "DefaultMenuSpore");
    // Equal positions mean that the first such element opens with exactly these two attributes, in
    // this order.
    EXPECT_EQ(xml.find(R"(<DefaultMenuSpore SelectedComponent="list" SelectedItem="3" )"), xml.find("<DefaultMenuSpore"))
        << xml;
    // The attribute names differ from the fields: "Skin" carries m_Source and "Modifier" carries
    // m_Skin. The raw string needs the delimiter x because the text itself contains a closing
    // parenthesis followed by a quote, which would end a plain one.
    EXPECT_NE(xml.find(R"x(m_TemporaryMenu="1" Skin="m.xml" Modifier="skin.xml" Initial="((A:1))">)x"), std::string::npos)
        << xml;
    const size_t a = xml.find(R"(<Configuration Key="a">)");
    const size_t b = xml.find(R"(<Configuration Key="b">)");
    ASSERT_NE(a, std::string::npos) << xml;
    EXPECT_LT(xml.find("<Component Name=\"list\""), xml.find("<Configurations"));
    // Configurations are written in key order; "b" was put in first.
    EXPECT_LT(a, b);
    EXPECT_NE(xml.find(R"(<Value Name="ScriptA"/>)"), std::string::npos) << xml;

    EngineObjectsFactory factory;
    DefaultMenuSpore back;
    ReadXml(xml, "DefaultMenuSpore", back, factory);
    EXPECT_EQ(back.m_SelectedComponent, "list");
    EXPECT_EQ(back.m_SelectedItem, 3u);
    EXPECT_EQ(back.m_Components, spore.m_Components);
    EXPECT_EQ(back.m_TemporaryMenu, 1);
    EXPECT_EQ(back.m_Source, "m.xml");
    EXPECT_EQ(back.m_Skin, "skin.xml");
    EXPECT_EQ(back.m_Initial, "((A:1))");
    EXPECT_EQ(back.m_Configurations, spore.m_Configurations);
    EXPECT_FALSE(back.m_Modifier);
}

TEST(DefaultMenuSporeXml, ARepeatedKeyKeepsTheLaterValueAndTheFactoryMakesTheClass) {
    EngineObjectsFactory factory;
    DefaultMenuSpore spore;
    ReadXml(R"(<DefaultMenuSpore><Configurations>
                 <Configuration Key="k"><Value Name="first"/></Configuration>
                 <Configuration Key="k"><Value Name="second"/></Configuration>
               </Configurations></DefaultMenuSpore>)",
            "DefaultMenuSpore", spore, factory);
    // The second element with key "k" replaces the value of the first instead of being skipped or
    // added beside it.
    ASSERT_EQ(spore.m_Configurations.size(), 1u);
    EXPECT_EQ(spore.m_Configurations.begin()->second.m_Name, "second");

    MenuStackArray stack;
    // The array holds spores by their base type, so the factory has to pick the class from the
    // element's name.
    ReadXml(R"(<MenuStack2><MenuStack ArraySize="1"><DefaultMenuSpore Skin="a.xml"/></MenuStack></MenuStack2>)",
            "MenuStack2", stack, factory);
    ASSERT_EQ(stack.MenuStack.size(), 1u);
    auto* read = dynamic_cast<DefaultMenuSpore*>(stack.MenuStack[0].get());
    ASSERT_NE(read, nullptr);
    // The "Skin" attribute is read back into m_Source, matching the way it is written.
    EXPECT_EQ(read->m_Source, "a.xml");
    EXPECT_EQ(read->GetType(), TypeOf<DefaultMenuSpore>());
}

}  // namespace
}  // namespace mirel::tm
