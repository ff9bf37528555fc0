/*
 * Checks that menu spores, layouts, volume boxes and animated variables keep their values through
 * XML, and that visitors and finders reach the right members of the same objects. A round trip
 * fills an object, writes it with WriteXml, looks for fragments of the text, then reads that text
 * into a fresh object through Read and compares the two. Small local classes supply the concrete
 * types and the root that the serializer needs. Class names outside the scene graph's registry
 * must be registered before Read can create them, which the animated-variable fixture does in its
 * constructor.
 */
#include "Core/Variant.h"
#include "Engine/App/ObjectFactory.h"
#include "Engine/Menus/Menu.h"
#include "Engine/Menus/MenuSpore.h"
#include "SceneGraph/Animator.h"
#include "SceneGraph/CloneController.h"
#include "SceneGraph/Layout.h"
#include "SceneGraph/SGVisitor.h"
#include "SceneGraph/ValueFinder.h"
#include "Serialization/MemberFinder.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/SceneXml.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel::tm {
namespace {

// Reads the object from the first element named `root`, creating objects by class name.
void Read(const std::string& xml, const char* root, ISerializable& object) {
    EngineObjectsFactory factory;
    ReadXml(xml, root, object, factory);
}

// ---- Menu spores ----

// An application's spore: the components' part and nothing else.
class Spore final : public ComponentsMenuSpore {
public:
    TDesC8 GetClassName() const override { return "Spore"; }
    const TypeDesc* GetType() const override { return nullptr; }
    void Serialize(ISerializator& s) override { SerializeComponents(s); }
    // The menu takes a pointer built from the raw this. The count lives in the spore itself, so
    // that pointer joins the existing owners instead of starting a second count. Call Create only
    // on a spore already held by a shared_ptr: one on the stack would be deleted when the menu
    // lets go of it.
    shared_ptr<Menu> Create() override {
        shared_ptr<Menu> menu(new Menu("menu"));
        menu->SetSpore(shared_ptr<ComponentsMenuSpore>(this));
        return menu;
    }
};

Component::ComponentInfo Info(const char* name, std::vector<Component::Parameter> parameters) {
    Component::ComponentInfo info;
    info.Name = name;
    info.Parameters = std::move(parameters);
    return info;
}

TEST(MenuSporeTest, TwoComponentsRoundTrip) {
    Spore spore;
    spore.m_SelectedComponent = "grid";
    spore.m_SelectedItem = 7;
    // The values cover plain text, empty text and characters that XML must escape. The second
    // component has no parameters, so it is expected as a self-closing element.
    spore.m_Components = {Info("grid", {{"Focused", "4"}, {"Scroll", ""}, {"Filter", "a < b & c"}}), Info("list", {})};

    const std::string xml = WriteXml(spore, "Spore");
    EXPECT_NE(xml.find(R"(<Spore SelectedComponent="grid" SelectedItem="7")"), std::string::npos) << xml;
    EXPECT_NE(xml.find(R"(<Component Name="grid")"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<Focused>4</Focused>"), std::string::npos) << xml;
    EXPECT_NE(xml.find(R"(<Component Name="list"/>)"), std::string::npos) << xml;

    Spore back;
    Read(xml, "Spore", back);
    EXPECT_EQ(back.m_SelectedComponent, "grid");
    EXPECT_EQ(back.m_SelectedItem, 7u);
    // Compares names, values and order in one step, including the filter text, which must come
    // back unescaped as "a < b & c".
    EXPECT_EQ(back.m_Components, spore.m_Components);
    ASSERT_EQ(back.m_Components.size(), 2u);
    EXPECT_TRUE(back.m_Components[0].Parameters[1].Value.IsEmpty());  // empty text reads back empty
    EXPECT_TRUE(back.m_Components[1].Parameters.empty());
}

TEST(MenuSporeTest, ReadsTheSkinForm) {
    Spore spore;
    // Hand-written input, so it checks the reader without help from the writer. Each child tag of
    // a component becomes a parameter name and its text the value, so the empty Page element still
    // gives a parameter. Other is skipped although it has a Name, which leaves two components.
    Read(R"(<Spore SelectedComponent="list" SelectedItem="2">
              <Component Name="list"><Focused>3</Focused><Page/></Component>
              <Other Name="ignored"/>
              <Component Name="tabs"/>
            </Spore>)",
         "Spore", spore);
    EXPECT_EQ(spore.m_SelectedComponent, "list");
    EXPECT_EQ(spore.m_SelectedItem, 2u);
    EXPECT_EQ(spore.m_Components,
              (std::vector<Component::ComponentInfo>{Info("list", {{"Focused", "3"}, {"Page", ""}}), Info("tabs", {})}));
}

TEST(MenuSporeTest, CopiesAndMenusShareOrReplaceIt) {
    Spore spore;
    spore.m_SelectedComponent = "grid";
    spore.m_Components = {Info("grid", {{"Focused", "4"}})};
    Spore copy(spore);
    // Changed after the copy was made: the copy must still hold "4", so the component list is
    // copied and not shared.
    spore.m_Components[0].Parameters[0].Value = "5";
    EXPECT_EQ(copy.m_SelectedComponent, "grid");
    EXPECT_EQ(copy.m_Components, (std::vector<Component::ComponentInfo>{Info("grid", {{"Focused", "4"}})}));
    EXPECT_TRUE(copy.IsPersistent());

    // Must exist before the menu dies, because the message checked at the end is logged when the
    // inner block destroys the menu.
    LogCapture log;
    shared_ptr<Spore> first(new Spore());
    {
        shared_ptr<Menu> menu = first->Create();
        EXPECT_EQ(menu->GetPendingSpore(), first);
        // One reference is the test's own and one is the menu's. Replacing the spore must release
        // the menu's reference, which brings the count back to 1, and setting null must do the
        // same for the second spore.
        EXPECT_EQ(first->GetRefCount(), 2);
        shared_ptr<Spore> second(new Spore());
        menu->SetSpore(second);
        EXPECT_EQ(menu->GetPendingSpore(), second);
        EXPECT_EQ(first->GetRefCount(), 1);
        menu->SetSpore(nullptr);
        EXPECT_EQ(second->GetRefCount(), 1);
    }
    EXPECT_TRUE(log.Contains("I: ~Component: menu"));
}

// ---- Layout volume ----

// "Group" and "Layout" come from the scene graph's registry.
class LayoutTest : public ::testing::Test {
protected:
    static shared_ptr<Layout> MakeLayout(const char* name, int32_t type) {
        shared_ptr<Layout> layout(new Layout());
        layout->m_Name = name;
        layout->m_Type = type;
        return layout;
    }
};

// The root of a scene: one element, named by its class.
class Scene final : public ISerializable {
public:
    TDesC8 GetClassName() const override { return TDesC8(); }
    const TypeDesc* GetType() const override { return nullptr; }
    void Serialize(ISerializator& s) override {
        // The empty member name leaves the tag to the object's class, so a Layout root becomes a
        // Layout element. When a fresh Scene is read, root is still null, no class name is
        // offered, and the tag decides what to create.
        ISerializator::SerializeObject(s, MakeMember("", root, MemberFlags::ItemClassFromTag,
                                                     root ? root->GetClassName() : TDesC8()));
        // This member has a name of its own, so the tag is Variable in any case and the class
        // travels in the ClassName attribute.
        ISerializator::SerializeObject(s, MakeMember("Variable", variable, MemberFlags::ItemClassFromTag,
                                                     variable ? variable->GetClassName() : TDesC8()));
    }
    // Keeps the scene alive for the variable, whose target is only a weak_ptr and would not hold
    // the element by itself.
    shared_ptr<BaseSGElement> root;
    shared_ptr<IAnimatedVariable> variable;
};

TEST_F(LayoutTest, VolumeRoundTrips) {
    shared_ptr<Layout> layout = MakeLayout("row", Layout::kLeftRight);
    layout->m_Enabled = 0.5f;
    // The two corners are minimum and maximum. Six different numbers make a swapped axis or corner
    // show up in the comparison.
    layout->LocalBox = TBox3D<float>({1, 2, 3}, {4, 5, 6});
    layout->GlobalBox = TBox3D<float>({-1, -2, 0}, {10.5f, 20, 0});
    layout->AddChild(MakeLayout("column", Layout::kNone));
    layout->AddChild(Group::Create());

    Scene scene;
    scene.root = layout;
    const std::string xml = WriteXml(scene, "Scene");
    EXPECT_NE(xml.find(R"(<Layout Name="row")"), std::string::npos) << xml;
    EXPECT_NE(xml.find(R"(Type="left_right")"), std::string::npos) << xml;
    EXPECT_NE(xml.find(R"(Type="")"), std::string::npos) << xml;  // direction 0: an empty attribute
    EXPECT_EQ(xml.find("<Box"), std::string::npos) << xml;  // string-mapped members are not written
    // The minimum corner comes first, then the maximum. A zero is written as "0.0", other whole
    // numbers without a decimal point, so this fragment depends on the exact number format.
    EXPECT_NE(xml.find(R"(LocalBox="1 2 3 4 5 6" GlobalBox="-1 -2 0.0 10.5 20 0.0")"), std::string::npos) << xml;

    Scene back;
    Read(xml, "Scene", back);
    // The cast gives null if the tag created another class, and the assertion then stops the test
    // before the pointer is used.
    auto read = dynamic_pointer_cast<Layout>(back.root);
    ASSERT_NE(read, nullptr) << xml;
    EXPECT_EQ(read->m_Name, "row");
    EXPECT_EQ(read->m_Enabled, 0.5f);
    EXPECT_EQ(read->m_Type, Layout::kLeftRight);
    EXPECT_EQ(read->LocalBox, layout->LocalBox);
    EXPECT_EQ(read->GlobalBox, layout->GlobalBox);
    ASSERT_EQ(read->m_Children.size(), 2u);
    auto column = dynamic_pointer_cast<Layout>(read->m_Children[0]);
    ASSERT_NE(column, nullptr);
    EXPECT_EQ(column->m_Name, "column");
    EXPECT_EQ(column->m_Type, Layout::kNone);
    EXPECT_EQ(Str(read->m_Children[1]->GetClassName()), "Group");
    // Taken from LocalBox, maximum minus minimum: 4-1, 5-2 and 6-3 give 3 on each axis. GlobalBox
    // would give 11.5, 22 and 0. GetLocalBox keeps that size but starts at the origin, unlike the
    // stored LocalBox member, which starts at (1, 2, 3).
    EXPECT_EQ(read->GetSize(), TVec3<float>(3, 3, 3));
    EXPECT_EQ(read->GetLocalBox(), TBox3D<float>({0, 0, 0}, {3, 3, 3}));
}

TEST_F(LayoutTest, BoxAndAlignReachTheWalkers) {
    shared_ptr<Layout> layout = MakeLayout("row", Layout::kTopBottom);
    layout->Align.Flags = 42;
    layout->Box.MaxX = VolumeValue{0.5f, 1};
    layout->Box.MaxY = VolumeValue{20.0f, 2};

    // Colons separate the steps of a path into nested members. The addresses are compared, not the
    // values, so the finder must return the layout's own field and not a copy.
    EXPECT_EQ(FindMember<uint32_t>(*layout, "Align:Flags"), &layout->Align.Flags);
    EXPECT_EQ(FindMember<float>(*layout, "Box:MaxX:Value"), &layout->Box.MaxX.Value);
    EXPECT_EQ(FindMember<TBox3D<float>>(*layout, "GlobalBox"), &layout->GlobalBox);

    variant box;
    // The finder is passed to Serialize in place of a writer and picks out the member with the
    // given name. The variant then holds a typed VolumeBox, so even type 2 of MaxY arrives
    // unchanged, which the text form below cannot manage.
    ValueFinder finder("Box", &box);
    layout->Serialize(finder);
    ASSERT_EQ(box.GetType(), TypeOf<VolumeBox>());
    EXPECT_EQ(variant_cast<VolumeBox>(box).MaxX.Value, 0.5f);
    EXPECT_EQ(variant_cast<VolumeBox>(box).MaxY.Type, 2);

    // The box's own form, as a group holding its coordinates.
    class BoxHolder final : public ISerializable {
    public:
        TDesC8 GetClassName() const override { return TDesC8(); }
        const TypeDesc* GetType() const override { return nullptr; }
        void Serialize(ISerializator& s) override {
            // Wraps the box so that ProcessGroup can treat it as a serializable object. The
            // wrapper is a local, yet values read through it must end up in the member, so it has
            // to refer to box and not copy it.
            ISerializator::Serializable<VolumeBox> record(box);
            s.ProcessGroup(MakeDescriptor("Box"), record);
            ISerializator::Serializable<VolumeAlign> word(align);
            s.ProcessGroup(MakeDescriptor("Align"), word);
        }
        VolumeBox box;
        VolumeAlign align;
    };
    BoxHolder holder;
    holder.box = layout->Box;
    holder.align = layout->Align;
    const std::string xml = WriteXml(holder, "Volume");
    // The number is written as stored: 0.5 with type 1 becomes "0.5" and "%", not 50.
    EXPECT_NE(xml.find(R"(<MaxX Value="0.5" Type="%"/>)"), std::string::npos) << xml;
    // Type 2 has no text of its own. It is written as "Unknown" and read back as 0, so this one
    // field does not survive the round trip, while its value 20 does.
    EXPECT_NE(xml.find(R"(<MaxY Value="20" Type="Unknown"/>)"), std::string::npos) << xml;
    EXPECT_NE(xml.find(R"(<MinX Value="0.0" Type="px"/>)"), std::string::npos) << xml;
    EXPECT_NE(xml.find(R"(<Align Flags="42"/>)"), std::string::npos) << xml;
    BoxHolder back;
    Read(xml, "Volume", back);
    EXPECT_EQ(back.box.MaxX.Value, 0.5f);
    EXPECT_EQ(back.box.MaxX.Type, 1);
    EXPECT_EQ(back.box.MaxY.Value, 20.0f);
    EXPECT_EQ(back.box.MaxY.Type, 0);  // "Unknown" reads as a plain value
    EXPECT_EQ(back.align.Flags, 42u);
}

TEST(LayoutTypeTest, TextsInBothDirections) {
    // Every type from 0 to kNoLayout must have a text that leads back to the same number. Type 0
    // is included: its text is empty, and empty text reads as 0.
    for (int32_t type = 0; type <= Layout::kNoLayout; ++type)
        EXPECT_EQ(Layout::TypeFromText(Layout::TypeToText(type), false), type) << type;
    // Numbers on either side of the valid range share one text, which the table below reads as 0.
    EXPECT_EQ(Str(Layout::TypeToText(12)), "Unknown");
    EXPECT_EQ(Str(Layout::TypeToText(-1)), "Unknown");

    struct Case {
        const char* text;
        int32_t leftToRight;
        int32_t rightToLeft;
    };
    // With the flag set, left_right turns from 3 into 4, right_left from 4 into 3, and the two
    // brick forms swap 5 and 7. The nortl_ prefix prevents the swap, and "horizontal" stays 3
    // although left_right, also 3, is mirrored. Matching is case-sensitive, so "Vertical" gives 0
    // like any unknown text.
    for (const Case& c : {Case{"vertical", 1, 1}, Case{"left_right", 3, 4}, Case{"horizontal", 3, 3},
                          Case{"right_left", 4, 3}, Case{"nortl_right_left", 4, 4}, Case{"horizontal_bricks", 5, 7},
                          Case{"horizontal_bricks_rightleft", 7, 5}, Case{"nortl_horizontal_bricks", 5, 5},
                          Case{"Vertical", 0, 0}, Case{"", 0, 0}, Case{"Unknown", 0, 0}}) {
        EXPECT_EQ(Layout::TypeFromText(c.text, false), c.leftToRight) << c.text;
        EXPECT_EQ(Layout::TypeFromText(c.text, true), c.rightToLeft) << c.text;
    }
}

TEST_F(LayoutTest, CopiesShareAndClonesCopyTheChildren) {
    shared_ptr<Layout> layout = MakeLayout("row", Layout::kLeftRight);
    layout->Align.Flags = 1170;
    layout->Box.MaxX = VolumeValue{100.0f, 0};
    shared_ptr<Group> own = Group::Create();
    shared_ptr<BaseSGElement> shared = MakeLayout("shared", Layout::kMin);
    layout->AddChild(own);
    layout->AddChild(shared);
    layout->AddChild(shared);
    // Leaves the layout as the group's only owner, while shared has an owner outside and two
    // places in the child list. Cloning must make new objects in both situations.
    own = nullptr;

    auto copy = dynamic_pointer_cast<Layout>(layout->Copy());
    ASSERT_NE(copy, nullptr);
    // Compares the pointers in the two lists: a copy gets a list of its own but the same child
    // objects.
    EXPECT_EQ(copy->m_Children, layout->m_Children);
    EXPECT_EQ(copy->Align.Flags, 1170u);
    EXPECT_EQ(copy->Box.MaxX.Value, 100.0f);
    EXPECT_EQ(copy->m_Type, Layout::kLeftRight);

    // The controller works across the whole tree, so an original met twice maps to one clone.
    // Children own, shared, shared become three entries that point to two new objects.
    CloneController controller;
    auto clone = dynamic_pointer_cast<Layout>(controller.Clone(layout));
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(clone, layout);
    EXPECT_EQ(clone->m_Name, "row");
    EXPECT_EQ(clone->Align.Flags, 1170u);
    ASSERT_EQ(clone->m_Children.size(), 3u);
    EXPECT_NE(clone->m_Children[0], layout->m_Children[0]);
    EXPECT_NE(clone->m_Children[1], shared);
    EXPECT_EQ(clone->m_Children[1], clone->m_Children[2]);  // one clone of the shared child
    EXPECT_EQ(dynamic_pointer_cast<Layout>(clone->m_Children[1])->m_Type, Layout::kMin);
}

TEST_F(LayoutTest, FindFirstOfLayoutSkipsDisabledChildrenWhenAsked) {
    // The walk goes depth first in child order: hidden, deep, later. Each search below rules out
    // one more candidate, so the expected result moves along that order.
    shared_ptr<Group> root = Group::Create();
    shared_ptr<Group> inner = Group::Create();
    shared_ptr<Layout> hidden = MakeLayout("hidden", 0);
    hidden->m_Enabled = 0.0f;
    shared_ptr<Layout> deep = MakeLayout("deep", 0);
    shared_ptr<Layout> later = MakeLayout("later", 0);
    inner->AddChild(hidden);
    inner->AddChild(deep);
    root->AddChild(inner);
    root->AddChild(later);

    FindFirstOfVisitor<Layout> all;
    root->Accept(all);
    EXPECT_TRUE(all.Found);
    EXPECT_EQ(all.Result, hidden);

    // Found and Result stay in the visitor after a walk, so each search starts with a new one.
    FindFirstOfVisitor<Layout> enabled;
    enabled.OnlyEnabled = true;
    root->Accept(enabled);
    EXPECT_EQ(enabled.Result, deep);

    // A negative value counts as disabled, just like 0. The layout deep is still enabled itself
    // but is skipped with its parent, which leaves later.
    inner->m_Enabled = -1.0f;  // the whole subtree
    FindFirstOfVisitor<Layout> again;
    again.OnlyEnabled = true;
    root->Accept(again);
    EXPECT_EQ(again.Result, later);

    // The group walked here is not a Layout and has no children, so the visitor keeps its initial
    // state.
    FindFirstOfVisitor<Layout> none;
    Group::Create()->Accept(none);
    EXPECT_FALSE(none.Found);
    EXPECT_EQ(none.Result, nullptr);
}

// ---- Animated variables ----

class Track final : public IAnimaTrack {
public:
    TDesC8 GetClassName() const override { return "Track"; }
    const TypeDesc* GetType() const override { return nullptr; }
    void Serialize(ISerializator& s) override { s.Process(MakeMember("Name", m_Name, MemberFlags::Attribute)); }
    shared_ptr<IAnimaTrack> Clone() override { return shared_ptr<IAnimaTrack>(new Track(*this)); }
    IBaseAnimatedVariableProvider* QueryProvider(const TypeDesc*) override { return nullptr; }
};

// Only the base members matter here; the operations do nothing.
class Variable final : public IAnimatedVariable {
public:
    // Serialize is not overridden, so the tests write and read the form that the base class
    // defines.
    TDesC8 GetClassName() const override { return "Variable"; }
    const TypeDesc* GetType() const override { return nullptr; }
    void Bind() override {}
    void Start(IServiceProvider*) override {}
    bool Process(float, int32_t) override { return false; }
    shared_ptr<IAnimatedVariable> Clone() override { return shared_ptr<IAnimatedVariable>(new Variable(*this)); }
    const TypeDesc* GetValueType() const override { return nullptr; }
};

class AnimatedVariableTest : public LayoutTest {
protected:
    // Runs before each test of the fixture. Each name is listed under the interface that the
    // reader asks for, since lookup goes by base type as well as by name.
    AnimatedVariableTest() {
        RegisterObjectClass<IAnimatedVariable, Variable>("Variable");
        RegisterObjectClass<IAnimaTrack, Track>("Track");
    }
};

TEST_F(AnimatedVariableTest, WithoutTracksOnlyAttributesAreWritten) {
    shared_ptr<Variable> variable(new Variable());
    variable->m_Name = "fade";
    variable->m_Member = "Enabled";
    // Set while the track list is empty, yet the variable must still be written and read:
    // serializing only carries the flag and does not act on it.
    variable->m_DeleteIfNoTracks = 1;
    Scene scene;
    scene.root = MakeLayout("target", 0);
    variable->m_Target = weak_ptr<BaseSGElement>(scene.root.get());
    scene.variable = variable;

    const std::string xml = WriteXml(scene, "Scene");
    EXPECT_NE(xml.find(R"(<Layout Name="target")"), std::string::npos) << xml;
    EXPECT_NE(xml.find(R"(DeclRef="1")"), std::string::npos) << xml;
    // Target holds the number that the layout declares in DeclRef, not a name or a path.
    EXPECT_NE(xml.find(R"(<Variable ClassName="Variable" Name="fade" Target="1" Member="Enabled" DeleteIfNoTracks="1"/>)"),
              std::string::npos)
        << xml;

    Scene back;
    Read(xml, "Scene", back);
    auto read = dynamic_pointer_cast<Variable>(back.variable);
    ASSERT_NE(read, nullptr) << xml;
    EXPECT_EQ(read->m_Name, "fade");
    EXPECT_EQ(read->m_Member, "Enabled");
    EXPECT_EQ(read->m_DeleteIfNoTracks, 1);
    EXPECT_TRUE(read->m_Tracks.empty());
    ASSERT_NE(back.root, nullptr);
    // The reference must lead to the newly read layout. The original scene is still alive, so a
    // link to the wrong object would show up here.
    EXPECT_EQ(read->m_Target.get(), back.root.get());
}

TEST_F(AnimatedVariableTest, TracksAreElementsNamedByTheirClass) {
    shared_ptr<Variable> variable(new Variable());
    for (const char* name : {"first", "second"}) {
        shared_ptr<Track> track(new Track());
        track->m_Name = name;
        variable->m_Tracks.push_back(track);
    }
    // The root stays null, and the variable must be written and read without it.
    Scene scene;
    scene.variable = variable;
    const std::string xml = WriteXml(scene, "Scene");
    EXPECT_NE(xml.find(R"(<Track Name="first"/>)"), std::string::npos) << xml;
    EXPECT_EQ(xml.find("Target"), std::string::npos) << xml;  // no target: nothing written

    Scene back;
    Read(xml, "Scene", back);
    ASSERT_NE(back.variable, nullptr);
    ASSERT_EQ(back.variable->m_Tracks.size(), 2u);
    EXPECT_EQ(back.variable->m_Tracks[1]->m_Name, "second");
    EXPECT_EQ(back.variable->m_Target.get(), nullptr);
}

TEST_F(AnimatedVariableTest, AnimatorProcessorCommandsTheNamedAnimators) {
    shared_ptr<AnimaControl> control = AnimaControl::Create();
    control->TimeEnd = 2.5f;
    control->Time = 1.0f;
    shared_ptr<Animator> animator = Animator::Create();
    animator->m_Name = "intro";
    shared_ptr<Variable> variable(new Variable());
    variable->m_Tracks.push_back(shared_ptr<IAnimaTrack>(new Track()));
    // The processor has to go from the animator through its variable and track to this control.
    // The test keeps its own pointer to it, so it sees the changes directly.
    variable->m_Tracks.front()->m_AnimaControl = control;
    animator->m_Variables.push_back(variable);

    shared_ptr<Group> root = Group::Create();
    shared_ptr<Layout> layout = MakeLayout("row", 0);
    layout->AddChild(animator);
    root->AddChild(layout);

    struct Case {
        int32_t command;
        float time;
        float rate;
    };
    // The commands run in turn on one control, so their order matters. Play and play back keep the
    // time at 1 and set the rate to 1 or -1. The jumps then move the time to TimeEnd, 2.5, or to 0
    // and set the rate to 0. Ending on a jump leaves the rate at 0, which the checks after the
    // loop rely on: a play command that got through would make it 1.
    for (const Case& c : {Case{AnimatorProcessor::kPlay, 1.0f, 1.0f}, Case{AnimatorProcessor::kPlayBack, 1.0f, -1.0f},
                          Case{AnimatorProcessor::kToEnd, 2.5f, 0.0f}, Case{AnimatorProcessor::kToBegin, 0.0f, 0.0f}}) {
        AnimatorProcessor processor(c.command, "intro");
        root->Accept(processor);
        EXPECT_EQ(control->Time, c.time) << c.command;
        EXPECT_EQ(control->PlayRate, c.rate) << c.command;
    }

    // Another name, or a disabled part of the scene: untouched.
    AnimatorProcessor other(AnimatorProcessor::kPlay, "outro");
    root->Accept(other);
    EXPECT_EQ(control->PlayRate, 0.0f);
    layout->m_Enabled = 0.0f;
    // The name matches this time, so only the disabled layout above the animator can stop the
    // command.
    AnimatorProcessor hidden(AnimatorProcessor::kPlay, "intro");
    root->Accept(hidden);
    EXPECT_EQ(control->PlayRate, 0.0f);
}

}  // namespace
}  // namespace mirel::tm
