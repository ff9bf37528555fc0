// Generated animations: per-element key texts, registered and shared
// controls, track building by member type, and the content and animation
// functors of the generator.

#include "Core/Exception.h"
#include "DataProvider/CalculatorService.h"
#include "DataProvider/JsonProvider.h"
#include "DataProvider/ProxyProviders.h"
#include "Engine/App/ObjectFactory.h"
#include "Engine/Templates/GeneratedAnimation.h"
#include "Engine/Templates/Generator.h"
#include "Engine/Templates/GeneratorWalkers.h"
#include "SceneGraph/AnimatedVariable.h"
#include "SceneGraph/Animator.h"
#include "SceneGraph/BufferCleaner.h"
#include "SceneGraph/ElementSearch.h"
#include "SceneGraph/Frame.h"
#include "SceneGraph/Group.h"
#include "SceneGraph/KeyFrameTracks.h"
#include "SceneGraph/Transform.h"
#include "Serialization/Json.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/SceneXml.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel::tm {
namespace {

// The shared pointer keeps the root alive after the local parser is destroyed.
shared_ptr<json::Value> ParseJson(const char* text) {
    json::JsonParser parser;
    parser.Parse(TDesC8(text));
    return parser.GetRoot();
}

class Json final : public data_provider::JsonProvider {
public:
    // The name is how generator texts address the source: "P" in "(P:items)" and "DS" in "w.DS:n".
    Json(const char* name, const char* json) : JsonProvider(ParseJson(json)) { m_Name = name; }
};

class SceneServices final : public IServiceProvider {
public:
    // Services are matched by the descriptor of the pointer type. The result is a raw pointer
    // still owned by this object, so it is valid only while the object lives; other types get
    // null.
    void* GetService(const TypeDesc* type) override {
        if (type == TypeOf<CalculatorService*>()) return calculator.get();
        return nullptr;
    }
    shared_ptr<CalculatorService> calculator = make_shared<CalculatorService>();
};

// The fixture takes the children of "root" by position: target, outside, generator. DeclRef
// numbers are what Target and TargetRef point to, so the generator builds into "target" and
// TargetRef="2" means "outside". Key texts that start with "?" are formulas worked out for an
// element, while the others are plain values.
constexpr const char* kScene = R"(<Scene>
  <Group Name="root">
    <Group Name="target" DeclRef="1"/>
    <Group Name="outside" DeclRef="2"/>
    <Generator Name="gen" Target="1">
      <Items>
        <Group Name="Row"><Group Name="Dot"/></Group>
      </Items>
      <Animations>
        <Animation Name="Times">
          <Track Target="Dot" Member="Enabled">
            <Key Time="?BeginElTime" Value="?Index"/>
            <Key Time="?EndElTime" Value="?ElementsCount"/>
          </Track>
        </Animation>
        <Animation Name="Reg" RegistryName="R" TimeBegin="1" TimeEnd="2" ModifyAnimaControl="0">
          <Track Target="Dot" Member="Enabled"><Key Time="0" Value="0"/><Key Time="1" Value="1"/></Track>
        </Animation>
        <Animation Name="Wide">
          <Track Target="Dot" Member="Enabled"><Key Time="?Index - 1" Value="0"/><Key Time="?Index + 1" Value="1"/></Track>
        </Animation>
        <Animation Name="Refs">
          <Track Target="Nope" TargetRef="2" Member="Enabled"><Key Time="0" Value="1"/></Track>
          <Track TargetRef="2" Member="Enabled"><Key Time="0" Value="1"/><Key Time="3" Value="0"/></Track>
        </Animation>
        <Animation Name="Other">
          <Track TargetRef="2" Member="Enabled"><Key Time="0" Value="1"/></Track>
        </Animation>
      </Animations>
    </Generator>
  </Group>
</Scene>)";

// Five items give five rows. "n" and "three" serve as indices that are read through a data source.
constexpr const char* kData = R"({"items": [{"v": 1}, {"v": 2}, {"v": 3}, {"v": 4}, {"v": 5}], "n": 2, "three": 3})";

class GeneratedAnimationTest : public ::testing::Test {
protected:
    // The scene must be read before the children can be picked, and both data sources are in place
    // before Start hands over the services.
    GeneratedAnimationTest() {
        EngineObjectsFactory factory;
        ReadXml(kScene, "Scene", scene, factory);
        root = static_cast<Group*>(scene.root.get());
        target = root->m_Children[0];
        outside = root->m_Children[1];
        generator = shared_ptr<Generator>(dynamic_cast<Generator*>(root->m_Children[2].get()));
        generator->m_DataSources.push_back(shared_ptr<SceneDataProvider>(new Json("P", kData)));
        generator->m_DataSources.push_back(shared_ptr<SceneDataProvider>(new Json("DS", kData)));
        generator->Start(&services);
    }

    Group& Target() const { return static_cast<Group&>(*target); }
    // Expects the animator to be the first child of the target. With no children at() throws, and
    // with another kind of element the cast throws, so a wrong layout fails the test instead of
    // reading bad memory.
    Animator& Current() const { return dynamic_cast<Animator&>(*Target().m_Children.at(0)); }
    // Reads the variable's first track and throws if there is none or if it does not hold floats.
    static AnimaTrack<float>& FloatTrack(const IAnimatedVariable& variable) {
        return dynamic_cast<AnimaTrack<float>&>(*variable.m_Tracks.at(0));
    }
    // Keeps the messages of exactly one level, in the order they were logged; errors need LogError
    // passed explicitly.
    static std::vector<std::string> Warnings(const LogCapture& log, LogLevel level = LogWarning) {
        std::vector<std::string> lines;
        for (const LogCapture::Entry& entry : log.Entries())
            if (entry.level == level) lines.push_back(entry.message);
        return lines;
    }

    SceneRoot scene;
    Group* root = nullptr;
    shared_ptr<BaseSGElement> target;
    shared_ptr<BaseSGElement> outside;
    shared_ptr<Generator> generator;
    SceneServices services;
};

TEST_F(GeneratedAnimationTest, KeyTextsSeeTheElementsShareOfTheTotalTime) {
    LogCapture log;
    generator->Rebuild("(Row:(P:items):Times)");
    EXPECT_TRUE(Warnings(log).empty());
    Animator& current = Current();
    EXPECT_EQ(current.m_Name, "Current");
    ASSERT_EQ(current.m_Variables.size(), 5u);
    const IAnimatedVariable& second = *current.m_Variables[2];
    EXPECT_EQ(second.m_Member, "Enabled");
    // Child 0 of the target is the animator and child 1 the generated part, whose children are the
    // rows. The variable must drive the "Dot" inside its own row.
    EXPECT_EQ(second.m_Target.get(), FindElementByName(static_cast<Group&>(*Target().m_Children[1]).m_Children[2], "Dot").get());
    const auto& keys = FloatTrack(second).m_Keys->m_Keys;
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_FLOAT_EQ(keys[0].Time, 0.4f);
    EXPECT_FLOAT_EQ(keys[0].Value, 2.0f);
    EXPECT_FLOAT_EQ(keys[1].Time, 0.6f);
    EXPECT_FLOAT_EQ(keys[1].Value, 5.0f);
    // No registry name: every element's track runs on the one shared control.
    EXPECT_EQ(FloatTrack(*current.m_Variables[0]).m_AnimaControl, FloatTrack(second).m_AnimaControl);
    EXPECT_TRUE(generator->m_AnimationRegistry.empty());
}

TEST_F(GeneratedAnimationTest, PerElementDataSource) {
    // Index 2 of 5 elements with a total time of 1, the same numbers as in the test above but
    // asked without building any tracks.
    TrackDataSource element(generator.get(), 2, 1.0f, 5, target);
    float value = -1.0f;
    const std::pair<const char*, float> cases[] = {
        {"Index", 2.0f}, {"ElementsCount", 5.0f}, {"BeginElTime", 0.4f}, {"EndElTime", 0.6f}, {"TotalTime", 1.0f}};
    for (const auto& [name, expected] : cases) {
        ASSERT_TRUE(element.GetReal(name, value)) << name;
        EXPECT_FLOAT_EQ(value, expected) << name;
    }
    EXPECT_FALSE(element.GetReal("Unknown", value));

    LogCapture log;
    // Set to -1 so that the 0 below is known to have been written: a missing sub-element logs a
    // warning, yet the call still succeeds with 0.
    value = -1.0f;
    EXPECT_TRUE(element.GetReal("GetMinWidth:Missing", value));
    EXPECT_EQ(value, 0.0f);
    EXPECT_EQ(Warnings(log), (std::vector<std::string>{"SubElement not found: Missing"}));

    // The "Animation" member passes a count of 0: the times stay numbers.
    TrackDataSource none(generator.get(), 0, 1.0f, 0, target);
    // Index 0 with a count of 0 ends at the full total time, 1, just as a single element would.
    ASSERT_TRUE(none.GetReal("EndElTime", value));
    EXPECT_FALSE(std::isnan(value));
    EXPECT_FLOAT_EQ(value, 1.0f);

    // Generator variables read as floats; another type is the variant cast error.
    shared_ptr<generator::Variable> real(new generator::Variable());
    real->m_Name = "Speed";
    real->m_Value = variant(0.75f);
    shared_ptr<generator::Variable> text(new generator::Variable());
    text->m_Name = "Word";
    text->m_Value = variant(CStringA("x"));
    // Replaces the generator's whole variable list. A name that is neither a built-in nor a
    // variable returns false, whereas a variable of the wrong type throws.
    generator->m_Variables = {real, text};
    ASSERT_TRUE(element.GetReal("Speed", value));
    EXPECT_FLOAT_EQ(value, 0.75f);
    EXPECT_THROW(element.GetReal("Word", value), Exception);

    // An event that is not bound answers nothing.
    variant seen;
    EXPECT_FALSE(element.GetValue("Event:Nothing", seen));
}

// A template with a registry name gives every row its own entry and its own control. The controls
// stand still at rate 0 until PlayCurAnimation starts one by name and index; the started ones are
// listed in m_CurrentAnimations, which PlayBackCurAnimation and DeleteAnimation then work from.
TEST_F(GeneratedAnimationTest, RegisteredTemplatesWaitForPlayCurAnimation) {
    generator->Rebuild("(Row:(P:items):Reg)");
    // Five rows make five entries, all under the name "R", so an index is needed to tell them
    // apart.
    ASSERT_EQ(generator->m_AnimationRegistry.size(), 5u);
    std::vector<AnimaControl*> controls;
    for (const Generator::RegistryEntry& entry : generator->m_AnimationRegistry) {
        EXPECT_EQ(entry.m_Name, "R");
        ASSERT_EQ(entry.m_Tracks.size(), 1u);
        AnimaControl& control = *entry.m_Tracks[0]->m_AnimaControl;
        EXPECT_EQ(control.PlayRate, 0.0f);
        EXPECT_EQ(control.TimeBegin, 1.0f);
        EXPECT_EQ(control.TimeEnd, 2.0f);  // ModifyAnimaControl 0: the keys do not widen it
        controls.push_back(&control);
    }
    EXPECT_NE(controls[0], controls[1]);
    EXPECT_TRUE(generator->m_CurrentAnimations.empty());

    // The index comes from a data source: "w.DS:n" reads 2, the third entry.
    generator->GetFunctor("PlayCurAnimation:R:w.DS:n")();
    EXPECT_EQ(controls[2]->PlayRate, 1.0f);
    // Starting puts the time at TimeBegin, which is 1 for this template.
    EXPECT_EQ(controls[2]->Time, 1.0f);
    EXPECT_EQ(controls[1]->PlayRate, 0.0f);
    ASSERT_EQ(generator->m_CurrentAnimations.size(), 1u);
    EXPECT_EQ(generator->m_CurrentAnimations[0].second, generator->m_AnimationRegistry[2].m_Tracks[0]);
    generator->PlayCurAnimation("R:2");  // no '.': index 0
    EXPECT_EQ(controls[0]->PlayRate, 1.0f);

    // No started animation is called "Other", so both pieces started above stay in the list.
    generator->GetFunctor("PlayBackCurAnimation:Other")();
    EXPECT_EQ(generator->m_CurrentAnimations.size(), 2u);
    // Beyond TimeEnd on purpose: playing back has to pull the time down from 3 to 2 before it runs
    // in reverse.
    controls[2]->Time = 3.0f;
    generator->PlayBackCurAnimation("R");
    // The list is emptied as soon as the reverse run begins, not when it ends.
    EXPECT_TRUE(generator->m_CurrentAnimations.empty());
    EXPECT_EQ(controls[2]->PlayRate, -1.0f);
    EXPECT_EQ(controls[2]->Time, 2.0f);

    // DeleteAnimation takes the started pieces' variables out of "Current".
    generator->PlayCurAnimation("R:(w.DS:n)");
    // Starting a piece adds no variable; the five have been in "Current" since Rebuild.
    ASSERT_EQ(Current().m_Variables.size(), 5u);
    // Variables are in row order, so position 2 is the piece just started. The pointer is only
    // compared later and must not be dereferenced, as the variable may be gone by then.
    const IAnimatedVariable* started = Current().m_Variables[2].get();
    generator->GetFunctor("DeleteAnimation:R")();
    // Only the started piece goes, 5 - 1 = 4; the rows that were not started keep their variables.
    EXPECT_EQ(Current().m_Variables.size(), 4u);
    for (const shared_ptr<IAnimatedVariable>& variable : Current().m_Variables) EXPECT_NE(variable.get(), started);
    EXPECT_TRUE(generator->m_CurrentAnimations.empty());
}

// The keys lie at Index - 1 and Index + 1. Over the indices 0 to 4 the lowest is -1 and the
// highest 5, and the one shared control must cover both.
TEST_F(GeneratedAnimationTest, SharedControlWidensToEveryElementsKeys) {
    generator->Rebuild("(Row:(P:items):Wide)");
    const AnimaControl& control = *FloatTrack(*Current().m_Variables.at(0)).m_AnimaControl;
    EXPECT_EQ(control.TimeBegin, -1.0f);
    EXPECT_EQ(control.TimeEnd, 5.0f);
}

TEST_F(GeneratedAnimationTest, TargetBeatsTargetRefAndAddAnimationFindsRefsOnly) {
    LogCapture log;
    generator->Rebuild("[Row:(P:items):Refs]");
    // The first track also has a valid TargetRef, but a Target that is not found does not fall
    // back to it. The single warning also shows that the square brackets build the animation once,
    // not once per item.
    EXPECT_EQ(Warnings(log), (std::vector<std::string>{"Generator::GenerateAnimation: target not found: Nope"}));
    ASSERT_EQ(Current().m_Variables.size(), 1u);
    EXPECT_EQ(Current().m_Variables[0]->m_Target.get(), outside.get());

    LogCapture added;
    // Empties the target, so that AddAnimation finds no "Current" and has to create one.
    generator->Rebuild("");
    generator->GetFunctor("AddAnimation:Refs")();
    EXPECT_EQ(Warnings(added), (std::vector<std::string>{"Generator::GenerateAnimation: target not found: Nope"}));
    Animator& current = Current();  // made by AddAnimation
    EXPECT_EQ(current.m_Name, "Current");
    ASSERT_EQ(current.m_Variables.size(), 1u);
    const AnimaControl& control = *FloatTrack(*current.m_Variables[0]).m_AnimaControl;
    // The control is widened to the last key of the track that was built, at time 3.
    EXPECT_EQ(control.TimeEnd, 3.0f);

    LogCapture missing;
    generator->AddAnimation("Missing");
    EXPECT_EQ(Warnings(missing), (std::vector<std::string>{"Animation not found: Missing"}));

    // A "Current" that is no animator is skipped.
    Target().m_Children.clear();
    // An element with the right name but the wrong type. Both calls must leave it alone, and
    // AddAnimation must not put a second "Current" beside it, so the child count stays 1.
    shared_ptr<Group> impostor = Group::Create();
    impostor->m_Name = "Current";
    Target().AddChild(impostor);
    generator->AddAnimation("Refs");
    generator->DeleteAnimation("R");
    EXPECT_EQ(Target().m_Children.size(), 1u);
}

// Both templates animate the same member of the same element, so removal has to go by the template
// a variable came from; matching by target would take both.
TEST_F(GeneratedAnimationTest, DeleteAnimationByTemplateLeavesTheOthersVariables) {
    shared_ptr<Animator> animator = Animator::Create();
    const shared_ptr<AnimaControl> control = AnimaControl::Create();
    generator->GenerateAnimation(generator->FindAnimation("Refs"), target, {}, animator, control, 0, 1, true, true);
    generator->GenerateAnimation(generator->FindAnimation("Other"), target, {}, animator, control, 0, 1, true, true);
    // "Refs" has two tracks, but the one aimed at "Nope" yields nothing, so each template adds one
    // variable.
    ASSERT_EQ(animator->m_Variables.size(), 2u);
    const IAnimatedVariable* other = animator->m_Variables[1].get();
    // A name that matches no template removes nothing.
    generator->DeleteAnimation(animator, "Nobody");
    EXPECT_EQ(animator->m_Variables.size(), 2u);
    generator->DeleteAnimation(animator, "Refs");
    ASSERT_EQ(animator->m_Variables.size(), 1u);
    EXPECT_EQ(animator->m_Variables[0].get(), other);
}

TEST_F(GeneratedAnimationTest, ChangeContentPlaysTheOldContentBackwards) {
    // With "Current" at Time 0.7 beyond TimeEnd 0.5.
    generator->Rebuild("(Row:(P:items):Times*1)");
    // The reference stays usable after the change, because the old animator that holds this
    // control is moved and not destroyed.
    AnimaControl& control = *FloatTrack(*Current().m_Variables.at(0)).m_AnimaControl;
    control.Time = 0.7f;
    control.TimeEnd = 0.5f;
    // Stands for what an earlier change left behind. It must be dropped and not nested inside the
    // new "OldContent".
    shared_ptr<Group> stale = Group::Create();
    stale->m_Name = "OldContent";
    Target().AddChild(stale);
    // Every child except the last, which is the stale group just added.
    const std::vector<shared_ptr<BaseSGElement>> previous(Target().m_Children.begin(), Target().m_Children.end() - 1);

    generator->GetFunctor("ChangeContent:(Row:(P:items):Times*1)")();
    ASSERT_EQ(Target().m_Children.size(), 3u);  // new "Current", "OldContent", the new part
    auto& old = static_cast<Group&>(*Target().m_Children[1]);
    EXPECT_EQ(old.m_Name, "OldContent");
    // The earlier children move over as the same objects and in the same order, the animator
    // included.
    EXPECT_EQ(std::vector<shared_ptr<BaseSGElement>>(old.m_Children.begin(), old.m_Children.end()), previous);
    // The time is first limited to TimeEnd, from 0.7 down to 0.5, and then runs backwards.
    EXPECT_EQ(control.Time, 0.5f);
    EXPECT_EQ(control.PlayRate, -1.0f);
    // Generate started the new content at 0.5.
    EXPECT_EQ(FloatTrack(*Current().m_Variables.at(0)).m_AnimaControl->Time, -0.5f);

    // Without "Current" the old content is dropped and the new starts at 0.
    generator->Rebuild("(Row:(P:items)*1)");
    // The rebuild above names no animation, so there is no "Current" to play back and nothing to
    // wait for. The result is the new animator and the new part, without an "OldContent".
    generator->ChangeContent("(Row:(P:items):Times*1)");
    ASSERT_EQ(Target().m_Children.size(), 2u);
    EXPECT_EQ(FloatTrack(*Current().m_Variables.at(0)).m_AnimaControl->Time, 0.0f);
}

// Looks up a generated part by its text, picks one of its children from two index texts, and reads
// a member of that child. An index text may be a plain number or a data source reference such as
// "w.DS:three".
TEST_F(GeneratedAnimationTest, TargetMemberByIndex) {
    generator->Rebuild("(Row:(P:items))");
    // No animation is generated here, so the part itself is the first child.
    Group& part = static_cast<Group&>(*Target().m_Children[0]);
    for (int i = 0; i < 3; ++i) {  // eight rows
        shared_ptr<Group> extra = Group::Create();
        part.AddChild(extra);
    }
    // The child that "w.DS:three" together with "1" must lead to; the distinct value proves that
    // the right one was read.
    part.m_Children[6]->m_Enabled = 0.25f;
    variant found = generator->GetTargetMemberByIndex("Row:(P:items)", "w.DS:three", "1", "Enabled");
    ASSERT_FALSE(found.IsEmpty());
    EXPECT_FLOAT_EQ(variant_cast<float>(found), 0.25f);

    TrackDataSource element(generator.get(), 0, 1.0f, 1, nullptr);
    // The same query as a single name. The parentheses keep the colons inside the part and the
    // index from being taken as separators.
    EXPECT_TRUE(element.GetValue("MemberByIndex:(Row:(P:items)):(w.DS:three):1:Enabled", found));

    LogCapture log;
    // With "2" the position falls past the eight children. The result is empty, and the error
    // lists the four arguments followed by the child count.
    EXPECT_TRUE(generator->GetTargetMemberByIndex("Row:(P:items)", "w.DS:three", "2", "Enabled").IsEmpty());
    EXPECT_EQ(Warnings(log, LogError),
              (std::vector<std::string>{"Incorrect member: Row:(P:items), w.DS:three, 2, Enabled, 8"}));
    // A part that does not exist also gives an empty value.
    EXPECT_TRUE(generator->GetTargetMemberByIndex("Nothing", "w.DS:n", "0", "Enabled").IsEmpty());
}

// Track building straight from a context.
class TrackBuildingTest : public GeneratedAnimationTest {
protected:
    // Prepares what BuildGeneratedTrack needs. The walker goes through the element's Serialize,
    // looks for the named member and records its findings in the context, so it must run after the
    // track is set and before the build. The data source is held weakly: a caller that passes one
    // must keep it alive.
    TrackGeneratorContext Context(ISerializable& element, const char* member, std::vector<generator::KeyTpl> keys,
                                  DataSource* data = nullptr) {
        TrackGeneratorContext context;
        context.Track = shared_ptr<generator::TrackTpl>(new generator::TrackTpl());
        context.Track->m_Member = member;
        context.Track->m_Keys = std::move(keys);
        context.Control = AnimaControl::Create();
        context.Calculator = services.calculator;
        if (data) context.Data = weak_ptr<DataSource>(data);
        context.Count = 1;
        TrackGenerator walker(context.Track->m_Member, &context);
        element.Serialize(walker);
        return context;
    }
};

// With dynamic keys the whole key list is repeated Count times. Two templates and a count of 3
// give 6 keys, and DynamicKeyIndex runs from 0 to 2. "Current" is the member's present value, 0.5,
// so the first key of each round is 0.5, 1.5 and 2.5, at times 0, 1 and 2. The keys keep this
// order and are not sorted by time.
TEST_F(TrackBuildingTest, FloatKeysDynamicCurrentAndWiden) {
    shared_ptr<Group> element = Group::Create();
    element->m_Enabled = 0.5f;
    TrackGeneratorContext context = Context(*element, "Enabled", {{"?DynamicKeyIndex", "?Current + DynamicKeyIndex"}, {"3", "1"}});
    // Can still be set after the walk, because the keys are only produced by the build below.
    context.Track->m_DynamicKeys = 1;
    context.Count = 3;
    BuildGeneratedTrack(context);
    ASSERT_TRUE(context.Variable);
    const auto& keys = FloatTrack(*context.Variable).m_Keys->m_Keys;
    ASSERT_EQ(keys.size(), 6u);
    const float times[] = {0, 3, 1, 3, 2, 3};
    const float values[] = {0.5f, 1, 1.5f, 1, 2.5f, 1};
    for (int i = 0; i < 6; ++i) {
        EXPECT_FLOAT_EQ(keys[i].Time, times[i]) << i;
        EXPECT_FLOAT_EQ(keys[i].Value, values[i]) << i;
    }
    EXPECT_EQ(context.Control->TimeEnd, 0.0f);  // no widen flag

    TrackGeneratorContext wide = Context(*element, "Enabled", {{"-1", "0"}, {"3", "1"}});
    // Starts with an end of 1, so that keys at -1 and 3 have to move both limits outwards.
    wide.Control->TimeEnd = 1.0f;
    wide.Widen = true;
    BuildGeneratedTrack(wide);
    EXPECT_EQ(wide.Control->TimeBegin, -1.0f);
    EXPECT_EQ(wide.Control->TimeEnd, 3.0f);

    // A path naming nothing makes no variable.
    TrackGeneratorContext nothing = Context(*element, "Nope", {{"0", "1"}});
    // The walk found no member called "Nope", so the build must cope with a context that has
    // nothing to animate.
    BuildGeneratedTrack(nothing);
    EXPECT_FALSE(nothing.Variable);
}

// Six hex digits carry no alpha, so "ffffff" becomes 0xFFFFFFFF. With eight digits the first pair
// is the alpha, and "80102030" is kept as 0x80102030.
TEST_F(TrackBuildingTest, ColourKeysAreOpaqueUnlessAlphaIsGiven) {
    shared_ptr<BufferCleaner> cleaner(new BufferCleaner());
    TrackGeneratorContext context = Context(*cleaner, "Color", {{"0", "ffffff"}, {"1", "80102030"}});
    BuildGeneratedTrack(context);
    ASSERT_TRUE(context.Variable);
    const auto& keys = dynamic_cast<AnimaTrack<Color>&>(*context.Variable->m_Tracks.at(0)).m_Keys->m_Keys;
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].Value.value, 0xFFFFFFFFu);
    EXPECT_EQ(keys[1].Value.value, 0x80102030u);
}

// A matrix track has separate channels for position, rotation and scale, and the type of a key's
// result selects one. The plain numbers 2 and 3 fit none of them, so all three stay empty,
// although the variable and its track are still made.
TEST_F(TrackBuildingTest, MatrixKeysGoToTheChannelOfTheirResultType) {
    shared_ptr<Transform> transform(new Transform());
    TrackGeneratorContext context = Context(*transform, "Local", {{"0", "?2"}, {"1", "?3"}});
    BuildGeneratedTrack(context);
    ASSERT_TRUE(context.Variable);
    EXPECT_EQ(context.Variable->GetClassName(), "AnimatedMatrix4");
    auto& track = dynamic_cast<AnimaTrack<TMatrix4<float>>&>(*context.Variable->m_Tracks.at(0));
    EXPECT_TRUE(track.m_Positions->m_Keys.empty());  // numbers make no key
    EXPECT_TRUE(track.m_Rotations->m_Keys.empty());
    EXPECT_TRUE(track.m_Scales->m_Keys.empty());
}

// One key is not enough for a value while the control spans 0 to 1; once the end equals the
// beginning, it is.
TEST_F(TrackBuildingTest, VolumeBoxTrackWithOneKeyHasAValueOnlyOnADegenerateRange) {
    shared_ptr<Frame> frame(new Frame());
    TrackGeneratorContext context = Context(*frame, "Box", {{"0", "10 20"}});
    context.Control->TimeEnd = 1.0f;
    BuildGeneratedTrack(context);
    ASSERT_TRUE(context.Variable);
    IAnimaTrack& track = *context.Variable->m_Tracks.at(0);
    EXPECT_EQ(track.GetClassName(), "TrackVolumeBox");
    EXPECT_FALSE(track.HasValue());
    // The track is not rebuilt: it reads the range from the shared control, so the change takes
    // effect at once.
    context.Control->TimeEnd = 0.0f;
    EXPECT_TRUE(track.HasValue());
}

TEST_F(TrackBuildingTest, UnboundVariableWarns) {
    shared_ptr<Group> element = Group::Create();
    TrackGeneratorContext context = Context(*element, "Enabled", {{"0", "1"}});
    BuildGeneratedTrack(context);
    ASSERT_TRUE(context.Variable);
    shared_ptr<IAnimatedVariable> copy = context.Variable->Clone();  // unbound, no target
    LogCapture log;
    // Without a target, processing has to report false and log a warning instead of touching an
    // element.
    EXPECT_FALSE(copy->Process(0.1f, 1));
    const std::vector<std::string> warnings = Warnings(log);
    // Stops the test before the first entry is read from an empty list.
    ASSERT_FALSE(warnings.empty());
    // Compares a fragment only, so the rest of the message is free to change.
    EXPECT_NE(warnings[0].find("Animated variable is not initialized"), std::string::npos) << warnings[0];
}

}  // namespace
}  // namespace mirel::tm
