// The scene generator read from XML: its lists, start, per-frame events,
// functors, template lookups and cloning.

#include "DataProvider/CalculatorService.h"
#include "DataProvider/SceneDataProvider.h"
#include "Engine/App/ObjectFactory.h"
#include "Engine/Templates/Generator.h"
#include "Engine/Templates/GeneratorProviders.h"
#include "SceneGraph/Animator.h"
#include "SceneGraph/ElementSearch.h"
#include "SceneGraph/Group.h"
#include "SceneGraph/Layout.h"
#include "SceneGraph/Script.h"
#include "TestSupport/SceneXml.h"

#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace mirel::tm {
namespace {

// Functors by exact name, recording what was asked and called.
class Commands final : public DataSource {
public:
    // A question is recorded in `asked` at once, a call in `called` when the returned functor
    // runs, so asking and running can be told apart. An unknown name gives an empty Functor. The
    // lambda holds its own copy of the name, because the text behind the descriptor need not
    // outlive this call.
    Functor GetFunctor(const TDesC8& name) override {
        const std::string text(name.Ptr(), size_t(name.Length()));
        asked.push_back(text);
        if (known.count(text) == 0) return Functor();
        return MakeStaticFunctor([this, text] {
            called.push_back(text);
            if (onCall) onCall(text);
        });
    }
    // A name is known by being present as a key; the number is not read.
    std::map<std::string, int> known;
    std::vector<std::string> asked;
    std::vector<std::string> called;
    // Optional hook that runs inside a command, after the call is recorded, to look at the scene
    // at that moment.
    std::function<void(const std::string&)> onCall;
};

// Of the providers here, Permanent alone answers for this type, so getting it shows that a request
// reached the permanent provider.
class Marker {};
TM_TYPE_NAME("class Marker", Marker)

// The scene's permanent provider: answers only the marker.
class Permanent final : public IPermanentServiceProvider {
public:
    void* GetService(const TypeDesc* type) override { return type == TypeOf<Marker*>() ? &marker : nullptr; }
    Marker marker;
};

class SceneServices final : public IServiceProvider {
public:
    // The caller casts the void* back to the type it asked for, so `commands` is converted to
    // DataSource* before the type is lost.
    void* GetService(const TypeDesc* type) override {
        if (type == TypeOf<CalculatorService*>()) return calculator.get();
        if (type == TypeOf<DataSource*>()) return static_cast<DataSource*>(&commands);
        if (type == TypeOf<IPermanentServiceProvider*>()) return permanent.get();
        return nullptr;
    }
    shared_ptr<CalculatorService> calculator = make_shared<CalculatorService>();
    Commands commands;
    shared_ptr<Permanent> permanent{new Permanent()};
};

// A provider answering one item, "v", by GetItem.
class Named final : public SceneDataProvider {
public:
    explicit Named(const char* name) { m_Name = name; }
    TDesC8 GetClassName() const override { return "Named"; }
    const TypeDesc* GetType() const override { return nullptr; }
    using SceneDataProvider::GetType;
    void Serialize(ISerializator&) override {}
    // "v" is the single name answered, and the result is null until a test sets `item`.
    shared_ptr<SceneDataProvider> GetItem(const TDesC8& name) override {
        return name == TDesC8("v") ? item : nullptr;
    }
    shared_ptr<SceneDataProvider> item;
};

// "Cell" with DeclRef 5 lies inside a template and is referred to by "toCell", by the animation
// and by its track. The numbers 1 to 4 belong to scene elements outside the generator. The cloning
// test takes the root's children by index, so their order matters: target 0, box 1, watched 2,
// other 3, generator 4. OnBegin "Row" reaches the template "Row+Header" through the first of its
// two names.
constexpr const char* kScene = R"(<Scene>
  <Group Name="root">
    <Group Name="target" DeclRef="1"><Group Name="old"/></Group>
    <Layout Name="box" DeclRef="2" LocalBox="0 0 0 100 50 0"><Layout Name="inner"/></Layout>
    <Group Name="watched" DeclRef="3"/>
    <Group Name="other" DeclRef="4"/>
    <Generator Name="gen" Target="1" Relayout="2" OnBegin="Row">
      <Items>
        <Group Name="Row+Header">
          <Group Name="Cell" DeclRef="5"/>
          <Animator Name="toTarget" ModifiedSubScene="1"/>
          <Animator Name="toOther" ModifiedSubScene="4"/>
          <Animator Name="toCell" ModifiedSubScene="5"/>
        </Group>
        <Group Name="Hidden" Enabled="0"><Group Name="Deep"/></Group>
        <Group Name="Outer"><Group Name="Inner"/></Group>
      </Items>
      <DataSources><EmptyProvider Name="P"/></DataSources>
      <Events>
        <OnChanged Name="A" Target="3" Member="Enabled" Call="CallA" Ignore="B" FirstCall="0"><Script/></OnChanged>
        <OnChanged Name="B" Target="4" Member="Enabled" Call="CallB"><Script Name="s"/></OnChanged>
      </Events>
      <Animations>
        <Animation Name="In" TotalTime="2" RegistryName="R" ModifiedSubScene="5" TimeEnd="3" ModifyAnimaControl="0">
          <Track Target="Cell" Member="Color" TargetRef="5" Begin="looped" End="Osc" DynamicKeys="1">
            <Key Time="0" Value="ff000000"/>
            <Key Time="?EndElTime" Value="ffffffff"/>
            <Derivative Begin="0" End="1"/>
          </Track>
        </Animation>
      </Animations>
      <Variables><Variable Name="Markup" Value="Row:Header"/></Variables>
      <ExternalRefs><Element Target="4"/></ExternalRefs>
    </Generator>
  </Group>
</Scene>)";

class GeneratorTest : public ::testing::Test {
protected:
    GeneratorTest() {
        EngineObjectsFactory factory;
        ReadXml(kScene, "Scene", scene, factory);
        root = static_cast<Group*>(scene.root.get());
        // If there is no generator named "gen", the cast gives null, which the first test asserts
        // against.
        generator = shared_ptr<Generator>(dynamic_cast<Generator*>(Child("gen").get()));
    }

    // Searches the root's direct children anew on each call, so it stays correct after the list
    // has changed. The first match wins, and an unknown name gives null.
    shared_ptr<BaseSGElement> Child(const char* name) const {
        for (const shared_ptr<BaseSGElement>& child : root->m_Children)
            if (child && child->m_Name == TDesC8(name)) return child;
        return nullptr;
    }
    // The result is dereferenced unchecked, so the element "target" must still be among the root's
    // children.
    Group& Target() const { return static_cast<Group&>(*Child("target")); }

    SceneRoot scene;
    Group* root = nullptr;
    shared_ptr<Generator> generator;
    SceneServices services;
};

TEST_F(GeneratorTest, XmlFormReadsEveryList) {
    ASSERT_NE(generator, nullptr);
    Generator& g = *generator;
    ASSERT_EQ(g.m_Items.size(), 3u);
    EXPECT_EQ(g.m_Items[0]->m_Name, "Row+Header");
    EXPECT_EQ(g.m_Items[1]->m_Enabled, 0.0f);
    ASSERT_EQ(g.m_DataSources.size(), 1u);
    EXPECT_EQ(g.m_DataSources[0]->m_Name, "P");
    ASSERT_EQ(g.m_Events.size(), 2u);
    EXPECT_EQ(g.m_Events[0]->m_Ignore, "B");
    // A number in the XML resolves to the very element that carries it as DeclRef, not to a copy.
    EXPECT_EQ(g.m_Events[0]->m_Target.get(), Child("watched").get());
    ASSERT_NE(g.m_Events[1]->m_Script, nullptr);
    EXPECT_EQ(g.m_Events[1]->m_Script->m_Name, "s");
    EXPECT_EQ(g.m_Target.get(), Child("target").get());
    EXPECT_EQ(g.m_Relayout.get(), Child("box").get());
    EXPECT_EQ(g.m_OnBegin, "Row");
    ASSERT_EQ(g.m_Variables.size(), 1u);
    EXPECT_EQ(g.m_Variables[0]->m_Name, "Markup");
    // Setting the value here makes the lookups below depend on the variable's name and not on how
    // the Value attribute was read.
    g.m_Variables[0]->m_Value = variant(CStringA("Row:Header"));
    EXPECT_EQ(g.GetVariable("Markup").ToCStringA(), "Row:Header");
    EXPECT_TRUE(g.GetVariable("markup").IsEmpty());  // exact names
    // This provider looks the values up in the generator and reports an unknown name by returning
    // false.
    VariableDataProvider variables(generator.get());
    variant value;
    ASSERT_TRUE(variables.GetValue("Markup", value));
    EXPECT_EQ(value.ToCStringA(), "Row:Header");
    EXPECT_FALSE(variables.GetValue("Other", value));
    ASSERT_EQ(g.m_ExternalRefs.size(), 1u);
    EXPECT_EQ(g.m_ExternalRefs[0]->m_Target.get(), Child("other").get());

    ASSERT_EQ(g.m_Animations.size(), 1u);
    const generator::AnimationTpl& animation = *g.m_Animations[0];
    EXPECT_EQ(g.FindAnimation("In").get(), &animation);
    EXPECT_EQ(g.FindAnimation("in"), nullptr);
    EXPECT_EQ(animation.m_RegistryName, "R");
    EXPECT_EQ(animation.m_TotalTime, 2.0f);
    EXPECT_EQ(animation.m_TimeEnd, 3.0f);
    EXPECT_EQ(animation.m_ModifyAnimaControl, 0);
    // Before any cloning, the reference leads to the Cell inside the template itself. The cloning
    // tests below check where it goes afterwards.
    EXPECT_EQ(animation.m_ModifiedSubScene.get(), FindElementByName(g.m_Items[0], "Cell").get());
    ASSERT_EQ(animation.m_Tracks.size(), 1u);
    const generator::TrackTpl& track = *animation.m_Tracks[0];
    EXPECT_EQ(track.m_Target, "Cell");
    EXPECT_EQ(track.m_Member, "Color");
    ASSERT_EQ(track.m_Keys.size(), 2u);
    // Key times are kept as text, so an expression such as "?EndElTime" is stored as written and
    // not evaluated on reading.
    EXPECT_EQ(track.m_Keys[1].Time, "?EndElTime");
    EXPECT_EQ(track.m_Keys[1].Value, "ffffffff");
    ASSERT_EQ(track.m_Derivatives.size(), 1u);
    EXPECT_EQ(track.m_Derivatives[0].End, "1");
    EXPECT_EQ(track.m_Clamper.Begin, Clamper::kLooped);
    EXPECT_EQ(track.m_Clamper.End, Clamper::kOsc);
    EXPECT_EQ(track.m_DynamicKeys, 1);
    EXPECT_NE(track.m_TargetRef.get(), nullptr);
}

TEST_F(GeneratorTest, StartsOnceWithTheScenesServices) {
    generator->Start(&services);
    EXPECT_EQ(generator->m_Calculator.get(), services.calculator.get());
    EXPECT_EQ(generator->m_ParentDataSource.get(), static_cast<DataSource*>(&services.commands));
    ASSERT_NE(generator->m_Services, nullptr);
    // Start gives the event its watcher, which Update needs to notice changes.
    ASSERT_NE(generator->m_Events[0]->m_Watcher, nullptr);

    // The services ask the generator first, then the permanent provider.
    IServiceProvider& chain = *generator->m_Services;
    // The chain offers the generator's own m_Chain as data source, not the scene's `commands`
    // directly.
    EXPECT_EQ(chain.GetService(TypeOf<DataSource*>()), static_cast<DataSource*>(&generator->m_Chain));
    EXPECT_EQ(chain.GetService(TypeOf<Marker*>()), &services.permanent->marker);
    // Neither link of the chain answers for the calculator, although the scene's services have
    // one. It is reached through m_Calculator, which Start has filled.
    EXPECT_EQ(chain.GetService(TypeOf<CalculatorService*>()), nullptr);

    // The generator itself answers only these two.
    IServiceProvider& face = *generator;
    // Both sides are compared as the interface type, since an object's address may differ from
    // that of one of its bases.
    EXPECT_EQ(face.GetService(TypeOf<IPermanentServiceProvider*>()),
              static_cast<IPermanentServiceProvider*>(generator->m_Services.get()));
    EXPECT_EQ(face.GetService(TypeOf<Marker*>()), nullptr);

    // A second start and a copy's start change nothing.
    const ServiceProviderMixinWeak* made = generator->m_Services.get();
    SceneServices others;
    generator->Start(&others);
    EXPECT_EQ(generator->m_Services.get(), made);
    // Copy takes over the services, the calculator and the started state, so the following Start
    // ignores `others`. The values checked are still those of the first Start.
    shared_ptr<Generator> copy(static_cast<Generator*>(generator->Copy().get()));
    copy->Start(&others);
    EXPECT_EQ(copy->m_Services.get(), made);
    EXPECT_EQ(copy->m_Calculator.get(), services.calculator.get());

    // A scene without calculator still starts only once.
    shared_ptr<Generator> bare(new Generator());
    // A start without services also counts as the one start. The second call passes real services,
    // yet the calculator stays null.
    bare->Start(nullptr);
    const ServiceProviderMixinWeak* first = bare->m_Services.get();
    bare->Start(&services);
    EXPECT_EQ(bare->m_Services.get(), first);
    EXPECT_EQ(bare->m_Calculator, nullptr);
}

TEST_F(GeneratorTest, AFiredEventsIgnoreSkipsLaterEventsForThatFrameOnly) {
    services.commands.known = {{"CallA", 1}, {"CallB", 1}};
    generator->Start(&services);
    PredrawParams frame{0.04f, 1};
    // The first Update stores the values that later frames are compared with, so no event fires
    // yet.
    EXPECT_FALSE(generator->Update(frame));  // records
    EXPECT_TRUE(services.commands.called.empty());

    Child("watched")->m_Enabled = 0.5f;
    Child("other")->m_Enabled = 0.5f;
    generator->Update(frame);
    // Both elements changed, and A comes first in the list. Its Ignore names "B", so B is passed
    // over in this frame, without taking note of the new value.
    EXPECT_EQ(services.commands.called, std::vector<std::string>{"CallA"});
    // Nothing changes between these two frames. A has already seen its 0.5, while B still compares
    // with the older value and fires now.
    generator->Update(frame);  // B sees its change now
    EXPECT_EQ(services.commands.called, (std::vector<std::string>{"CallA", "CallB"}));

    // Only A's firing suppresses B.
    Child("other")->m_Enabled = 0.25f;
    generator->Update(frame);
    EXPECT_EQ(services.commands.called.back(), "CallB");
}

TEST_F(GeneratorTest, SuppressedNamesAreNotLimitedToSixteen) {
    // 20 watched elements; event i ignores "N<i>", and one last event is named "N19".
    std::vector<shared_ptr<Group>> watched;
    // The two events from the XML would disturb the count of calls below.
    generator->m_Events.clear();
    for (int i = 0; i <= 20; ++i) {
        watched.push_back(Group::Create());
        shared_ptr<OnChangedEvent> event(new OnChangedEvent());
        // Events 0 to 19 are named "E" and ignore "N0" to "N19", and the last event is named
        // "N19". It is thus hit by the twentieth suppressed name, which a list cut at sixteen
        // would have lost.
        event->m_Name = i < 20 ? "E" : "N19";
        // The event refers to its target weakly; `watched` keeps the groups alive for the whole
        // test.
        event->m_Target = weak_ptr<BaseSGElement>(watched.back().get());
        event->m_Member = "Enabled";
        event->m_Call = i < 20 ? "Fire" : "Last";
        if (i < 20) event->m_Ignore = CStringA(std::string("N").append(std::to_string(i)).c_str());
        event->m_Script = shared_ptr<scripts::Script>(new scripts::Script());
        generator->m_Events.push_back(event);
    }
    services.commands.known = {{"Fire", 1}, {"Last", 1}};
    // Start comes after the list is complete, because it creates the watchers of the events it
    // finds.
    generator->Start(&services);
    PredrawParams frame{0.04f, 1};
    generator->Update(frame);
    // The 21 elements change in the same frame. Twenty events fire and the last one is suppressed,
    // so there are 20 calls and the final one is "Fire", not "Last".
    for (const shared_ptr<Group>& group : watched) group->m_Enabled = 0.0f;
    generator->Update(frame);
    EXPECT_EQ(services.commands.called.size(), 20u);
    EXPECT_EQ(services.commands.called.back(), "Fire");
}

TEST_F(GeneratorTest, FunctorTextsChainCommandsInOrder) {
    // The second name contains a ';' inside brackets, which must not split the text.
    services.commands.known = {{"Count", 1}, {"Pass:(a;b)", 1}};
    generator->Start(&services);
    // 99 is no count this test can produce, so a hook that did not run would be noticed.
    size_t childrenAtCount = 99;
    services.commands.onCall = [&](const std::string& name) {
        if (name == "Count") childrenAtCount = Target().m_Children.size();
    };
    // The layout inside "box" starts with zero width and shows below whether Relayout has run.
    auto& inner = static_cast<Layout&>(*static_cast<Layout&>(*Child("box")).m_Children[0]);
    EXPECT_EQ(inner.LocalBox.max.x, 0.0f);

    // The generator handles Rebuild and Relayout itself and passes the other names to the data
    // source. "Unknown" is left out without breaking the chain around it.
    const Functor functor = generator->GetFunctor("Rebuild;Relayout;Unknown;Count;Pass:(a;b)");
    ASSERT_TRUE(functor);
    EXPECT_EQ(Target().m_Children.size(), 2u);  // "old" and OnBegin's part; nothing runs before the call
    functor();
    // The count is taken while the chain runs: "old" and the first part are gone and one new part
    // is there. Commands thus run one after another in the order of the text.
    EXPECT_EQ(childrenAtCount, 1u);  // Rebuild emptied the Target first, then generated OnBegin
    EXPECT_EQ(Target().m_Children[0]->m_Name, "Row");
    EXPECT_EQ(services.commands.called, (std::vector<std::string>{"Count", "Pass:(a;b)"}));
    // The element "box" spans 100 by 50, and its child takes over that size.
    EXPECT_EQ(inner.LocalBox.max.x, 100.0f);  // laid out in the Relayout element's box
    EXPECT_EQ(inner.LocalBox.max.y, 50.0f);

    EXPECT_FALSE(generator->GetFunctor("Unknown"));
    // Command names are case-sensitive and empty pieces add nothing. If no piece is known, the
    // functor as a whole is empty.
    EXPECT_FALSE(generator->GetFunctor("rebuild;;"));
    EXPECT_FALSE(generator->GetFunctor(""));

    // Functors hold the generator weakly: a late call does nothing.
    const Functor late = generator->GetFunctor("Rebuild:Row");
    // The Target has one child from the rebuild above, and this makes two. If the late call still
    // rebuilt, one part would be left.
    Target().AddChild(Group::Create());
    ASSERT_TRUE(late.IsValid());
    // The scene and the fixture both own the generator, so both must let go before the functor
    // loses it.
    root->m_Children.pop_back();
    generator.reset();
    EXPECT_FALSE(late.IsValid());
    // Calling a functor that is no longer valid is allowed and has no effect.
    late();
    EXPECT_EQ(Target().m_Children.size(), 2u);
}

TEST_F(GeneratorTest, TemplateNamesMatchByAlternativesAndSuffix) {
    // The element's text up to the last '|' is left out, and the rest is split at '+' into
    // alternatives. A searched name may carry a '.' and more text, which does not count. "lbl|A+B"
    // against "B" leaves A and B, and B matches. The undivided "X+Y" matches too, but a part of a
    // name does not: "Ro" fails against "Row", and "B" is not found by "xB".
    struct Case {
        const char* element;
        const char* searched;
        bool matches;
    } const cases[] = {
        {"A+B", "B", true},        {"A+B", "B.xy", true},   {"A+B", "A", true},      {"A+B", "xB", false},
        {"X+Y", "Y.z", false},     {"X+Y", "X+Y", true},    {"lbl|A+B", "B", true},  {"A|B", "A", false},
        {"a|b|C", "C.q", true},    {"Row", "Row", true},    {"Row", "Ro", false},    {"Row", "Row.long", true},
        {"A+B", "B.", true},       {"", "", true},          {"", "A", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Generator::MatchesTemplateName(c.element, c.searched), c.matches) << c.element << " / " << c.searched;
}

TEST_F(GeneratorTest, ItemTemplatesAndElementsAreFoundByTheirRules) {
    const Generator::Items& items = generator->m_Items;
    // "Header" is the second alternative of "Row+Header", and ".wide" is dropped before comparing.
    EXPECT_EQ(Generator::FindItemTemplate("Header.wide", items), items[0]);
    EXPECT_EQ(Generator::FindItemTemplate("Hidden", items), nullptr);  // Enabled 0
    EXPECT_EQ(Generator::FindItemTemplate("Hidden:Deep", items), nullptr);
    // After the colon comes the name of an element inside the template, so the result is the inner
    // element and not the template.
    EXPECT_EQ(Generator::FindItemTemplate("Outer:Inner", items)->m_Name, "Inner");
    EXPECT_EQ(Generator::FindItemTemplate("Outer:Nothing", items), nullptr);
    EXPECT_EQ(Generator::FindItemTemplate("Out:Inner", items), nullptr);  // the first part is exact
    const Generator::Items leaves{Animator::Create()};
    EXPECT_EQ(Generator::FindItemTemplate(":Inner", leaves), nullptr);  // no children to search

    // FindElement follows other rules than FindItemTemplate: disabled templates are found, but a
    // template must be given by its full name, "Row+Header" and not "Row".
    EXPECT_EQ(generator->FindElement("Hidden")->m_Name, "Hidden");  // Enabled not looked at
    EXPECT_EQ(generator->FindElement("Hidden:Deep")->m_Name, "Deep");
    EXPECT_EQ(generator->FindElement("Row"), nullptr);  // the template's name is exact
    EXPECT_EQ(generator->FindElement("Row+Header:Cell")->m_Name, "Cell");
    EXPECT_EQ(generator->FindElement("Row+Header:Missing"), nullptr);

    // A later find replaces an earlier one.
    shared_ptr<Group> templ = Group::Create();
    templ->m_Name = "T";
    shared_ptr<Group> first = Group::Create();
    shared_ptr<Group> grandchild = Group::Create();
    grandchild->m_Name = "Wanted";
    first->AddChild(grandchild);
    shared_ptr<Group> second = Group::Create();
    second->m_Name = "Wanted";
    templ->AddChild(first);
    templ->AddChild(second);
    generator->m_Items.push_back(templ);
    // `first`, with its own "Wanted" inside, is searched before `second`. The search goes on after
    // a find, so the later one is returned.
    EXPECT_EQ(generator->FindElement("T:Wanted"), second);
    // With `second` gone the nested element is found, so the search reaches below the template's
    // direct children.
    templ->m_Children.pop_back();
    EXPECT_EQ(generator->FindElement("T:Wanted"), grandchild);
}

TEST_F(GeneratorTest, DataSourcesAreFoundByNameAndPath) {
    shared_ptr<Named> unnamed(new Named(""));
    // A provider without a name is addressed as "Empty" in a path.
    unnamed->item = shared_ptr<SceneDataProvider>(new Named("child"));
    generator->m_DataSources.push_back(unnamed);
    EXPECT_EQ(generator->FindDataSource("P"), generator->m_DataSources[0]);
    // The outer brackets are optional. A further step asks the provider's GetItem: "v" gives the
    // child, and "w" gives null.
    EXPECT_EQ(generator->FindDataSource("(Empty:v)"), unnamed->item);
    EXPECT_EQ(generator->FindDataSource("Empty"), unnamed);
    EXPECT_EQ(generator->FindDataSource("Empty:w"), nullptr);
    EXPECT_EQ(generator->FindDataSource("Q"), nullptr);
    EXPECT_EQ(generator->FindDataSource("("), nullptr);
}

TEST_F(GeneratorTest, ItemsAreClonedWithTargetAndExternalReferencesKept) {
    generator->Start(&services);
    const shared_ptr<BaseSGElement> templ = generator->m_Items[0];
    // The map links an original element to its clone, and references inside the clone are
    // redirected through it.
    Generator::CloneMap map;
    const shared_ptr<BaseSGElement> clone = generator->CloneTemplate(templ, map);
    ASSERT_NE(clone, nullptr);
    ASSERT_NE(clone, templ);
    const auto& children = static_cast<Group&>(*clone).m_Children;
    ASSERT_EQ(children.size(), 4u);
    // The animators cover three kinds of reference. The generator's Target and the element listed
    // in ExternalRefs stay the scene's own, while "Cell" belongs to the template and is replaced
    // by the Cell of this clone.
    EXPECT_EQ(static_cast<Animator&>(*children[1]).m_ModifiedSubScene.get(), Child("target").get());
    EXPECT_EQ(static_cast<Animator&>(*children[2]).m_ModifiedSubScene.get(), Child("other").get());
    EXPECT_EQ(static_cast<Animator&>(*children[3]).m_ModifiedSubScene.get(), children[0].get());
    // The Target is entered as its own clone, so redirecting a reference to it changes nothing.
    ASSERT_TRUE(map.count(Child("target").get()));
    EXPECT_EQ(map[Child("target").get()].clone, Child("target"));

    // A filled map is used as it is: the cell keeps mapping to the first clone.
    const shared_ptr<BaseSGElement> again = generator->CloneTemplate(templ, map);
    const auto& second = static_cast<Group&>(*again).m_Children;
    // The second "toCell" leads to the first clone's Cell, not to the one beside it. A clone that
    // is to stand alone needs a new map.
    EXPECT_EQ(static_cast<Animator&>(*second[3]).m_ModifiedSubScene.get(), children[0].get());

    EXPECT_NE(generator->CloneItemTemplate("Header"), nullptr);
    EXPECT_EQ(generator->CloneItemTemplate("Nothing"), nullptr);
    // Without data the clone keeps the template's full name, not the name it was searched by.
    const shared_ptr<BaseSGElement> created = generator->CreateItem("Row", nullptr);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->m_Name, "Row+Header");
    EXPECT_NE(created, templ);
    // With no data, an unknown template gives an empty placeholder group instead of null. With
    // data, as below, the result is null and the caller has to check for it.
    const shared_ptr<BaseSGElement> fake = generator->CreateItem("Nothing", nullptr);
    ASSERT_NE(dynamic_cast<Group*>(fake.get()), nullptr);
    EXPECT_EQ(fake->m_Name, "FakeGroup");
    EXPECT_TRUE(static_cast<Group&>(*fake).m_Children.empty());
    shared_ptr<SceneDataProvider> data(new Named("d"));
    EXPECT_EQ(generator->CreateItem("Nothing", data), nullptr);

    generator->AddToTarget(created);
    // Null is ignored, so of these two calls one adds a child.
    generator->AddToTarget(nullptr);
    EXPECT_EQ(Target().m_Children.back(), created);
    EXPECT_EQ(Target().m_Children.size(), 3u);  // "old", OnBegin's part, the created item
}

TEST_F(GeneratorTest, CloningASceneClonesTheGeneratorsParts) {
    generator->Start(&services);
    CloneController controller;
    // The whole scene goes through one controller, so references between its elements are expected
    // to lead to the clones at the same positions.
    const shared_ptr<BaseSGElement> sceneClone = controller.CloneScene(scene.root);
    const auto& clones = static_cast<Group&>(*sceneClone).m_Children;
    auto* copy = dynamic_cast<Generator*>(clones[4].get());
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, generator.get());

    EXPECT_EQ(copy->m_Target.get(), clones[0].get());
    EXPECT_EQ(copy->m_Relayout.get(), clones[1].get());
    ASSERT_EQ(copy->m_Events.size(), 2u);
    EXPECT_NE(copy->m_Events[0], generator->m_Events[0]);
    // The copied event does not take over the watcher, while the original keeps its own.
    EXPECT_EQ(copy->m_Events[0]->m_Watcher, nullptr);
    EXPECT_NE(generator->m_Events[0]->m_Watcher, nullptr);
    EXPECT_EQ(copy->m_Events[0]->m_Target.get(), clones[2].get());
    // The script is cloned with its content, so the two events do not share one script object.
    EXPECT_NE(copy->m_Events[1]->m_Script, generator->m_Events[1]->m_Script);
    EXPECT_EQ(copy->m_Events[1]->m_Script->m_Name, "s");
    ASSERT_EQ(copy->m_ExternalRefs.size(), 1u);
    // The entry itself is a new object, and its target moves to the cloned "other". Here that
    // element is part of the cloned scene, unlike in the cloning of a single template.
    EXPECT_NE(copy->m_ExternalRefs[0], generator->m_ExternalRefs[0]);
    EXPECT_EQ(copy->m_ExternalRefs[0]->m_Target.get(), clones[3].get());
    ASSERT_EQ(copy->m_Items.size(), 3u);
    EXPECT_NE(copy->m_Items[0], generator->m_Items[0]);
    EXPECT_EQ(copy->m_Items[0]->m_Name, "Row+Header");

    ASSERT_EQ(copy->m_Animations.size(), 1u);
    const generator::AnimationTpl& animation = *copy->m_Animations[0];
    // Animations and their tracks are new objects as well, with the keys carried over.
    EXPECT_NE(&animation, generator->m_Animations[0].get());
    EXPECT_NE(animation.m_Tracks[0], generator->m_Animations[0]->m_Tracks[0]);
    EXPECT_EQ(animation.m_Tracks[0]->m_Keys.size(), 2u);
    // Both references must follow into the copy's own items. Otherwise the copy's animation would
    // act on the original's template.
    const shared_ptr<BaseSGElement> clonedCell = FindElementByName(copy->m_Items[0], "Cell");
    EXPECT_EQ(animation.m_ModifiedSubScene.get(), clonedCell.get());
    EXPECT_EQ(animation.m_Tracks[0]->m_TargetRef.get(), clonedCell.get());

    // The copy's chain asks the copy; it counts as started.
    EXPECT_EQ(copy->m_Chain.m_First.get(), static_cast<DataSource*>(copy));
    // The calculator is shared between the two generators, not cloned.
    EXPECT_EQ(copy->m_Calculator, generator->m_Calculator);
}

}  // namespace
}  // namespace mirel::tm
