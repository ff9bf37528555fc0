// Generation from data: markups, data bindings in element names, nested
// generation, rebuilding and the data subscription. ("ForAll" hands the
// iterator itself to its items: "First:" reaches the current item.)

#include "Core/Exception.h"
#include "DataProvider/CalculatorService.h"
#include "DataProvider/Future.h"
#include "DataProvider/JsonProvider.h"
#include "Engine/App/ObjectFactory.h"
#include "Engine/Templates/DataApplier.h"
#include "Engine/Templates/Generator.h"
#include "SceneGraph/Animator.h"
#include "SceneGraph/Group.h"
#include "Serialization/Json.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/SceneXml.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel::tm {
namespace {

// The returned pointer shares ownership of the tree's root, so the tree outlives the local parser.
shared_ptr<json::Value> ParseJson(const char* text) {
    json::JsonParser parser;
    parser.Parse(TDesC8(text));
    return parser.GetRoot();
}

// A JSON provider with one event, "Changed".
class Live final : public data_provider::JsonProvider {
public:
    // The provider's name is the first step of a data path in markup: "(P:items)" finds the
    // provider named "P" and takes its "items".
    Live(const char* name, const char* json) : JsonProvider(ParseJson(json)) { m_Name = name; }
    // A call with "Changed" makes a new tracked future, and other names give null. A test can
    // therefore compare the count in `events` with the number of subscriptions it expects.
    shared_ptr<Future> GetEvent(const TDesC8& name) override {
        return name == TDesC8("Changed") ? events.CreateTrackedFuture() : nullptr;
    }
    EventsHolder events;
};

// An item answering "Level" as a value.
class Levelled final : public SceneDataProvider {
public:
    TDesC8 GetClassName() const override { return "Levelled"; }
    const TypeDesc* GetType() const override { return nullptr; }
    using SceneDataProvider::GetType;
    void Serialize(ISerializator&) override {}
    // 0.375 differs from the 0.25 of the scene variable "Level", so the doubled result tells which
    // one was read: 0.75 from this item, 0.5 from the variable. For other names `value` is left as
    // it was.
    bool GetValue(const TDesC8& name, variant& value) override {
        if (name != TDesC8("Level")) return false;
        value = variant(0.375f);
        return true;
    }
    using SceneDataProvider::GetValue;
};

// The scene's services: a calculator and a data source answering "Ctrl" and "Num".
class Parent final : public DataSource {
public:
    // "Ctrl" holds a real animation control, "Num" an int32 that cannot be cast to one. The
    // templates CtlOk and CtlBad name them to reach the accepting and the throwing path.
    bool GetValue(const TDesC8& name, variant& value) override {
        if (name == TDesC8("Ctrl")) value = variant(control);
        else if (name == TDesC8("Num")) value = variant(int32_t(3));
        else return false;
        return true;
    }
    shared_ptr<AnimaControl> control = AnimaControl::Create();
};

class SceneServices final : public IServiceProvider {
public:
    // The caller gets a void* and has to cast it back to the type it asked for. The parent is
    // therefore converted to DataSource* first, since the address of a Parent need not be that of
    // its base.
    void* GetService(const TypeDesc* type) override {
        if (type == TypeOf<CalculatorService*>()) return calculator.get();
        if (type == TypeOf<DataSource*>()) return static_cast<DataSource*>(&parent);
        return nullptr;
    }
    shared_ptr<CalculatorService> calculator = make_shared<CalculatorService>();
    Parent parent;
};

// An element's name may start with bindings: pieces between '|' characters read "source>Member",
// and the text after the last '|' is the name that stays. "|value>Enabled|Row+Line" sets m_Enabled
// from the item's "value" and leaves "Row+Line", a template for both "row" and "line" items. A
// leading '?' makes the source an expression, as in "?1 + 0.5". Target and ModifiedSubScene refer
// to elements by their DeclRef number.
constexpr const char* kScene = R"(<Scene>
  <Group Name="root">
    <Group Name="target" DeclRef="1"/>
    <Generator Name="gen" Target="1">
      <Items>
        <Group Name="|value>Enabled|Row+Line"/>
        <Group Name="Sep"/>
        <Group Name="Head"><Group Name="|?1 + 0.5>Enabled|"/></Group>
        <Group Name="Plain"><Generator Name="inner"/></Group>
        <Group Name="|broken|value>Enabled|>Enabled|value>|title>Nothing|Bad"/>
        <Group Name="Card">
          <Group Name="Focus" DeclRef="5"/>
          <Group Name="|ForAll:Sub:subs>Elements|List"/>
          <Group Name="|Select:x>Elements|Kept"/>
        </Group>
        <Group Name="Sub"><Animator Name="|First:value>Enabled|Anim" ModifiedSubScene="5"/></Group>
        <Group Name="ByType"><Group Name="|SelectForAll:subs>Elements|List"/></Group>
        <Group Name="Var"><Group Name="|?Level * 2>Enabled|V"/></Group>
        <Group Name="Misplaced">
          <Animator Name="|ForAll:Sub:subs>Elements|a"/>
          <Group Name="|In>Animation|g"/>
          <Group Name="|ForAll:Sub:missing>Elements|h"/>
        </Group>
        <Group Name="Ctl"><Animator Name="|In:InitAnimaControl:(PlayRate:2):(Bogus:1)>Animation|a"/></Group>
        <Group Name="CtlOk"><Animator Name="|In:Ctrl>Animation|a"/></Group>
        <Group Name="CtlBad"><Animator Name="|In:Num>Animation|a"/></Group>
      </Items>
      <Animations><Animation Name="In"/></Animations>
      <Variables><Variable Name="Markup"/><Variable Name="Level"/></Variables>
    </Generator>
  </Group>
</Scene>)";

// "object" is the type by which '?' and SelectForAll pick a template. No template matches "other",
// so the second item shows what happens to items without one. The values in "items" differ, so a
// clone's m_Enabled identifies its item.
constexpr const char* kData = R"({"items": [
    {"object": "row", "value": 0.1, "tag": "Line"},
    {"object": "other", "value": 0.2, "tag": "none"},
    {"object": "line", "value": 0.3, "tag": "Row"},
    {"object": "row", "value": 0.4, "tag": "Row"}],
  "head": {"object": "head", "value": 0.5, "title": "t"},
  "cards": [{"object": "card", "subs": [{"object": "sub", "value": 0.7}, {"object": "row", "value": 0.2}]}]})";

class GenerationTest : public ::testing::Test {
protected:
    // Children and variables are taken by index, so their order in kScene matters: the target
    // before the generator, "Markup" before "Level".
    GenerationTest() {
        EngineObjectsFactory factory;
        ReadXml(kScene, "Scene", scene, factory);
        root = static_cast<Group*>(scene.root.get());
        target = root->m_Children[0];
        // The scene already owns this object. Making a second shared_ptr from the raw pointer
        // relies on the reference count living in the object, so that both owners share it.
        generator = shared_ptr<Generator>(dynamic_cast<Generator*>(root->m_Children[1].get()));
        generator->m_Variables[0]->m_Value = variant(CStringA("(Row:(P:items)*1)"));
        generator->m_Variables[1]->m_Value = variant(0.25f);
        data = shared_ptr<Live>(new Live("P", kData));
        generator->m_DataSources.push_back(data);
        generator->Start(&services);
    }

    Group& Target() const { return static_cast<Group&>(*target); }
    // The children of the Target's child at `index`.
    const Group::Children& Part(size_t index) const {
        // `at` throws for a missing part instead of reading past the end. The cast is unchecked:
        // when parts are animated, child 0 is an Animator and its index must not be passed here.
        return static_cast<Group&>(*Target().m_Children.at(index)).m_Children;
    }
    static std::vector<std::string> Names(const Group::Children& children) {
        std::vector<std::string> names;
        for (const shared_ptr<BaseSGElement>& child : children)
            names.emplace_back(child->m_Name.Ptr(), size_t(child->m_Name.Length()));
        return names;
    }
    // m_Enabled is a float and the templates bind data to it, so these numbers show which item a
    // clone was made from. Elements without a binding show 1.0.
    static std::vector<float> Enabled(const Group::Children& children) {
        std::vector<float> values;
        for (const shared_ptr<BaseSGElement>& child : children) values.push_back(child->m_Enabled);
        return values;
    }
    // Other log levels are dropped, so they cannot disturb the exact comparisons in the tests.
    static std::vector<std::string> Warnings(const LogCapture& log) {
        std::vector<std::string> lines;
        for (const LogCapture::Entry& entry : log.Entries())
            if (entry.level == LogWarning) lines.push_back(entry.message);
        return lines;
    }

    SceneRoot scene;
    Group* root = nullptr;
    shared_ptr<BaseSGElement> target;
    shared_ptr<Generator> generator;
    shared_ptr<Live> data;
    SceneServices services;
};

// A group is named after its part's text without the round brackets, while square brackets stay in
// the name. "*3" limits the clones and "*0" means no limit. The limit counts clones, not items or
// separators: with "?:(P:items)+Sep*2" the items 0.1 and 0.3 are cloned around one Sep, 0.2 has no
// template, and 0.4 is no longer reached.
TEST_F(GenerationTest, PartsCloneTemplatesPerItem) {
    struct Case {
        const char* markup;
        const char* group;
        std::vector<std::string> names;  // the part's children
        std::vector<float> enabled;
    } const cases[] = {
        {"(Row:(P:items))", "Row:(P:items)", {"Row+Line", "Row+Line", "Row+Line", "Row+Line"}, {0.1f, 0.2f, 0.3f, 0.4f}},
        {"(Row:(P:items)*3)", "Row:(P:items)*3", {"Row+Line", "Row+Line", "Row+Line"}, {0.1f, 0.2f, 0.3f}},
        {"(Row:(P:items)*0)", "Row:(P:items)*0", {"Row+Line", "Row+Line", "Row+Line", "Row+Line"}, {0.1f, 0.2f, 0.3f, 0.4f}},
        // Items without a template neither count nor get a separator.
        {"(?:(P:items)+Sep*2)", "?:(P:items)+Sep*2", {"Row+Line", "Sep", "Row+Line"}, {0.1f, 1.0f, 0.3f}},
        {"(?:(P:items)+Sep*9)", "?:(P:items)+Sep*9", {"Row+Line", "Sep", "Row+Line", "Sep", "Row+Line"},
         {0.1f, 1.0f, 0.3f, 1.0f, 0.4f}},
        {"(?tag:(P:items)+Sep)", "?tag:(P:items)+Sep", {"Row+Line", "Sep", "Row+Line", "Sep", "Row+Line"},
         {0.1f, 1.0f, 0.3f, 1.0f, 0.4f}},
        {"[?:(P:head)]", "[?:(P:head)]", {"Head"}, {1.0f}},
        {"[(Row):(P:head)]", "[(Row):(P:head)]", {"Row+Line"}, {0.5f}},
        {"Plain", "Plain", {"Plain"}, {1.0f}},
        {"Missing", "Missing", {}, {}},
        {"(Missing:(P:items))", "Missing:(P:items)", {}, {}},
        {"$Markup", "Row:(P:items)*1", {"Row+Line"}, {0.1f}},
        {" \t$Markup", "Row:(P:items)*1", {"Row+Line"}, {0.1f}},
    };
    // One log covers the whole table, including the two "Missing" rows: an unknown template name
    // is not reported.
    LogCapture log;
    for (const Case& c : cases) {
        generator->Rebuild(c.markup);
        // Part(0) below needs this group, hence the assertion. A size of 1 also shows that Rebuild
        // removed the previous row's content.
        ASSERT_EQ(Target().m_Children.size(), 1u) << c.markup;
        EXPECT_EQ(Target().m_Children[0]->m_Name, c.group) << c.markup;
        EXPECT_EQ(Names(Part(0)), c.names) << c.markup;
        EXPECT_EQ(Enabled(Part(0)), c.enabled) << c.markup;
    }
    EXPECT_TRUE(Warnings(log).empty());

    // Parts in order, each in its own group; a name ending in '|' leaves the element unnamed.
    generator->Rebuild("(Row:(P:items)*1):[Head:(P:head)]:Plain");
    // Colons inside brackets belong to a part and the others separate parts, so this markup gives
    // three groups.
    EXPECT_EQ(Names(Target().m_Children),
              (std::vector<std::string>{"Row:(P:items)*1", "[Head:(P:head)]", "Plain"}));
    // This is the clone of "Head", whose child is named "|?1 + 0.5>Enabled|". The expression gives
    // 1.5, and nothing follows the last '|', so the name is empty.
    const auto& head = static_cast<Group&>(*Part(1)[0]);
    EXPECT_EQ(head.m_Children[0]->m_Name, "");
    EXPECT_FLOAT_EQ(head.m_Children[0]->m_Enabled, 1.5f);
}

TEST_F(GenerationTest, MissingMarkupDataAndIteratorsAreLogged) {
    LogCapture log;
    generator->Rebuild("$Nothing");
    EXPECT_TRUE(Target().m_Children.empty());
    // "Q" is no provider, "nothing" is no entry of P, and P itself is found but cannot be
    // iterated. The three cases end in the same kind of warning, and their groups are still made,
    // only empty.
    generator->Rebuild("(Row:(Q:items)):[Row:(P:nothing)]:(Row:P)");
    ASSERT_EQ(Target().m_Children.size(), 3u);
    EXPECT_TRUE(Part(0).empty());
    EXPECT_TRUE(Part(1).empty());
    EXPECT_TRUE(Part(2).empty());  // a provider that is no list
    EXPECT_EQ(Warnings(log), (std::vector<std::string>{"Markup not found: $Nothing",
                                                       "Generator: Data not found: (Q:items)",
                                                       "Generator: Data not found: (P:nothing)",
                                                       "Generator: Data not found: P"}));
}

TEST_F(GenerationTest, BindingsInNamesSetMembersAndLogBadOnes) {
    LogCapture log;
    // The template's bindings in order: "broken" has no '>', "value>Enabled" is valid, ">Enabled"
    // has no source, "value>" has no member, and "title>Nothing" is well formed but names a member
    // the element lacks.
    generator->Rebuild("[Bad:(P:head)]");
    const shared_ptr<BaseSGElement> bad = Part(0).at(0);
    EXPECT_EQ(bad->m_Name, "Bad");
    EXPECT_FLOAT_EQ(bad->m_Enabled, 0.5f);  // the good binding still applies
    EXPECT_EQ(Warnings(log), (std::vector<std::string>{"Incorrect format of data_member: broken",
                                                       "Incorrect format of data_member: >Enabled",
                                                       "Incorrect format of data_member: value>",
                                                       "Member 'Nothing' was not inited by: 'title' for: 'Bad'"}));

    log.Clear();
    // "First" steps from the list "cards" to its first entry, which has "subs" but no "missing".
    // The bindings fail on the wrong kind of element or on the unknown path, yet the names are
    // still reduced to "a", "g" and "h".
    generator->Rebuild("[Misplaced:(P:cards:First)]");
    const Group::Children& misplaced = static_cast<Group&>(*Part(0).at(0)).m_Children;
    EXPECT_EQ(Names(misplaced), (std::vector<std::string>{"a", "g", "h"}));
    EXPECT_TRUE(static_cast<Group&>(*misplaced[2]).m_Children.empty());
    EXPECT_EQ(Warnings(log),
              (std::vector<std::string>{"For the member 'Elements', the node must by 'group': class tm::Animator",
                                        "For the member 'Animation', the node must by 'Animator': class tm::Group",
                                        "DataIterator not found: missing"}));
}

TEST_F(GenerationTest, NestedItemsShareTheOuterItemsClones) {
    generator->Rebuild("(Card:(P:cards))");
    const auto& card = static_cast<Group&>(*Part(0).at(0));
    EXPECT_EQ(Names(card.m_Children), (std::vector<std::string>{"Focus", "List", "Kept"}));
    const Group::Children& list = static_cast<Group&>(*card.m_Children[1]).m_Children;
    // "subs" has two entries, and ForAll clones the named template "Sub" for both, whatever their
    // "object" says.
    ASSERT_EQ(Names(list), (std::vector<std::string>{"Sub", "Sub"}));
    EXPECT_TRUE(static_cast<Group&>(*card.m_Children[2]).m_Children.empty());  // "Select" does nothing
    for (size_t i = 0; i < list.size(); ++i) {
        const auto& anim = static_cast<Animator&>(*static_cast<Group&>(*list[i]).m_Children.at(0));
        EXPECT_EQ(anim.m_Name, "Anim");
        EXPECT_FLOAT_EQ(anim.m_Enabled, i == 0 ? 0.7f : 0.2f);
        // The reference reaches this card's clone, not the template's element.
        EXPECT_EQ(anim.m_ModifiedSubScene.get(), card.m_Children[0].get());
    }

    // "SelectForAll" picks the template by each item's type.
    generator->Rebuild("(ByType:(P:cards))");
    // The first entry has the type "sub" and gets the template Sub, the second has "row" and gets
    // Row+Line. That template binds plain "value", without "First:", and still receives 0.2, so
    // here the item itself is the source.
    const auto& byType = static_cast<Group&>(*Part(0).at(0));
    const Group::Children& picked = static_cast<Group&>(*byType.m_Children.at(0)).m_Children;
    EXPECT_EQ(Names(picked), (std::vector<std::string>{"Sub", "Row+Line"}));
    EXPECT_FLOAT_EQ(picked[1]->m_Enabled, 0.2f);
}

TEST_F(GenerationTest, CreatedItemsSeeVariablesBehindTheItemSequencesTheItemAlone) {
    const shared_ptr<SceneDataProvider> plain(new data_provider::JsonProvider(ParseJson(R"({"x": 1})")));
    const shared_ptr<SceneDataProvider> own(new Levelled());
    // Reads m_Enabled of the item's first child, where "|?Level * 2>Enabled|V" puts its result.
    const auto level = [](const shared_ptr<BaseSGElement>& item) {
        return static_cast<Group&>(*item).m_Children.at(0)->m_Enabled;
    };
    // `plain` has no "Level", so the lookup goes on to the variable: 0.25 * 2 = 0.5. `own` answers
    // first with 0.375, which gives 0.75.
    EXPECT_FLOAT_EQ(level(generator->CreateItem("Var", plain)), 0.5f);
    EXPECT_FLOAT_EQ(level(generator->CreateItem("Var", own)), 0.75f);
    // The entries of "items" have no "Level" either, but a generated sequence does not ask the
    // variables, so the 0.5 from above must not appear.
    generator->Rebuild("(Var:(P:items)*1)");
    EXPECT_NE(level(Part(0).at(0)), 0.5f);
}

TEST_F(GenerationTest, GeneratedClonesAreInitialisedTemplateOnlyClonesAreNot) {
    const auto started = [](const shared_ptr<BaseSGElement>& plain) {
        return static_cast<Generator&>(*static_cast<Group&>(*plain).m_Children.at(0)).m_Started;
    };
    // One template by three routes: per item, from a single provider, and by name alone. The last
    // has no data, and its nested generator stays unstarted.
    generator->Rebuild("(Plain:(P:items)*1):[Plain:(P:head)]:Plain");
    EXPECT_TRUE(started(Part(0).at(0)));
    EXPECT_TRUE(started(Part(1).at(0)));
    EXPECT_FALSE(started(Part(2).at(0)));
    EXPECT_TRUE(started(generator->CreateItem("Plain", data)));
}

TEST_F(GenerationTest, AnimatedPartsShareOneCurrentAnimatorPerGenerate) {
    // ":In" after the data names the animation. The first two parts use it and the third does not,
    // so the Target holds one shared Animator and three groups.
    generator->Rebuild("(Row:(P:items):In):[Head:(P:head):In]:(Row:(P:items)*1)");
    ASSERT_EQ(Target().m_Children.size(), 4u);
    auto* current = dynamic_cast<Animator*>(Target().m_Children[0].get());
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->m_Name, "Current");
    // Child 0 is the Animator, so the parts start at index 1.
    EXPECT_EQ(Part(1).size(), 4u);
    EXPECT_EQ(Part(2).size(), 1u);
    // Generate adds to the Target without clearing it: 4 children, a new Animator and one group
    // make 6.
    generator->Generate("(Row:(P:items):In*1)", 2.0f);
    EXPECT_EQ(Target().m_Children.size(), 6u);  // a second call makes its own
    EXPECT_NE(dynamic_cast<Animator*>(Target().m_Children[0].get()), nullptr);
}

TEST_F(GenerationTest, AnimationMembersTakeTheirControls) {
    LogCapture log;
    // "PlayRate" is a member of the control and passes silently, while "Bogus" is not and leads to
    // the warning. CtlOk gets its control as "Ctrl" from the services' data source.
    generator->Rebuild("[Ctl:(P:head)]:[CtlOk:(P:head)]");
    EXPECT_EQ(Warnings(log),
              (std::vector<std::string>{"ModifyVariable failed, member 'Bogus' not found, value is: 1"}));
    // "Num" is the integer 3, which cannot become a control. The explicit try block gives access
    // to the message, and ADD_FAILURE reports a call that returns normally.
    try {
        generator->Rebuild("[CtlBad:(P:head)]");
        ADD_FAILURE() << "no throw";
    } catch (const Exception& error) {
        EXPECT_NE(error.Message().find("Variant cannot be casted from: "), std::string::npos) << error.Message();
    }
}

TEST_F(GenerationTest, CheckFutureRebuildsWhenTheProviderFires) {
    // After "CheckFuture" come the event to watch and the part to generate. An empty Rebuild takes
    // this text from m_OnBegin.
    generator->m_OnBegin = "CheckFuture:(P:Changed):(Row:(P:items)*1)";
    generator->Rebuild("");
    ASSERT_EQ(Target().m_Children.size(), 1u);
    ASSERT_NE(generator->m_DataSubscription, nullptr);
    // The extra child is a probe: a rebuild removes it, and without a rebuild it stays.
    Target().AddChild(Group::Create());
    data->events.Fire(nullptr);
    EXPECT_EQ(Names(Target().m_Children), std::vector<std::string>{"Row:(P:items)*1"});
    data->events.Fire(nullptr);  // subscribed again by the rebuild
    EXPECT_EQ(Target().m_Children.size(), 1u);
    // Both fires led to a new subscription, yet one is counted, so renewed subscriptions do not
    // pile up.
    EXPECT_EQ(data->events.GetCount(), 1);

    // OnBegin that resolves to nothing when the provider fires: no rebuild.
    {
        LogCapture log;
        // The text changes while the subscription is active. m_OnBegin is read when the event
        // fires, so "$Nothing" is met then, and the part and the probe both stay.
        generator->m_OnBegin = "$Nothing";
        Target().AddChild(Group::Create());
        data->events.Fire(nullptr);
        EXPECT_EQ(Target().m_Children.size(), 2u);
        EXPECT_EQ(Warnings(log), std::vector<std::string>{"Markup not found: $Nothing"});
        generator->m_OnBegin = "CheckFuture:(P:Changed):(Row:(P:items)*1)";
    }

    // A missing provider: the part is still generated, nothing is watched.
    generator->Rebuild("CheckFuture:(Q:Changed):(Row:(P:items)*2):Plain");
    // One part follows the event in this form: "Plain" after it is not generated.
    EXPECT_EQ(Names(Target().m_Children), std::vector<std::string>{"Row:(P:items)*2"});
    EXPECT_EQ(Part(0).size(), 2u);
    EXPECT_EQ(generator->m_DataSubscription, nullptr);

    // The subscription holds the generator weakly.
    generator->Rebuild("");
    // Holding the future here keeps it alive after the generator is gone, so the fire below does
    // not depend on the generator's own member.
    const shared_ptr<Future> kept = generator->m_DataSubscription;
    ASSERT_NE(kept, nullptr);
    // The generator is the root's last child. The scene and the fixture both own it, so both must
    // let go before it is destroyed.
    root->m_Children.pop_back();
    generator.reset();
    Target().AddChild(Group::Create());
    data->events.Fire(nullptr);
    EXPECT_EQ(Target().m_Children.size(), 2u);
}

TEST_F(GenerationTest, RebuildReplacesTheContentByTheMarkupOrOnBegin) {
    generator->m_OnBegin = "Plain";
    // The planted entry shows that Rebuild empties the animation registry as well as the Target.
    generator->m_AnimationRegistry.push_back(generator::RegistryEntry{"R", {}});
    generator->Rebuild("Sep:Sep");
    EXPECT_TRUE(generator->m_AnimationRegistry.empty());
    EXPECT_EQ(Names(Target().m_Children), (std::vector<std::string>{"Sep", "Sep"}));
    generator->Rebuild("");
    EXPECT_EQ(Names(Target().m_Children), std::vector<std::string>{"Plain"});
}

}  // namespace
}  // namespace mirel::tm
