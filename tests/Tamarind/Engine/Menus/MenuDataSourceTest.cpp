// The menu as a data source over menus loaded from files: "Get:" member
// lookup, GetItem's order, the command and plain functors, scripts and
// configurations, and the commands that reach into the menu scene.

#include "Core/CyclicTimer.h"
#include "Core/Exception.h"
#include "Core/Tick.h"
#include "Core/Variant.h"
#include "DataProvider/AbsoluteDataProvider.h"
#include "Engine/App/ObjectFactory.h"
#include "Engine/Controls/ControlContainer.h"
#include "Engine/Controls/ControlsCreator.h"
#include "Engine/Controls/GuiControls.h"
#include "Engine/Controls/GuiEdit.h"
#include "Engine/Menus/Menu.h"
#include "Engine/Menus/MenuInfo.h"
#include "Engine/Script/ScriptImpl.h"
#include "Graphics/GraphicsObjects.h"
#include "SceneGraph/AnimaTrack.h"
#include "SceneGraph/AnimatedVariable.h"
#include "SceneGraph/Animator.h"
#include "SceneGraph/ElementSearch.h"
#include "SceneGraph/Frame.h"
#include "SceneGraph/Group.h"
#include "SceneGraph/KeyFrameTracks.h"
#include "Serialization/StdContainers.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/MemberPathObjects.h"
#include "TestSupport/MenuKit.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel::tm {
namespace {

// Drives Menu through its string-named queries and checks the values, functors and log lines that
// come back. A typical test writes scene XML into the application's folder, loads it with Loaded,
// then asks the menu for a name whose colon-separated parts select a head, an element and a
// member. Plain functor names used in the scenes end up in app.values->called when they run, so
// that list shows what ran and in which order. Control tests must also call MakeControls after
// loading, for a submenu before its parent. The fake clock and the class registration outlive a
// single test, while the application belongs to the fixture.
std::string S(const TDesC8& text) { return std::string(text.Ptr(), size_t(text.Length())); }

// The fake clock in ticks. Static storage lets the tick source lambda read it without a capture,
// so a test moves time forward by adding to it between calls to Tick.
uint32_t s_Tick = 0;

// An element with members of every looked-up kind: values in nested groups,
// a variant, an array of named items, two shared functors and a shared object.
class Holder final : public Behavior {
public:
    // Name is what a "N.y" selector is matched against and V is the value read afterwards. Both
    // are serialized as attributes.
    struct Item {
        CStringA Name;
        int32_t V = 0;
        void Serialize(ISerializator& s) {
            s.Process(MakeMember("Name", Name, MemberFlags::Attribute));
            s.Process(MakeMember("V", V, MemberFlags::Attribute));
        }
    };
    // Carries one member of each plain type that the tests ask for. The defaults here are the
    // expected values in the lookup tests, so change both together.
    struct Inner : ISerializable {
        TDesC8 GetClassName() const override { return TDesC8(); }
        const TypeDesc* GetType() const override { return nullptr; }
        float Speed = 2.5f;
        CString Title = CString(u"wide");
        CStringA Id = CStringA("narrow");
        TVec3<float> Pos{1.0f, 2.0f, 3.0f};
        void Serialize(ISerializator& s) override {
            s.Process(MakeMember("Speed", Speed));
            s.Process(MakeMember("Title", Title));
            s.Process(MakeMember("Id", Id));
            s.Process(MakeMember("Pos", Pos));
        }
    };
    // Adds a second level of nesting, so that Speed can be reached by its full path
    // "Outer:Inner:Speed" as well as by the short form that leaves the group names out.
    struct Deep : ISerializable {
        TDesC8 GetClassName() const override { return TDesC8(); }
        const TypeDesc* GetType() const override { return nullptr; }
        Inner inner;
        void Serialize(ISerializator& s) override { s.ProcessGroup(MakeDescriptor("Inner", 0), inner); }
    };
    // Reference counted, so Holder can hand it over as a shared object instead of a plain group.
    // That difference is what keeps Hidden out of reach until the path names "Child".
    class Child final : public Referenced, public ISerializable {
    public:
        TDesC8 GetClassName() const override { return "Child"; }
        const TypeDesc* GetType() const override { return nullptr; }
        void Serialize(ISerializator& s) override { s.Process(MakeMember("Hidden", Hidden)); }
        int32_t Hidden = 42;
    };

    // The functors capture the raw this pointer, so they may be called only while the holder is
    // alive. Each call appends its letter, which lets a test check which functor ran and in what
    // order.
    Holder() {
        A = MakeStaticFunctor([this] { calls.push_back("A"); });
        B = MakeStaticFunctor([this] { calls.push_back("B"); });
        Items = {{CStringA("x"), 10}, {CStringA("y"), 20}};
        Var = variant(int32_t(5));
    }
    TDesC8 GetClassName() const override { return "Holder"; }
    void* GetService(const TypeDesc*) override { return nullptr; }
    // This is the member tree that "Get:" paths walk. The descriptor names, not the C++ field
    // names, are what a path must use: the field deep answers to "Outer" and Items to "N".
    void Serialize(ISerializator& s) override {
        Behavior::Serialize(s);
        s.Process(MakeMember("Count", Count));
        s.ProcessGroup(MakeDescriptor("Outer", 0), deep);
        s.Process(MakeMember("Var", Var));
        ISerializator::StdContainer<std::vector<Item>> items(Items);
        s.ProcessArray(MakeDescriptor("N", 0, "Item"), items);
        SharedFunctor(s, "A", A);
        SharedFunctor(s, "B", B);
        // The holder describes a shared pointer without its concrete type: the current object, the
        // address of the pointer and a callback. The callback's static_cast is valid because
        // object was set from child just above, so it must change if another type is stored.
        ISerializator::ObjectHolder holder;
        holder.object = child;
        holder.target = &child;
        holder.baseType = TypeOf<BaseSGElement>();
        holder.serialize = [](ISerializator::ObjectHolder& h, ISerializator& nested) {
            static_cast<Child*>(h.object.get())->Serialize(nested);
        };
        s.ProcessSharedGroup(MakeDescriptor("Child", 0), holder);
        ISerializator::SerializeObject(s, MakeMember("Look", Look));
    }

    int32_t Count = 7;
    Deep deep;
    variant Var;
    std::vector<Item> Items;
    Functor A;
    Functor B;
    shared_ptr<Child> child = make_shared<Child>();
    shared_ptr<Material> Look = paths::MakeMaterial();
    std::vector<std::string> calls;

private:
    // Passes the functor's address, type and name, but no object and no nested serialize callback.
    // A and B share the same type, so the name is the one thing that tells them apart.
    static void SharedFunctor(ISerializator& s, const char* name, Functor& functor) {
        ISerializator::ObjectHolder holder;
        holder.target = &functor;
        holder.baseType = TypeOf<Functor>();
        s.ProcessSharedGroup(MakeDescriptor(name, 0), holder);
    }
};

TM_TYPE_NAME("struct Holder::Item", Holder::Item)

// A keyboard behaviour offering its editor face.
class Keyboard final : public Behavior, public IEditor {
public:
    TDesC8 GetClassName() const override { return "Keyboard"; }
    // The cast to IEditor happens before the conversion to void pointer, because with two base
    // classes the IEditor part may lie at a different address than the object. A caller must cast
    // the result back to IEditor, not to Keyboard.
    void* GetService(const TypeDesc* type) override {
        return type == TypeOf<IEditor*>() ? static_cast<IEditor*>(this) : nullptr;
    }
    // The parameter hides the field, hence the explicit this. A raw pointer is kept, which does
    // not extend the target's life; the test merely compares it with the edit's address.
    void SetEditTarget(const weak_ptr<IEditable>& target) override { this->target = target.get(); }
    IEditable* target = nullptr;
};

// A menu that counts its layouts and answers its own type name.
class CountingMenu final : public Menu {
public:
    using Menu::Menu;
    TDesC8 GetTypeName() const override { return "CountingMenu"; }
    // Replaces the base layout with a counter, so a test can tell whether a command asked for a
    // layout without one being carried out.
    void Relayout() override { ++relayouts; }
    int relayouts = 0;
};

// Content every control kind accepts: a "Value" label and a two-look "State" layout.
const char* const kControlContent =
    R"(<Layout Name="c"><Layout Name="look"><Label Name="Value" Text="typed"/></Layout>)"
    R"(<Layout Name="State"><Layout Name="on"/><Layout Name="off"/></Layout></Layout>)";

// Wraps the shared content in a frame with the given name and control kind. Both strings go into
// the XML unescaped, so they must not contain quotes or angle brackets.
std::string ControlFrame(const char* name, const char* control) {
    return std::string("<Frame Name=\"") + name + "\" Control=\"" + control + "\">" + kControlContent + "</Frame>";
}

class MenuDataSourceTest : public ::testing::Test {
protected:
    // The fixture is constructed anew for each test, but the function-local static runs the
    // registration once per process. It has to happen before the first Loaded, since the scenes
    // name Holder and Keyboard as elements.
    MenuDataSourceTest() {
        static const bool registered = [] {
            RegisterGraphicsObjects();
            RegisterObjectClass<BaseSGElement, Holder>("Holder");
            RegisterObjectClass<BaseSGElement, Keyboard>("Keyboard");
            return true;
        }();
        (void)registered;
    }

    // Adds the Scene root itself, so a body may hold several sibling elements, as the skin with
    // its modifier and two configurations does.
    void Write(const std::string& name, const std::string& body) {
        app.folder.Write(name, "<Scene>" + body + "</Scene>");
    }
    // Creates the menu over files that Write has already stored; extra is the text of the initial
    // data, so "((k:init))" makes "InitialData:k" answer "init". The check is an EXPECT because a
    // gtest ASSERT cannot be used in a function that returns a value; after a failed reload the
    // menu is still returned.
    template <class M = Menu>
    shared_ptr<M> Loaded(const char* source, const char* skin = "", const char* extra = "") {
        shared_ptr<M> menu(new M(source, skin, extra));
        EXPECT_TRUE(menu->Reload(app.GetLoadContext())) << source;
        return menu;
    }
    // Gives null when the child is missing or is not a Menu, so callers assert on the result
    // before using it.
    static shared_ptr<Menu> Sub(Menu& menu, const char* name) {
        return dynamic_pointer_cast<Menu>(menu.FindChildComponent(name));
    }
    // The scene must contain a Holder named "h"; an element of another type makes the reference
    // cast throw. The result refers into the menu's tree and is valid only as long as that tree
    // holds the element.
    static Holder& HolderOf(Menu& menu) {
        return dynamic_cast<Holder&>(*FindElementByName(shared_ptr<BaseSGElement>(menu.GetMenuInfo()), "h"));
    }
    // Fills the menu's control lists from its scene tree. The slider, checkbox and edit tests need
    // it before they look up a control by frame name.
    static void MakeControls(Menu& menu) { ControlsCreator::Run(*menu.m_Controls, menu.GetMenuInfo(), nullptr); }
    // Returns a marker for a name that is not found, so that a missing name can be told from one
    // whose value is the empty string. The Args test depends on that difference.
    static std::string Text(DataSource& source, const char* name) {
        CStringA value;
        return source.GetStringId(name, value) ? S(value) : "<none>";
    }

    // A new application for each test, so files, timers and the list of called names do not carry
    // over.
    MenuApplication app;
};

// ---- Member lookup ----

TEST_F(MenuDataSourceTest, GetNamesReadMembersOfEveryType) {
    Write("m.xml", R"(<Menu><Group><Holder Name="h"/></Group></Menu>)");
    shared_ptr<Menu> menu = Loaded("m.xml");
    Menu& m = *menu;

    int32_t i = 0;
    EXPECT_TRUE(m.GetInt("Get:h:Count", i));
    EXPECT_EQ(i, 7);
    float f = 0;
    EXPECT_TRUE(m.GetReal("Get:(h):Speed", f));  // groups are transparent for one part
    EXPECT_EQ(f, 2.5f);
    EXPECT_TRUE(m.GetReal("Get:h:Outer:Inner:Speed", f));
    // Neither Outer nor Inner is named here: the search goes down through nested groups until it
    // meets a member called Id of the requested type.
    EXPECT_EQ(Text(m, "Get:h:Id"), "narrow");
    CString wide;
    EXPECT_TRUE(m.GetString("Get:h:Title", wide));
    EXPECT_EQ(wide, CString(u"wide"));
    TVec3<float> v;
    EXPECT_TRUE(m.GetVec3("Get:h:(Pos)", v));
    EXPECT_EQ(v.z, 3.0f);
    EXPECT_TRUE(m.GetInt("Get:h:Var", i));  // a variant holding the type
    EXPECT_EQ(i, 5);

    // Arrays: by "Name", by index, the first item.
    const struct {
        const char* name;
        int32_t value;
    } arrays[] = {{"Get:h:N.y:V", 20}, {"Get:h:N,1:V", 20}, {"Get:h:N:V", 10}, {"Get:h:N.x:V", 10}};
    // With the items x=10 and y=20, "N.y" matches the second by name and "N,1" matches it by
    // zero-based index, both giving 20. A bare "N" takes the first and gives 10.
    for (const auto& row : arrays) {
        // Cleared for each row, because the first two rows expect the same 20 and a stale value
        // would otherwise hide a lookup that wrote nothing.
        i = 0;
        EXPECT_TRUE(m.GetInt(row.name, i)) << row.name;
        EXPECT_EQ(i, row.value) << row.name;
    }

    // A shared object is entered only by name.
    EXPECT_TRUE(m.GetInt("Get:h:Child:Hidden", i));
    EXPECT_EQ(i, 42);
    LogCapture log;
    // The same member was just read through Child, so this failure comes from the path alone. The
    // log text is compared exactly as the menu writes it, spelling included.
    EXPECT_FALSE(m.GetInt("Get:h:Hidden", i));
    EXPECT_TRUE(log.Contains("W: Menu::GetMemeber int : Memeber Hidden not found")) << log.ContainsText("Memeber");
}

TEST_F(MenuDataSourceTest, SharedFunctorsAreFoundByTheirName) {
    Write("m.xml", R"(<Menu><Holder Name="h"/></Menu>)");
    shared_ptr<Menu> menu = Loaded("m.xml");
    Holder& holder = HolderOf(*menu);
    // B is serialized after A and has the same type, so asking for it first shows that the name
    // decides and not the first functor met.
    Functor b = menu->GetFunctor("Get:h:B");
    ASSERT_TRUE(b);
    b();
    menu->GetFunctor("Get:h:A")();
    EXPECT_EQ(holder.calls, (std::vector<std::string>{"B", "A"}));
    LogCapture log;
    EXPECT_FALSE(menu->GetFunctor("Get:h:C"));
    // The type part is taken from the type descriptor, since its spelling is not fixed by this
    // test. A count of 1 also rules out repeated warnings.
    EXPECT_EQ(log.Count("W: Menu::GetMemeber " + std::string(TypeOf<Functor>()->name) + " : Memeber C not found"), 1);
}

TEST_F(MenuDataSourceTest, MissingElementsAndWrongTypesAreReported) {
    Write("m.xml", R"(<Menu><Holder Name="h"/></Menu>)");
    shared_ptr<Menu> menu = Loaded("m.xml");
    LogCapture log;
    float f = 0;
    // The parentheses stay in the message, so the warning quotes the element part as it was
    // written and not as it was resolved.
    EXPECT_FALSE(menu->GetReal("Get:(nope):Speed", f));
    EXPECT_TRUE(log.Contains("W: Menu::GetMemeber float : Element (nope) not found"));
    CStringA text;
    EXPECT_FALSE(menu->GetStringId("Get:nope:Id", text));
    EXPECT_TRUE(log.Contains("W: Menu::GetMemeber " + std::string(TypeOf<CStringA>()->name) +
                             " : Element nope not found"));
    // A variant of another type throws past the menu.
    try {
        // Var holds the integer 5 and a float is requested. Try and catch are used instead of
        // EXPECT_THROW so that the message can be checked too; FAIL covers the case where the call
        // returns normally.
        menu->GetReal("Get:h:Var", f);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_NE(e.Message().find("TMCHECKM: item.value.GetPtr( m_Member )"), std::string::npos);
    }
    // Material uniforms through a shared member: the value, or a throw when it is missing.
    EXPECT_TRUE(menu->GetReal("Get:h:Look:size", f));
    EXPECT_EQ(f, 2.0f);
    try {
        menu->GetReal("Get:h:Look:nosuch", f);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "TMCHECKM: !value.IsEmpty()");
    }
}

TEST_F(MenuDataSourceTest, AnimaControlPathsReadTheFirstTracksControl) {
    Write("m.xml", R"(<Menu><Holder Name="h"/></Menu>)");
    shared_ptr<Menu> menu = Loaded("m.xml");
    float target = 0;
    const shared_ptr<AnimaControl> control = AnimaControl::Create();
    control->Time = 1.5f;
    const shared_ptr<Animator> animator = Animator::Create();
    animator->m_Name = "anim";
    // The animator is built by hand: one variable bound to target, with one track that uses the
    // prepared control. Changes made through the menu can then be read directly from control.
    animator->AddVariable(animator, &target)->AddTrack(shared_ptr<AnimaTrack<float>>(new AnimaTrack<float>(control)));
    menu->GetMenuInfo()->AddChild(animator);

    float f = 0;
    EXPECT_TRUE(menu->GetReal("Get:anim:AnimaControl:Time", f));
    EXPECT_EQ(f, 1.5f);
    // The holder exists but is no animator, so the AnimaControl part finds nothing and the call
    // returns false.
    EXPECT_FALSE(menu->GetReal("Get:h:AnimaControl:Time", f));

    // "PlayAnimators" / "PlaybackAnimators" steer every animator of the name.
    menu->GetFunctor("PlayAnimators:anim")();
    EXPECT_EQ(control->PlayRate, 1.0f);
    menu->GetFunctor("PlaybackAnimators:anim")();
    EXPECT_EQ(control->PlayRate, -1.0f);
    // An unmatched name still gives a functor that can be called. It leaves the rate at the -1 set
    // just before.
    menu->GetFunctor("PlayAnimators:other")();
    EXPECT_EQ(control->PlayRate, -1.0f);
}

// ---- GetItem ----

TEST_F(MenuDataSourceTest, GetItemAnswersInItsOrder) {
    Write("m.xml", R"(<Menu>
        <Group><Menu Name="sub">)" + ControlFrame("s", "slider") + R"(</Menu></Group>
      </Menu>)");
    shared_ptr<Menu> menu = Loaded("m.xml", "", "((k:init))");
    shared_ptr<Menu> sub = Sub(*menu, "sub");
    ASSERT_NE(sub, nullptr);
    auto& variables = *menu->GetScript()->m_Variables;
    // Written straight into the script's variables, so the lookups through "Self", "Variables" and
    // later "Parent" have a known value to find.
    variables.m_Values[CStringA("v")] = variant(CStringA("var"));

    EXPECT_EQ(Text(*menu->GetItem("Self"), "v"), "var");
    EXPECT_EQ(Text(*menu->GetItem("Variables"), "v"), "var");
    EXPECT_EQ(menu->GetItem("InitialData"), menu->GetInitialData());
    EXPECT_EQ(Text(*menu->GetItem("InitialData"), "k"), "init");
    EXPECT_EQ(Text(*menu, "InitialData:k"), "init");

    // A variable named "Self" wins.
    shared_ptr<SceneDataProvider> own = data_provider::AbsoluteDataProvider::CreateFromText("own", "(z:1)");
    variables.m_Values[CStringA("Self")] = variant(own);
    // Before this entry existed, "Self" gave the menu's built-in provider. Now the stored one
    // comes back, which shows that variables are consulted before the fixed names.
    EXPECT_EQ(menu->GetItem("Self"), own);

    // Components: a proxy even for a missing child; none from NamedComponent.
    EXPECT_NE(menu->GetItem("Component:missing"), nullptr);
    EXPECT_EQ(menu->GetItem("NamedComponent:missing"), nullptr);
    EXPECT_NE(menu->GetItem("NamedComponent:sub"), nullptr);
    EXPECT_EQ(Text(*menu->GetItem("Component:sub"), "MenuName"), "Menu");

    // The slider is looked up in the child's control list, so the controls must be made on sub and
    // not on the outer menu.
    MakeControls(*sub);
    ASSERT_EQ(sub->m_Controls->m_Sliders.size(), 1u);
    dynamic_cast<Slider&>(*sub->m_Controls->m_Sliders[0]).m_Value = TVec2<float>(0.5f, 1.0f);
    shared_ptr<SceneDataProvider> values = menu->GetItem("NamedComponentSlider:sub:s");
    ASSERT_NE(values, nullptr);
    // The expected text is produced by the same float conversion, so the test checks which
    // component is read and does not fix the number format.
    EXPECT_EQ(Text(*values, "ValueX"), S(CStringA::FromFloat(0.5f)));
    EXPECT_EQ(Text(*values, "ValueY"), S(CStringA::FromFloat(1.0f)));
    EXPECT_EQ(menu->GetItem("NamedComponentSlider:sub:t"), nullptr);
    EXPECT_EQ(menu->GetItem("NamedComponentSlider:none:s"), nullptr);

    // "Parent": the parent's self provider, or its GetItem of the rest.
    EXPECT_EQ(Text(*sub->GetItem("Parent"), "v"), "var");
    EXPECT_EQ(sub->GetItem("Parent:InitialData"), menu->GetInitialData());
    // The outer menu has no parent and its scene has no MenuData section, so both heads give null.
    EXPECT_EQ(menu->GetItem("Parent"), nullptr);
    EXPECT_EQ(menu->GetItem("MenuData"), nullptr);
}

TEST_F(MenuDataSourceTest, MenuDataNamesGoToTheRecordsProvider) {
    Write("m.xml", R"(<Menu><MenuData><EmptyProvider Name="md"/></MenuData></Menu>)");
    shared_ptr<Menu> menu = Loaded("m.xml");
    const shared_ptr<SceneDataProvider> provider = menu->GetMenuInfo()->m_MenuData.m_Provider;
    ASSERT_NE(provider, nullptr);
    EXPECT_EQ(menu->GetItem("MenuData"), provider);
    // An empty rest after the colon means the provider itself. A rest such as "x" is passed on to
    // that provider, which has no such item.
    EXPECT_EQ(menu->GetItem("MenuData:"), provider);
    EXPECT_EQ(menu->GetItem("MenuData:x"), nullptr);
    EXPECT_FALSE(menu->GetFunctor("MenuData:Script:X"));  // answered by the provider, not the command table
}

// ---- Functors ----

TEST_F(MenuDataSourceTest, FunctorNamesByHead) {
    Write("m.xml", R"(<Menu>
        <Scripts><Script Name="X"><Call Functor="parent X"/></Script></Scripts>
        <Group><Menu Name="sub"><Scripts><Script Name="X"><Call Functor="sub X"/></Script></Scripts></Menu></Group>
      </Menu>)");
    shared_ptr<Menu> menu = Loaded("m.xml");
    shared_ptr<Menu> sub = Sub(*menu, "sub");
    ASSERT_NE(sub, nullptr);

    // Both menus define a script X with different output, so the recorded text tells which menu
    // the name was resolved in.
    sub->GetFunctor("Parent:Script:X")();
    sub->GetFunctor("Script:X")();
    EXPECT_EQ(app.values->called, (std::vector<std::string>{"parent X", "sub X"}));
    LogCapture log;
    EXPECT_FALSE(menu->GetFunctor("Parent:Script:X"));
    // An empty script name, heads without a target and an unknown plain name all give an empty
    // functor. The check on the log below shows that none of them is reported.
    EXPECT_FALSE(menu->GetFunctor("Script:"));
    EXPECT_FALSE(menu->GetFunctor("MenuData:X"));
    EXPECT_FALSE(menu->GetFunctor("InitialData:X"));
    EXPECT_FALSE(menu->GetFunctor("Nothing"));
    EXPECT_TRUE(log.Lines().empty());

    // Starts at -1, which is neither expected answer, so the 0 that follows must have been written
    // by GetInt.
    int32_t parent = -1;
    EXPECT_TRUE(menu->GetInt("IsParent", parent));
    EXPECT_EQ(parent, 0);
    EXPECT_TRUE(sub->GetInt("IsParent", parent));
    EXPECT_EQ(parent, 1);
    EXPECT_EQ(Text(*menu, "MenuName"), "Menu");

    // "Component:" forwards to the child; every functor holds the menu weakly.
    sub->GetFunctor("Component:sub:Script:X");
    Functor script = menu->GetFunctor("Component:sub:Script:X");
    ASSERT_TRUE(script);
    Functor late = sub->GetFunctor("Script:X");
    app.values->called.clear();
    // Clearing the content and resetting sub drops the menu's and the test's references to the
    // child. The two functors are still alive, so if either kept the child alive, late would run
    // its script and the list would not stay empty.
    menu->ClearContent();
    sub.reset();
    late();
    EXPECT_TRUE(app.values->called.empty());
}

TEST_F(MenuDataSourceTest, ArgsFillTheScriptVariables) {
    Write("m.xml", "<Menu/>");
    shared_ptr<Menu> menu = Loaded("m.xml", "", "((i:init))");
    // Takes the initial data over as variables, which is why "i" answers afterwards, then adds the
    // arguments. A key that already exists is kept, so k stays 1 despite the second pair, and "e"
    // without a value becomes an empty string.
    menu->GetFunctor("Args:(k:1):(k:2):e")();
    EXPECT_EQ(menu->GetInitialData(), nullptr);  // swapped into the variables
    EXPECT_EQ(Text(*menu, "i"), "init");
    EXPECT_EQ(Text(*menu, "k"), "1");
    EXPECT_EQ(Text(*menu, "e"), "");
    // The replacing form overwrites: k goes from 1 to 1 and then to 2.
    menu->GetFunctor("ArgsReplace:(k:1):(k:2)")();
    EXPECT_EQ(Text(*menu, "k"), "2");

    // Args has just emptied the initial data, so the first call creates a provider. The second
    // finds one and leaves it, as the unchanged pointer shows.
    menu->GetFunctor("TryToCreateInitialProvider")();
    ASSERT_NE(menu->GetInitialData(), nullptr);
    shared_ptr<SceneDataProvider> created = menu->GetInitialData();
    menu->GetFunctor("TryToCreateInitialProvider")();
    EXPECT_EQ(menu->GetInitialData(), created);
}

TEST_F(MenuDataSourceTest, TimersDelayedCallsAndBackHandler) {
    s_Tick = 1000;
    // The clock is installed before the timer manager is created and before any timer starts, so
    // all times in this test count from 1000.
    SetTickSource([] { return s_Tick; });
    app.timers = make_shared<CyclicTimerManager>();
    Write("m.xml", R"(<Menu OnBack="back"/>)");
    shared_ptr<Menu> menu = Loaded("m.xml");

    menu->GetFunctor("After:100:first")();
    menu->GetFunctor("After:50:first")();  // same key: replaces
    menu->GetFunctor("Deferred:soon")();
    EXPECT_EQ(menu->GetScript()->m_RunningEntries.count(CStringA("Timer:After:first")), 1u);
    // Time has not moved, so this tick runs only the deferred call. The later ticks come at 1060,
    // past the 50 of the second timer, and at 1160, past the 100 of the replaced one; "first" is
    // still recorded just once.
    app.timers->Tick();
    EXPECT_EQ(app.values->called, (std::vector<std::string>{"soon"}));
    s_Tick += 60;
    app.timers->Tick();
    s_Tick += 100;
    app.timers->Tick();
    EXPECT_EQ(app.values->called, (std::vector<std::string>{"soon", "first"}));
    // A finished timer also removes its entry from the script's running entries.
    EXPECT_TRUE(menu->GetScript()->m_RunningEntries.empty());

    app.values->called.clear();
    // Fetching the functor runs nothing. Calling it runs the target at once, with no tick needed.
    Functor delayed = menu->GetFunctor("Delayed:later");
    EXPECT_TRUE(app.values->called.empty());
    delayed();
    EXPECT_EQ(app.values->called, (std::vector<std::string>{"later"}));

    ASSERT_TRUE(menu->GetMenuInfo()->m_OnBack);
    menu->GetFunctor("ResetOnBack")();
    EXPECT_FALSE(menu->GetMenuInfo()->m_OnBack);
    // The tick source is set outside the fixture, so it must be cleared here or later tests in the
    // process would read the fake clock.
    SetTickSource(nullptr);
}

// ---- Scripts and configurations ----

TEST_F(MenuDataSourceTest, ScriptsConfigurationsAndTheirLines) {
    Write("m.xml", R"(<Menu>
        <Scripts><Script Name="S"><Call Functor="record S"/></Script>
                 <Script Name="a"><Call Functor="a"/></Script>
                 <Script Name="b"><Call Functor="b"/></Script>
                 <Script Name="Y"><Call Functor="Y"/></Script></Scripts>
      </Menu>)");
    // S exists both in the menu's record and in the skin, T only in the skin. ApplyScript("S")
    // therefore shows that the record wins, and ApplyScript("T") that the skin is the fallback.
    Write("skin.xml", R"(<MenuModifier/>
      <Configuration Name="S"><Call Functor="skin S"/></Configuration>
      <Configuration Name="T"><Call Functor="skin T"/></Configuration>)");
    shared_ptr<CountingMenu> menu = Loaded<CountingMenu>("m.xml", "skin.xml");
    EXPECT_EQ(Text(*menu, "MenuName"), "CountingMenu");

    LogCapture log;
    EXPECT_TRUE(menu->ApplyScript("S"));
    EXPECT_TRUE(menu->ApplyScript("T"));
    EXPECT_EQ(app.values->called, (std::vector<std::string>{"record S", "skin T"}));
    EXPECT_TRUE(log.Contains("I: ApplyScript: S"));

    EXPECT_FALSE(menu->ApplyConfig("missing"));
    EXPECT_EQ(menu->relayouts, 0);
    EXPECT_TRUE(log.Contains("I: ApplyConfig: missing"));
    // No configuration of this name is defined in either file, yet the call succeeds and asks for
    // a layout, unlike "missing", which returns false and asks for none.
    EXPECT_TRUE(menu->ApplyConfig("  $global"));
    EXPECT_EQ(menu->relayouts, 1);
    menu->GetFunctor("Config:S")();
    EXPECT_EQ(menu->relayouts, 2);

    app.values->called.clear();
    // Saving stores a key and a name without running anything, and both save commands share one
    // store. A goes from X to Y, b, a and c are added and c is deleted, which leaves A=Y, a=a and
    // b=b.
    menu->GetFunctor("SaveConfig:A:X")();
    menu->GetFunctor("SaveScript:A:Y")();
    menu->GetFunctor("SaveConfig:b:b")();
    menu->GetFunctor("SaveConfig:a:a")();
    menu->GetFunctor("SaveConfig:c:b")();
    menu->GetFunctor("DeleteSavedScript:c")();
    EXPECT_EQ(log.Count("I: Menu::SaveConfiguration: A"), 2);
    EXPECT_TRUE(log.Contains("I: Menu::DeleteConfiguration: c"));
    EXPECT_EQ(menu->GetStoredConfigurations().size(), 3u);
    EXPECT_EQ(menu->GetStoredConfigurations().at(CStringA("A")), CStringA("Y"));
    EXPECT_TRUE(app.values->called.empty());
    log.Clear();
    menu->GetFunctor("ApplyStoredConfigurations")();
    // The entries run in key order and not in the order they were saved: A, a, b, although b was
    // stored before a. Uppercase sorts first.
    EXPECT_EQ(app.values->called, (std::vector<std::string>{"Y", "a", "b"}));
    EXPECT_TRUE(log.Contains("I: Menu::ApplyStoredConfigurations"));
    EXPECT_TRUE(log.Contains("I: Menu::ApplyStoredConfigurations::Y"));
    EXPECT_EQ(menu->relayouts, 2);  // no layout follows

    // Functions run the record's scripts only.
    EXPECT_TRUE(menu->GetFunction("S"));
    // ApplyScript could run T from the skin, but GetFunction does not look there.
    EXPECT_FALSE(menu->GetFunction("T"));
}

// ---- Commands ----

TEST_F(MenuDataSourceTest, GeneratorFrameAndMenuControlCommands) {
    Write("m.xml", R"(<Menu>
        <Frame Name="clicked" OnClick="click attribute"/>
        <Frame Name="scripted"><Scripts><Script Name="OnClick"><Call Functor="click script"/></Script></Scripts></Frame>
        <Group Name="plain"/>
      </Menu>)");
    shared_ptr<Menu> menu = Loaded("m.xml");
    menu->GetFunctor("Frame:clicked:OnClick")();
    menu->GetFunctor("Frame:scripted:OnClick")();
    EXPECT_EQ(app.values->called, (std::vector<std::string>{"click attribute", "click script"}));
    EXPECT_FALSE(menu->GetFunctor("Frame:scripted:Other"));

    LogCapture log;
    EXPECT_FALSE(menu->GetFunctor("Frame:nope:OnClick"));
    // The element exists but is a plain group, so it is reported the same way as a generator that
    // is not there.
    EXPECT_FALSE(menu->GetFunctor("Generator:plain:(Rebuild)"));
    menu->GetFunctor("MenuCtrl:plain:Up")();
    // The complete list is compared, so the order of the messages counts and any extra line fails
    // the test.
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"W: Frame: nope not found",
                                                     "W: Generator 'plain' not found. Command: plain:(Rebuild)",
                                                     "E: Can't process MenuCtrl: plain:Up"}));
}

TEST_F(MenuDataSourceTest, CheckBoxStateIsOnOnlyForOne) {
    Write("m.xml", R"(<Menu>)" + ControlFrame("box", "checkbox") + R"(
        <Group><Menu Name="sub">)" + ControlFrame("inner", "checkbox") + R"(</Menu></Group></Menu>)");
    shared_ptr<Menu> menu = Loaded("m.xml");
    shared_ptr<Menu> sub = Sub(*menu, "sub");
    MakeControls(*sub);  // first: a frame makes one control only
    MakeControls(*menu);
    ASSERT_EQ(menu->m_Controls->m_CheckBoxes.size(), 1u);
    ASSERT_EQ(sub->m_Controls->m_CheckBoxes.size(), 1u);
    // Encodes the two State children as digits: "10" means the first is enabled and the second is
    // not.
    auto looks = [](Menu& m, const char* frame) {
        auto state = dynamic_cast<Group*>(FindElementByName(
            FindElementByName(shared_ptr<BaseSGElement>(m.GetMenuInfo()), frame), "State").get());
        return std::to_string(int(state->m_Children[0]->m_Enabled)) + std::to_string(int(state->m_Children[1]->m_Enabled));
    };
    LogCapture log;
    const struct {
        const char* state;
        const char* looks;
    } rows[] = {{"1", "10"}, {"true", "01"}, {"1", "10"}, {"01", "01"}, {"0", "01"}};
    // The state is compared as text, not as a number: "1" enables the first look, while "true",
    // "01" and "0" all enable the second. The rows return to "1" in between, so the switch is
    // tested in both directions.
    for (const auto& row : rows) {
        const std::string text = std::string("(box):") + row.state;
        menu->SetCheckBoxState(TDesC8(text.c_str(), int32_t(text.size())));
        EXPECT_EQ(looks(*menu, "box"), row.looks) << row.state;
    }
    menu->GetFunctor("SetCheckBoxState:(sub:inner):1")();
    EXPECT_EQ(looks(*sub, "inner"), "10");
    menu->SetCheckBoxState("(missing):1");
    menu->SetCheckBoxState("(sub:missing):1");

    // A root with fewer than two children does nothing.
    auto* state = dynamic_cast<Group*>(
        FindElementByName(FindElementByName(shared_ptr<BaseSGElement>(menu->GetMenuInfo()), "box"), "State").get());
    // The last row, "0", left this first child disabled. That it is still 0 after asking for "1"
    // proves that the shortened root was left alone.
    state->m_Children.resize(1);
    menu->SetCheckBoxState("(box):1");
    EXPECT_EQ(state->m_Children[0]->m_Enabled, 0.0f);
    EXPECT_TRUE(log.Lines().empty());
}

TEST_F(MenuDataSourceTest, SetEditTargetsTheEditAndCapsTheLength) {
    Write("m.xml", R"(<Menu><Keyboard Name="kb"/>)" + ControlFrame("field", "edit") + "</Menu>");
    shared_ptr<Menu> menu = Loaded("m.xml");
    MakeControls(*menu);
    ASSERT_EQ(menu->m_Controls->m_Edits.size(), 1u);
    auto& edit = dynamic_cast<Edit&>(*menu->m_Controls->m_Edits[0]);
    auto& keyboard = dynamic_cast<Keyboard&>(*FindElementByName(shared_ptr<BaseSGElement>(menu->GetMenuInfo()), "kb"));

    LogCapture log;
    menu->SetEdit("(missing):field");
    menu->SetEdit("kb:missing");
    EXPECT_EQ(keyboard.target, nullptr);
    // Each part may be wrapped in one pair of parentheses.
    menu->GetFunctor("SetEdit:((kb):((field):(3:100000)))")();
    // The edit is converted to IEditable before comparing, because that base may have a different
    // address than the Edit object. The same command sets the flags to 3 and cuts the length of
    // 100000 down to 65535.
    EXPECT_EQ(keyboard.target, static_cast<IEditable*>(&edit));
    EXPECT_EQ(edit.GetEditFlags(), 3);
    EXPECT_EQ(edit.GetMaxLength(), 65535);
    // The empty part between the two colons leaves the flags at 3, while the length changes from
    // 65535 to 12.
    menu->SetEdit("kb:field::12");
    EXPECT_EQ(edit.GetEditFlags(), 3);
    EXPECT_EQ(edit.GetMaxLength(), 12);
    EXPECT_TRUE(log.Lines().empty());

    // "EditText:" reads the "Value" label of the frame.
    EXPECT_EQ(Text(*menu, "EditText:field"), "typed");
    CString wide;
    EXPECT_TRUE(menu->GetString("EditText:field", wide));
    EXPECT_FALSE(menu->GetString("EditText:none", wide));
}

TEST_F(MenuDataSourceTest, GeneratorContentLeavesOneChild) {
    // The generator's Target matches the group's DeclRef, so generated items go into "target",
    // whose two old children are there to be replaced.
    Write("m.xml", R"(<Menu>
        <Group Name="target" DeclRef="1"><Group Name="old1"/><Group Name="old2"/></Group>
        <Generator Name="gen" Target="1"><Items><Group Name="Content"><Group Name="Cell"/></Group></Items></Generator>
      </Menu>)");
    shared_ptr<Menu> menu = Loaded("m.xml");
    shared_ptr<BaseSGElement> root(menu->GetMenuInfo());
    auto& target = dynamic_cast<Group&>(*FindElementByName(root, "target"));
    // An unknown name and the name of an element that is no generator both change nothing, so the
    // two old children must still be there.
    menu->SetGeneratorContent("nope", nullptr, true);
    menu->SetGeneratorContent("target", nullptr, true);
    EXPECT_EQ(target.m_Children.size(), 2u);
    // One data item produces one copy of the Items content. The old children are gone and the
    // single child left is the group named "Content".
    menu->SetGeneratorContent("gen", data_provider::AbsoluteDataProvider::CreateFromText("d", "(a:1)"), true);
    ASSERT_EQ(target.m_Children.size(), 1u);
    EXPECT_EQ(target.m_Children[0]->m_Name, CStringA("Content"));
}

}  // namespace
}  // namespace mirel::tm
