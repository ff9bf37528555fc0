/*
 * Checks how the description of a smart animator becomes a working Animator. A factory turns
 * element names into generators, either point-to-point ones that hold plain texts or wrappers
 * around ordinary animated variables. BuildSmartAnimator has the loader convert the texts, places
 * the keys in tracks that share one control, and hands target ids to the loader as deferred
 * references, which must be resolved before an update can reach the elements. The last test sends
 * commands through a scene tree to animators picked by name.
 */
#include "Engine/App/ObjectFactory.h"
#include "SceneGraph/AnimatedVariable.h"
#include "SceneGraph/Animator.h"
#include "SceneGraph/Group.h"
#include "SceneGraph/KeyFrameTracks.h"
#include "SceneGraph/SmartAnimator.h"
#include "SceneGraph/Volume.h"
#include "Serialization/TextForms.h"
#include "Serialization/XmlReader.h"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace mirel::tm {
namespace {

// The loader's side, with the framework's own parsers; references are
// resolved by the test against a table of ids.
class TestLoader final : public ISmartAnimatorLoader {
public:
    // Unlike the color and vector conversions below, this one assigns for an empty text too.
    void ConvertText(const TDesC8& text, float& value) override { value = ParseFloat(text); }
    void ConvertText(const TDesC8& text, Color& value) override {
        // An empty text leaves the caller's starting value in place. The color test relies on
        // this: its empty end text keeps the key at 0xFF000000.
        if (!text.IsEmpty()) TextToValue(text, value);
    }
    void ConvertText(const TDesC8& text, TVec3<float>& value) override {
        if (!text.IsEmpty()) ParseFloat3(text, value);
    }
    // There is no check for an empty text here, so it is parsed like any other and its missing
    // numbers become 0. The rotation key from "" is therefore (0, 0, 0, 0) and not an identity
    // rotation.
    void ConvertText(const TDesC8& text, TQuat<float>& value) override { ParseFloat4(text, value); }
    void ConvertText(const TDesC8& text, VolumeBox& value) override { VolumeBox::Parse(text, value); }
    void AddDeferredReference(const TDesC8& id, void* target,
                              ISerializator::Reference::AssignFunction assign) override {
        // The id is copied into a string of its own, because the descriptor refers to the caller's
        // characters and Resolve runs later. The target stays a raw pointer, so the object that
        // holds it must still be alive at that time.
        deferred.push_back({std::string(id.Ptr(), size_t(id.Length())), target, assign});
    }

    // Replays the stored references against a table of ids. An id that is not in the table is
    // assigned as null. The list is not emptied, so a second call would assign the same targets
    // again.
    void Resolve(const std::map<std::string, shared_ptr<BaseSGElement>>& ids) {
        for (const Deferred& d : deferred) {
            auto found = ids.find(d.id);
            d.assign(d.target, found == ids.end() ? nullptr : found->second.get());
        }
    }

    struct Deferred {
        std::string id;
        void* target;
        ISerializator::Reference::AssignFunction assign;
    };
    std::vector<Deferred> deferred;
};

shared_ptr<SmartTrackGenerator> P2P(const char* className, const char* target, const char* from, const char* to,
                                    const char* name = "") {
    // Takes the route by class name, as an element in a scene text would, and then fills the text
    // members by hand. m_Member stays as the factory left it, so the tests see the default member
    // of each kind. A name that does not give a P2PAnimator fails the expectation and returns
    // null.
    EngineObjectsFactory engine;
    // The factory is given a pointer to the inner one and calls it later, so `engine` has to
    // outlive it.
    SmartAnimatorObjectsFactory factory(&engine);
    shared_ptr<Referenced> object;
    factory.Create(object, className, TypeOf<SmartTrackGenerator>());
    auto* p2p = dynamic_cast<P2PAnimator*>(object.get());
    EXPECT_NE(p2p, nullptr) << className;
    if (!p2p) return nullptr;
    p2p->m_Target = target;
    p2p->m_From = from;
    p2p->m_To = to;
    p2p->m_Name = name;
    // Building a second shared_ptr from the raw pointer is sound because the reference count lives
    // in the object itself: `object` and the result share that count.
    return shared_ptr<SmartTrackGenerator>(p2p);
}

template <class T>
T* As(const shared_ptr<IAnimatedVariable>& variable) {
    // Gives null when the variable animates another value type, so callers check the result before
    // using it.
    return dynamic_cast<T*>(variable.get());
}

TEST(SmartAnimatorTest, FactoryMakesThePointToPointKindsAndWrapsVariables) {
    EngineObjectsFactory engine;
    SmartAnimatorObjectsFactory factory(&engine);
    struct Row {
        const char* name;
        int32_t kind;
        int32_t cubic;
    };
    // The class name splits into a value kind from 0 to 5 and a flag for the cubic form:
    // "CubicTransformScale" gives kind 4 and cubic 1, "LerpTransformScale" gives kind 4 and cubic
    // 0.
    for (const Row& row : {Row{"LerpEnabled", 0, 0}, Row{"CubicEnabled", 0, 1}, Row{"LerpColor", 1, 0},
                           Row{"CubicColor", 1, 1}, Row{"LerpTransformPos", 2, 0}, Row{"CubicTransformPos", 2, 1},
                           Row{"LerpTransformRotate", 3, 0}, Row{"CubicTransformRotate", 3, 1},
                           Row{"LerpTransformScale", 4, 0}, Row{"CubicTransformScale", 4, 1},
                           Row{"LerpVolumeBox", 5, 0}, Row{"CubicVolumeBox", 5, 1}}) {
        shared_ptr<Referenced> object;
        factory.Create(object, row.name, TypeOf<SmartTrackGenerator>());
        auto* p2p = dynamic_cast<P2PAnimator*>(object.get());
        ASSERT_NE(p2p, nullptr) << row.name;
        EXPECT_EQ(p2p->m_Kind, row.kind) << row.name;
        EXPECT_EQ(p2p->m_Cubic, row.cubic) << row.name;
        // The names share one class, so an object reports "P2PAnimator" and not the name it was
        // made from.
        EXPECT_EQ(p2p->GetClassName(), "P2PAnimator");
    }

    // A variable class of the inner factory, wrapped.
    shared_ptr<Referenced> object;
    // The requested type is a generator, but the inner factory makes a variable; the wrapper
    // bridges the two by holding the variable in m_Variable.
    factory.Create(object, "AnimatedReal", TypeOf<SmartTrackGenerator>());
    auto* wrapped = dynamic_cast<StdTrackGenerator*>(object.get());
    ASSERT_NE(wrapped, nullptr);
    EXPECT_NE(dynamic_cast<TAnimatedVariable<float>*>(wrapped->m_Variable.get()), nullptr);
    EXPECT_EQ(wrapped->GetClassName(), "StdTrackGenerator");

    struct Pass {
        const char* name;
        const TypeDesc* base;
        bool made;
    };
    // `object` still holds the wrapper from above when the loop starts, so a refused name has to
    // reset it to null, not merely leave it alone.
    for (const Pass& pass : {
             Pass{"lerpEnabled", TypeOf<SmartTrackGenerator>(), false},  // names compare exactly
             Pass{"NoSuchClass", TypeOf<SmartTrackGenerator>(), false},
             Pass{"TrackReal", TypeOf<SmartTrackGenerator>(), false},  // a track is no variable
             Pass{"LerpColor", TypeOf<IAnimatedVariable>(), false},    // other bases go straight through
             Pass{"AnimatedReal", TypeOf<IAnimatedVariable>(), true},
             Pass{"TrackReal", TypeOf<IAnimaTrack>(), true},
         }) {
        factory.Create(object, pass.name, pass.base);
        EXPECT_EQ(object != nullptr, pass.made) << pass.name;
        // Asked for as a variable or a track, the object comes back bare, without a generator
        // around it.
        EXPECT_EQ(dynamic_cast<SmartTrackGenerator*>(object.get()), nullptr) << pass.name;
    }

    // Without an inner factory only the twelve names are made.
    SmartAnimatorObjectsFactory alone(nullptr);
    alone.Create(object, "AnimatedReal", TypeOf<SmartTrackGenerator>());
    EXPECT_EQ(object, nullptr);
    alone.Create(object, "LerpColor", TypeOf<SmartTrackGenerator>());
    EXPECT_NE(object, nullptr);
}

TEST(SmartAnimatorTest, CubicEnabledEasesTheTargetOverTheElementsRange) {
    SmartAnimatorDescription description;
    description.Name = "show";
    description.TimeEnd = 0.5f;
    // From and To are texts at this point; they become numbers during the build.
    description.Generators.push_back(P2P("CubicEnabled", "box", "0", "1", "fade"));
    TestLoader loader;
    shared_ptr<Animator> animator = BuildSmartAnimator(description, loader);

    EXPECT_EQ(animator->m_Name, "show");
    ASSERT_EQ(animator->m_Variables.size(), 1u);
    auto* variable = As<TAnimatedVariable<float>>(animator->m_Variables[0]);
    ASSERT_NE(variable, nullptr);
    // No member was given, so this is the default of the Enabled kind.
    EXPECT_EQ(variable->m_Member, "Enabled");
    EXPECT_EQ(variable->m_Name, "fade");
    ASSERT_EQ(variable->m_Tracks.size(), 1u);
    auto* track = dynamic_cast<AnimaTrack<float>*>(variable->m_Tracks[0].get());
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->m_Name, "fade");
    ASSERT_EQ(track->m_Keys->m_Keys.size(), 2u);
    EXPECT_EQ(track->m_Keys->m_Keys[0].Time, 0.0f);
    EXPECT_EQ(track->m_Keys->m_Keys[0].Value, 0.0f);
    EXPECT_EQ(track->m_Keys->m_Keys[1].Time, 0.5f);
    EXPECT_EQ(track->m_Keys->m_Keys[1].Value, 1.0f);
    // A cubic track has one pair of tangents for the interval between its two keys. Both are zero,
    // which makes the motion start and end at rest.
    ASSERT_EQ(track->m_Keys->m_Drvs.size(), 1u);
    EXPECT_EQ(track->m_Keys->m_Drvs[0].Begin, 0.0f);
    EXPECT_EQ(track->m_Keys->m_Drvs[0].End, 0.0f);

    // The control carries the element's time members; Weight stays 1.
    const AnimaControl& control = *track->m_AnimaControl;
    EXPECT_EQ(control.TimeBegin, 0.0f);
    EXPECT_EQ(control.TimeEnd, 0.5f);
    EXPECT_EQ(control.PlayRate, 1.0f);
    EXPECT_EQ(control.ClampTime, 0);
    EXPECT_EQ(control.Time, 0.0f);
    EXPECT_EQ(control.Weight, 1.0f);

    // The target comes through the loader's deferred list; a quarter second in, half way.
    shared_ptr<Group> box = Group::Create();
    // Starts at 0, so the 0.5 checked at the end can only come from the animation.
    box->m_Enabled = 0.0f;
    ASSERT_EQ(loader.deferred.size(), 1u);
    EXPECT_EQ(loader.deferred[0].id, "box");
    // The target has to be assigned before the update, as the variable has no element to write to
    // until then.
    loader.Resolve({{"box", box}});
    animator->Start(nullptr);
    // At 0.25 in a range of 0.5 the fraction is 0.5, and a cubic from 0 to 1 with zero tangents
    // gives 3 x 0.25 - 2 x 0.125 = 0.5.
    PredrawParams frame{0.25f, 1};
    animator->Update(frame);
    EXPECT_FLOAT_EQ(box->m_Enabled, 0.5f);
}

TEST(SmartAnimatorTest, TransformChildrenOfOneTargetShareOneMatrixTrack) {
    SmartAnimatorDescription description;
    // The description's clamper goes to the tracks, where it is checked below for the matrix
    // track.
    description.Clamper.Begin = Clamper::kLooped;
    description.Clamper.End = Clamper::kOsc;
    description.Generators.push_back(P2P("LerpTransformPos", "a", "1 2 3", "4 5 6"));
    description.Generators.push_back(P2P("LerpTransformRotate", "a", "", "0 0 1 0"));
    description.Generators.push_back(P2P("CubicTransformScale", "b", "0 0 0 2 2 2", "1 1 1 3 3 3"));
    TestLoader loader;
    shared_ptr<Animator> animator = BuildSmartAnimator(description, loader);

    // Three generators give two variables: position and rotation for "a" are merged, while the
    // scale for "b" stands alone.
    ASSERT_EQ(animator->m_Variables.size(), 2u);
    ASSERT_EQ(loader.deferred.size(), 2u);  // one per variable
    EXPECT_EQ(loader.deferred[0].id, "a");
    EXPECT_EQ(loader.deferred[1].id, "b");

    auto* first = As<TAnimatedVariable<TMatrix4<float>>>(animator->m_Variables[0]);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->m_Member, "Local");
    ASSERT_EQ(first->m_Tracks.size(), 1u);
    auto* track = dynamic_cast<AnimaTrack<TMatrix4<float>>*>(first->m_Tracks[0].get());
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->m_Clamper.Begin, Clamper::kLooped);
    EXPECT_EQ(track->m_Clamper.End, Clamper::kOsc);
    // The matrix track keeps positions, rotations and scales in separate key sets. A set without a
    // generator stays null, so it must be tested before use.
    ASSERT_TRUE(track->m_Positions && track->m_Rotations);
    EXPECT_EQ(track->m_Scales, nullptr);
    ASSERT_EQ(track->m_Positions->m_Keys.size(), 2u);
    // The parentheses keep the commas inside the braces from being taken as separate macro
    // arguments.
    EXPECT_EQ(track->m_Positions->m_Keys[0].Value, (TVec3<float>{1, 2, 3}));
    EXPECT_EQ(track->m_Positions->m_Keys[1].Value, (TVec3<float>{4, 5, 6}));
    // Linear keys carry no tangents, in contrast to the cubic scale further down.
    EXPECT_TRUE(track->m_Positions->m_Drvs.empty());
    ASSERT_EQ(track->m_Rotations->m_Keys.size(), 2u);
    EXPECT_EQ(track->m_Rotations->m_Keys[0].Value, (TQuat<float>{0, 0, 0, 0}));  // missing numbers read as 0
    EXPECT_EQ(track->m_Rotations->m_Keys[1].Value, (TQuat<float>{0, 0, 1, 0}));

    // Scale texts: the second vector first; the tangents hold the starting scale.
    auto* second = As<TAnimatedVariable<TMatrix4<float>>>(animator->m_Variables[1]);
    ASSERT_NE(second, nullptr);
    auto* scaled = dynamic_cast<AnimaTrack<TMatrix4<float>>*>(second->m_Tracks[0].get());
    ASSERT_TRUE(scaled && scaled->m_Scales);
    EXPECT_EQ(scaled->m_Positions, nullptr);
    ASSERT_EQ(scaled->m_Scales->m_Keys.size(), 2u);
    // From "0 0 0 2 2 2" the first three numbers land in `second` and the last three in `scale`.
    EXPECT_EQ(scaled->m_Scales->m_Keys[0].Value.second, (TVec3<float>{0, 0, 0}));
    EXPECT_EQ(scaled->m_Scales->m_Keys[0].Value.scale, (TVec3<float>{2, 2, 2}));
    EXPECT_EQ(scaled->m_Scales->m_Keys[1].Value.second, (TVec3<float>{1, 1, 1}));
    EXPECT_EQ(scaled->m_Scales->m_Keys[1].Value.scale, (TVec3<float>{3, 3, 3}));
    ASSERT_EQ(scaled->m_Scales->m_Drvs.size(), 1u);
    EXPECT_EQ(scaled->m_Scales->m_Drvs[0].Begin, TScale<float>());
    EXPECT_EQ(scaled->m_Scales->m_Drvs[0].End, TScale<float>());
    // The pointers are compared, not the contents: a change of time or rate on this control moves
    // both targets together.
    EXPECT_EQ(scaled->m_AnimaControl, track->m_AnimaControl);  // one control for the animator
    // The element's defaults: the range 0 to 1, free time.
    EXPECT_EQ(track->m_AnimaControl->TimeBegin, 0.0f);
    EXPECT_EQ(track->m_AnimaControl->TimeEnd, 1.0f);
    EXPECT_EQ(track->m_AnimaControl->ClampTime, 0);
}

TEST(SmartAnimatorTest, ValueKindsTakeTheirMemberAndTheLoadersConversion) {
    SmartAnimatorDescription description;
    // The range does not start at 0, so the key times show that they are taken from TimeBegin and
    // TimeEnd, here 1 and 3, and not from the length 2.
    description.TimeBegin = 1.0f;
    description.TimeEnd = 3.0f;
    description.Generators.push_back(P2P("LerpColor", "", "ff0000", ""));
    shared_ptr<SmartTrackGenerator> box = P2P("CubicVolumeBox", "", "10 20", "50% 40");
    // A member set on the generator is the one the built variable must carry.
    static_cast<P2PAnimator&>(*box).m_Member = "Volume:Box";
    description.Generators.push_back(box);
    TestLoader loader;
    shared_ptr<Animator> animator = BuildSmartAnimator(description, loader);

    // An empty target id leaves no deferred reference at all, rather than one with an empty id.
    EXPECT_TRUE(loader.deferred.empty());  // no targets given
    ASSERT_EQ(animator->m_Variables.size(), 2u);
    auto* color = As<TAnimatedVariable<Color>>(animator->m_Variables[0]);
    ASSERT_NE(color, nullptr);
    EXPECT_EQ(color->m_Member, "Material:color");
    auto* colorTrack = dynamic_cast<AnimaTrack<Color>*>(color->m_Tracks[0].get());
    ASSERT_NE(colorTrack, nullptr);
    ASSERT_EQ(colorTrack->m_Keys->m_Keys.size(), 2u);
    EXPECT_EQ(colorTrack->m_Keys->m_Keys[0].Time, 1.0f);
    // Six hex digits carry no alpha, and the result has it at FF.
    EXPECT_EQ(colorTrack->m_Keys->m_Keys[0].Value, Color(0xFFFF0000u));
    EXPECT_EQ(colorTrack->m_Keys->m_Keys[1].Time, 3.0f);
    EXPECT_EQ(colorTrack->m_Keys->m_Keys[1].Value, Color(0xFF000000u));  // the starting value

    auto* volume = As<TAnimatedVariable<VolumeBox>>(animator->m_Variables[1]);
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(volume->m_Member, "Volume:Box");
    auto* boxTrack = dynamic_cast<AnimaTrack<VolumeBox>*>(volume->m_Tracks[0].get());
    ASSERT_NE(boxTrack, nullptr);
    // The expected boxes come from the same parser the loader uses, so the check covers the way
    // from text to key and not the text format itself.
    VolumeBox from;
    VolumeBox::Parse("10 20", from);
    VolumeBox to;
    VolumeBox::Parse("50% 40", to);
    EXPECT_EQ(boxTrack->m_Keys->m_Keys[0].Value, from);
    EXPECT_EQ(boxTrack->m_Keys->m_Keys[1].Value, to);
    ASSERT_EQ(boxTrack->m_Keys->m_Drvs.size(), 1u);
    EXPECT_EQ(boxTrack->m_Keys->m_Drvs[0].Begin, VolumeBox());
}

TEST(SmartAnimatorTest, OrdinaryVariablesAreUsedUnchangedOnTheAnimatorsControl) {
    EngineObjectsFactory engine;
    SmartAnimatorObjectsFactory factory(&engine);
    shared_ptr<Referenced> object;
    factory.Create(object, "AnimatedReal", TypeOf<SmartTrackGenerator>());
    // Shares the count inside the object, so the generator stays alive even if `object` is given
    // another value.
    shared_ptr<SmartTrackGenerator> generator(dynamic_cast<SmartTrackGenerator*>(object.get()));
    ASSERT_NE(generator, nullptr);
    // A second reference to the variable, kept so that the test can compare it with the one in the
    // finished animator.
    shared_ptr<IAnimatedVariable> variable = static_cast<StdTrackGenerator&>(*generator).m_Variable;
    shared_ptr<AnimaControl> own = AnimaControl::Create();
    // One track comes without a control and one with its own. The build may fill only the first:
    // replacing the second would cut it off from the control it was made with.
    variable->AddTrack(shared_ptr<IAnimaTrack>(new AnimaTrack<float>()));
    variable->AddTrack(shared_ptr<IAnimaTrack>(new AnimaTrack<float>(own)));

    SmartAnimatorDescription description;
    description.Enabled = 0.5f;
    description.ModifiedFlags = 3;
    description.ModifiedSubScene = "scene";
    description.AnimaControl = AnimaControl::Create();
    // 7 differs from the description's 0.25, so the check after the build shows that the given
    // control was not overwritten.
    description.AnimaControl->TimeEnd = 7.0f;
    description.TimeEnd = 0.25f;  // not used: the element has its own control
    description.Generators.push_back(generator);
    // A wrapper with a null variable must be passed over, which leaves one variable from two
    // generators.
    description.Generators.push_back(shared_ptr<SmartTrackGenerator>(new StdTrackGenerator()));  // makes nothing
    TestLoader loader;
    shared_ptr<Animator> animator = BuildSmartAnimator(description, loader);

    ASSERT_EQ(animator->m_Variables.size(), 1u);
    EXPECT_EQ(animator->m_Variables[0], variable);  // shared, not copied
    // The control from the description itself is attached, not a copy, so later changes to it
    // reach the track.
    EXPECT_EQ(variable->m_Tracks[0]->m_AnimaControl, description.AnimaControl);
    EXPECT_EQ(variable->m_Tracks[1]->m_AnimaControl, own);
    EXPECT_EQ(description.AnimaControl->TimeEnd, 7.0f);
    EXPECT_EQ(animator->m_Enabled, 0.5f);
    EXPECT_EQ(animator->m_ModifiedFlags, 3);

    shared_ptr<Group> scene = Group::Create();
    // This single entry is the modified sub-scene, which goes through the same deferred list as
    // the targets. The wrapped variable adds none.
    ASSERT_EQ(loader.deferred.size(), 1u);
    loader.Resolve({{"scene", scene}});
    EXPECT_EQ(animator->m_ModifiedSubScene.get(), scene.get());
}

// The record's keys through the framework's reader; the children are made by the factory.
TEST(SmartAnimatorTest, DescriptionReadsItsKeysAndChildren) {
    // The attributes Begin and End belong to the clamper and are separate from TimeBegin and
    // TimeEnd. Of the three children the unknown one is dropped without ending the read, so two
    // generators remain.
    const std::string xml = R"(<SmartAnimator Name="in" Enabled="0.5" TimeBegin="0.5" TimeEnd="2" PlayRate="-1"
        Time="1" ClampTime="1" ModifiedSubScene="scene" ModifiedFlags="4" Begin="looped" End="osc">
      <LerpColor Name="tint" Target="box" Member="Material:tint" From="ff" To="ff00"/>
      <AnimatedReal Member="Speed"><TrackReal Name="own"/></AnimatedReal>
      <NoSuchClass/>
    </SmartAnimator>)";
    EngineObjectsFactory engine;
    SmartAnimatorObjectsFactory factory(&engine);
    XmlReaderBase reader(TDesC8(xml.data(), int32_t(xml.size())), factory);
    // The cursor stands on the SmartAnimator element, so Serialize reads that element's attributes
    // and children.
    private_xml_reader::Cursor<private_xml_reader::DefaultConvertStrategy> cursor(
        reader, reader.FindFirstElement("SmartAnimator"));
    SmartAnimatorDescription description;
    description.Serialize(cursor);

    EXPECT_EQ(description.Name, "in");
    EXPECT_EQ(description.Enabled, 0.5f);
    EXPECT_EQ(description.TimeBegin, 0.5f);
    EXPECT_EQ(description.TimeEnd, 2.0f);
    EXPECT_EQ(description.PlayRate, -1.0f);
    EXPECT_EQ(description.Time, 1.0f);
    EXPECT_EQ(description.ClampTime, 1);
    EXPECT_EQ(description.ModifiedSubScene, "scene");
    EXPECT_EQ(description.ModifiedFlags, 4);
    EXPECT_EQ(description.Clamper.Begin, Clamper::kLooped);
    EXPECT_EQ(description.Clamper.End, Clamper::kOsc);
    // Without a control in the text the member stays null, and a build then fills a new control
    // from the time members read above.
    EXPECT_EQ(description.AnimaControl, nullptr);
    ASSERT_EQ(description.Generators.size(), 2u);
    auto* tint = dynamic_cast<P2PAnimator*>(description.Generators[0].get());
    ASSERT_NE(tint, nullptr);
    // The color kind came from the element name "LerpColor", as the text has no attribute for it.
    EXPECT_EQ(tint->m_Kind, P2PAnimator::kColor);
    EXPECT_EQ(tint->m_Name, "tint");
    EXPECT_EQ(tint->m_Target, "box");
    EXPECT_EQ(tint->m_Member, "Material:tint");
    // The reader stores the values as plain text; the conversion waits for the build, where the
    // kind decides which one applies.
    EXPECT_EQ(tint->m_From, "ff");
    EXPECT_EQ(tint->m_To, "ff00");
    auto* speed = dynamic_cast<StdTrackGenerator*>(description.Generators[1].get());
    ASSERT_NE(speed, nullptr);
    ASSERT_NE(speed->m_Variable, nullptr);
    EXPECT_EQ(speed->m_Variable->m_Member, "Speed");
    ASSERT_EQ(speed->m_Variable->m_Tracks.size(), 1u);
    // The nested track is requested with the track type, which the factory passes straight to its
    // inner factory, so it arrives as a plain track.
    EXPECT_EQ(speed->m_Variable->m_Tracks[0]->m_Name, "own");
}

// The cases of the commands beside those of the engine's records test.
TEST(SmartAnimatorTest, CommandsActOnTheFirstTrackControlOfExactlyNamedAnimators) {
    SmartAnimatorDescription description;
    description.Name = "intro";
    // Begin, end and current time all differ, so the time found after a command tells which of
    // them it used.
    description.TimeBegin = 2.0f;
    description.TimeEnd = 3.0f;
    description.Time = 2.5f;
    description.Generators.push_back(P2P("LerpEnabled", "", "0", "1"));
    TestLoader loader;
    shared_ptr<Animator> intro = BuildSmartAnimator(description, loader);
    // The reference stays valid because the animator owns the track and the track its control.
    AnimaControl& control = *intro->m_Variables[0]->m_Tracks[0]->m_AnimaControl;

    // Same name in another case; one whose first track has no control; two
    // tracks on different controls.
    description.Name = "Intro";
    // The same description is built a second time, and each build makes its own control. That is
    // why the commands can change `control` and leave this one at 2.5.
    shared_ptr<Animator> otherCase = BuildSmartAnimator(description, loader);
    shared_ptr<Animator> bare = Animator::Create();
    bare->m_Name = "intro";
    bare->m_Variables.push_back(shared_ptr<IAnimatedVariable>(new TAnimatedVariable<float>()));
    bare->m_Variables[0]->AddTrack(shared_ptr<IAnimaTrack>(new AnimaTrack<float>()));
    // The control of a second track must not stand in for the missing one of the first, so `later`
    // has to keep its rate of 1.
    shared_ptr<AnimaControl> later = AnimaControl::Create();
    bare->m_Variables[0]->AddTrack(shared_ptr<IAnimaTrack>(new AnimaTrack<float>(later)));
    shared_ptr<Animator> pair = Animator::Create();
    pair->m_Name = "intro";
    pair->m_Variables.push_back(shared_ptr<IAnimatedVariable>(new TAnimatedVariable<float>()));
    shared_ptr<AnimaControl> firstControl = AnimaControl::Create();
    shared_ptr<AnimaControl> secondControl = AnimaControl::Create();
    // A time other than 0 is needed here, as a command that wrongly reached this control would
    // otherwise leave no trace when it sets the time to 0.
    secondControl->Time = 0.75f;
    pair->m_Variables[0]->AddTrack(shared_ptr<IAnimaTrack>(new AnimaTrack<float>(firstControl)));
    pair->m_Variables[0]->AddTrack(shared_ptr<IAnimaTrack>(new AnimaTrack<float>(secondControl)));

    shared_ptr<Group> root = Group::Create();
    // The animators are siblings under one root, so a single Accept on the root offers the
    // processor to them all.
    for (const shared_ptr<Animator>& a : {intro, otherCase, bare, pair}) root->AddChild(a);
    AnimaControl& otherControl = *otherCase->m_Variables[0]->m_Tracks[0]->m_AnimaControl;

    struct Case {
        int32_t command;
        float time;
        float rate;
    };
    // The cases run in order on the same controls without a reset. The time 0 expected for
    // kPlayBack is what kToBegin left, and the rate 0 for kToEnd follows a rate of -1, so moving a
    // case changes what the others prove.
    for (const Case& c : {Case{AnimatorProcessor::kToBegin, 0.0f, 0.0f},  // 0, not TimeBegin
                          Case{AnimatorProcessor::kPlayBack, 0.0f, -1.0f},
                          Case{AnimatorProcessor::kToEnd, 3.0f, 0.0f}}) {
        AnimatorProcessor processor(c.command, "intro");
        root->Accept(processor);
        EXPECT_EQ(control.Time, c.time) << c.command;
        EXPECT_EQ(control.PlayRate, c.rate) << c.command;
        // Two matching animators react to the same command, so the processor does not stop at the
        // first one with the name.
        EXPECT_EQ(firstControl->PlayRate, c.rate) << c.command;
    }
    EXPECT_EQ(firstControl->Time, 0.0f);  // TimeEnd of a default control
    // The name "Intro" differs from "intro" by case alone, and its control keeps the time and rate
    // from the build.
    EXPECT_EQ(otherControl.Time, 2.5f);
    EXPECT_EQ(otherControl.PlayRate, 1.0f);
    EXPECT_EQ(later->PlayRate, 1.0f);
    EXPECT_EQ(secondControl->Time, 0.75f);
    EXPECT_EQ(secondControl->PlayRate, 1.0f);
}

}  // namespace
}  // namespace mirel::tm
