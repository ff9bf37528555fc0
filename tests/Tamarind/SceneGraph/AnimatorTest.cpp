/*
 * Runs animators from binding to the written value: a variable finds a float by member path or
 * takes a raw pointer, and Update lets its tracks write there. RampTrack gives linear values that
 * are easy to predict, so time 0.5 on a ramp to 10 yields 5. Time lives in the controls, which
 * several tracks may share, so each new frame gets a new FrameId. Later tests take the same
 * variables through cloning, path lookup, list replacement and a trip through scene text.
 * Variables that were cloned or read back are bound by Start, which therefore comes before their
 * first Update.
 */
#include "SceneGraph/AnimatedVariable.h"
#include "SceneGraph/Animator.h"
#include "SceneGraph/Camera.h"
#include "SceneGraph/CloneController.h"
#include "SceneGraph/Group.h"
#include "SceneGraph/KeyFrameTracks.h"
#include "Serialization/MemberFinder.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/SceneXml.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel::tm {
namespace {

// A float track from 0 to `to` over one second on `control`, counting its OnCloned calls.
class RampTrack final : public AnimaTrack<float> {
public:
    // Two keys define the ramp: value 0 at time 0 and `to` at time 1. A null control is accepted
    // and leaves the track without a time of its own to rewind.
    RampTrack(shared_ptr<AnimaControl> control, float to) : AnimaTrack<float>(std::move(control)) {
        m_Keys = KeyFrames<float>::Create();
        m_Keys->m_Keys = {{0.0f, 0.0f}, {1.0f, to}};
    }
    // The copy constructor carries over the control pointer, so a fresh clone still refers to the
    // source's control until the clone job replaces it.
    shared_ptr<IAnimaTrack> Clone() override { return shared_ptr<IAnimaTrack>(new RampTrack(*this)); }
    // Keeps only the address of the source track, which the clone test compares with the original
    // to see that each clone was told about the right one.
    void OnCloned(CloneController&, const IAnimaTrack& source) override { clonedFrom = &source; }
    const IAnimaTrack* clonedFrom = nullptr;
};

shared_ptr<IAnimaTrack> Ramp(shared_ptr<AnimaControl> control, float to = 10.0f) {
    return shared_ptr<IAnimaTrack>(new RampTrack(std::move(control), to));
}

TEST(AnimatorTest, UpdateProcessesEveryVariableAndReportsAnyChange) {
    shared_ptr<Camera> camera(new Camera());
    shared_ptr<Animator> animator = Animator::Create();
    shared_ptr<TAnimatedVariable<float>> left = animator->AddVariable<float>(camera, "Left");
    shared_ptr<TAnimatedVariable<float>> right = animator->AddVariable<float>(camera, "Right");
    EXPECT_EQ(left->m_Value, &camera->m_Left);  // bound at once
    EXPECT_EQ(right->m_Value, &camera->m_Right);
    ASSERT_EQ(animator->m_Variables.size(), 2u);
    shared_ptr<AnimaControl> still = AnimaControl::Create();
    // A rate of 0 freezes this control at time 0, so the left variable keeps writing 0 while the
    // right one moves.
    still->PlayRate = 0.0f;
    left->AddTrack(Ramp(still));  // stays at 0: no change after the first frame
    right->AddTrack(Ramp(AnimaControl::Create()));

    // Half a second per frame: the right ramp reaches 5 in frame 1 and 10 in frame 2.
    PredrawParams frame{0.5f, 1};
    EXPECT_TRUE(animator->Update(frame));
    EXPECT_EQ(camera->m_Left, 0.0f);
    EXPECT_EQ(camera->m_Right, 5.0f);
    frame.FrameId = 2;
    // Left reports no change here and right does. The result must combine both, and an early exit
    // after the first variable would leave m_Right at 5.
    EXPECT_TRUE(animator->Update(frame));  // the second variable still changes
    EXPECT_EQ(camera->m_Right, 10.0f);
    frame.FrameId = 3;
    // With no time passing, the right variable computes 10 again, so neither variable changes and
    // Update returns false even though the frame number is new.
    frame.TimeStep = 0.0f;
    EXPECT_FALSE(animator->Update(frame));

    // The pointer form writes where it is told, without a path.
    float fade = 1.0f;
    // The camera is still passed as the target, but the address comes from the caller, so `fade`
    // has to outlive the updates made through this variable.
    shared_ptr<TAnimatedVariable<float>> direct = animator->AddVariable(camera, &fade);
    EXPECT_EQ(direct->m_Value, &fade);
    EXPECT_TRUE(direct->m_Member.IsEmpty());
    direct->AddTrack(Ramp(AnimaControl::Create()));
    // TimeStep is still 0, so the new control stays at time 0 and the ramp writes its first key,
    // turning 1 into 0.
    frame.FrameId = 4;
    animator->Update(frame);
    EXPECT_EQ(fade, 0.0f);
}

TEST(AnimatorTest, ResetRewindsEveryControlAndProcessesAtZero) {
    shared_ptr<Camera> camera(new Camera());
    shared_ptr<Animator> animator = Animator::Create();
    shared_ptr<AnimaControl> control = AnimaControl::Create();
    // Starts in the middle of the ramp, so both effects of Reset show: the control goes back to 0,
    // and m_Far is overwritten with the ramp's value at 0, which differs from its default of 10.
    control->Time = 0.5f;
    animator->AddVariable<float>(camera, "Far")->AddTrack(Ramp(control));
    animator->Reset();
    EXPECT_EQ(control->Time, 0.0f);
    EXPECT_EQ(camera->m_Far, 0.0f);

    // Without controls every variable is still processed: an unbound one warns.
    LogCapture log;
    shared_ptr<Animator> bare = Animator::Create();
    // The track has no control and the path names no member, so there is nothing to rewind and
    // nowhere to write. Together with the variable below, which has no tracks at all, this gives
    // the two expected warnings.
    bare->AddVariable<float>(camera, "NoSuchMember")->AddTrack(Ramp(nullptr));
    bare->AddVariable<TBox3D<float>>(camera, "Missing");
    bare->Reset();
    EXPECT_EQ(log.Count("W: Animated variable is not initialized"), 2u);
}

TEST(AnimatorTest, StartBindsUnboundVariablesAndStartsTheirTracks) {
    shared_ptr<Camera> camera(new Camera());
    shared_ptr<Animator> animator = Animator::Create();
    // Built by hand and pushed into the list directly, which skips the binding done by
    // AddVariable. Variables read from a file arrive in the same state: target and path set,
    // m_Value not yet.
    shared_ptr<TAnimatedVariable<float>> variable(new TAnimatedVariable<float>());
    variable->m_Target = weak_ptr<BaseSGElement>(camera);
    variable->m_Member = "Top";
    animator->m_Variables.push_back(variable);
    animator->Start(nullptr);
    EXPECT_EQ(variable->m_Value, &camera->m_Top);
}

// Two tracks on different variables use `shared`, and one uses `kept`. The clone must have the
// same pattern: one new control behind both ramps, and the original control where EnableClone is
// 0.
TEST(AnimatorTest, CloneSharesControlsByEnableCloneAndRemapsTargets) {
    shared_ptr<Group> root = Group::Create();
    shared_ptr<Camera> camera(new Camera());
    shared_ptr<Animator> animator = Animator::Create();
    root->AddChild(camera);
    root->AddChild(animator);
    animator->m_ModifiedSubScene = weak_ptr<BaseSGElement>(camera);
    shared_ptr<AnimaControl> shared = AnimaControl::Create();
    shared_ptr<AnimaControl> kept = AnimaControl::Create();
    // Opts this control out of cloning, so source and clone go on using one clock for the tracks
    // attached to it.
    kept->EnableClone = 0;
    auto left = animator->AddVariable<float>(camera, "Left");
    left->AddTrack(Ramp(shared));
    left->AddTrack(Ramp(kept));
    animator->AddVariable<float>(camera, "Right")->AddTrack(Ramp(shared));

    CloneController controller;
    auto group = dynamic_pointer_cast<Group>(controller.CloneScene(root));
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->m_Children.size(), 2u);
    auto cameraClone = group->m_Children[0];
    auto animatorClone = dynamic_pointer_cast<Animator>(group->m_Children[1]);
    ASSERT_NE(animatorClone, nullptr);
    ASSERT_EQ(animatorClone->m_Variables.size(), 2u);
    const auto& first = animatorClone->m_Variables[0]->m_Tracks;
    const auto& second = animatorClone->m_Variables[1]->m_Tracks;
    ASSERT_EQ(first.size(), 2u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NE(first[0], left->m_Tracks[0]);
    EXPECT_NE(first[0]->m_AnimaControl, shared);
    EXPECT_EQ(first[0]->m_AnimaControl, second[0]->m_AnimaControl);  // one new control for both
    EXPECT_EQ(first[1]->m_AnimaControl, kept);
    // The cast relies on Clone having produced a RampTrack, which holds because every track here
    // comes from Ramp.
    EXPECT_EQ(static_cast<RampTrack&>(*first[0]).clonedFrom, left->m_Tracks[0].get());
    // The target and m_ModifiedSubScene are weak references to a sibling, and both must end up at
    // the cloned camera. Left unmapped, the clone would animate the source scene.
    EXPECT_EQ(animatorClone->m_Variables[0]->m_Target.get(), cameraClone.get());
    EXPECT_EQ(animatorClone->m_ModifiedSubScene.get(), cameraClone.get());

    // The clone binds to the cloned camera and drives it alone.
    animatorClone->Start(nullptr);
    PredrawParams frame{0.5f, 1};
    animatorClone->Update(frame);
    EXPECT_EQ(static_cast<Camera&>(*cameraClone).m_Right, 5.0f);
    // The source camera still has its default of 1, which shows that neither the binding nor the
    // new control reaches back into the source.
    EXPECT_EQ(camera->m_Right, 1.0f);
}

// A named list of real variables.
class VariableList final : public ISerializable {
public:
    TDesC8 GetClassName() const override { return TDesC8(); }
    const TypeDesc* GetType() const override { return nullptr; }
    void Serialize(ISerializator& s) override {
        ISerializator::StdObjectsContainer<std::vector<shared_ptr<IAnimatedVariable>>> items(list);
        s.ProcessArray(MakeDescriptor("L", MemberFlags::ItemClassFromTag), items);
    }
    std::vector<shared_ptr<IAnimatedVariable>> list;
};

TEST(AnimatorTest, MemberPathsOnTheRealClasses) {
    shared_ptr<Camera> camera(new Camera());
    shared_ptr<Animator> animator = Animator::Create();
    // The animator answers this path itself, by way of a control used by its tracks. With no
    // tracks there is no control to lead to, so the result is null.
    EXPECT_EQ(FindMember<float>(*animator, "AnimaControl:Time"), nullptr);
    shared_ptr<AnimaControl> first = AnimaControl::Create();
    shared_ptr<AnimaControl> second = AnimaControl::Create();
    animator->AddVariable<float>(camera, "Left")->AddTrack(Ramp(first));
    EXPECT_EQ(FindMember<float>(*animator, "AnimaControl:Time"), &first->Time);
    auto right = animator->AddVariable<float>(camera, "Right");
    // Read step by step: ",1" takes item 1 of the object's own unnamed list, here the second
    // variable, ",0" takes that variable's first track, and the rest names the control and its
    // member.
    EXPECT_EQ(FindMember<float>(*animator, ",1:,0:AnimaControl:Time"), nullptr);  // no track yet
    right->AddTrack(Ramp(second));
    EXPECT_EQ(FindMember<float>(*animator, ",1:,0:AnimaControl:Time"), &second->Time);
    EXPECT_EQ(FindMember<float>(*animator, ",1"), nullptr);  // a list step cannot end a path

    // A track has a sub-object "AnimaControl" but is no animator.
    EXPECT_EQ(FindMember<float>(*right->m_Tracks[0], "AnimaControl:Time"), nullptr);
    EXPECT_EQ(FindMember<float>(*right->m_Tracks[0], "AnimaControl:PlayRate"), nullptr);

    VariableList variables;
    // Names with bars match by their last part: "L.fade" finds "|in|fade" at index 1, ahead of the
    // plain "fade" at index 2, and "L.in" finds "|fade|in" at index 0.
    for (const char* name : {"|fade|in", "|in|fade", "fade", "other"}) {
        shared_ptr<IAnimatedVariable> variable(new TAnimatedVariable<float>());
        variable->m_Name = name;
        variables.list.push_back(variable);
    }
    // An index that is missing, negative or not a number falls back to item 0, while one past the
    // end, such as 4 in a list of four, finds nothing. An unknown name also finds nothing.
    const struct {
        const char* path;
        int index;  // -1: nothing
    } rows[] = {
        {"L.fade:DeleteIfNoTracks", 1},   {"L,2:DeleteIfNoTracks", 2},  {"L,x:DeleteIfNoTracks", 0},
        {"L,-1:DeleteIfNoTracks", 0},     {"L,4:DeleteIfNoTracks", -1}, {"L.in:DeleteIfNoTracks", 0},
        {"L.none:DeleteIfNoTracks", -1},  {"L.other:DeleteIfNoTracks", 3},
        {"L,3:DeleteIfNoTracks", 3},      {"L:DeleteIfNoTracks", 0},
    };
    for (const auto& row : rows) {
        int32_t* found = FindMember<int32_t>(variables, row.path);
        // Each variable has its own m_DeleteIfNoTracks, so the address alone tells which item was
        // reached.
        int32_t* expected = row.index < 0 ? nullptr : &variables.list[size_t(row.index)]->m_DeleteIfNoTracks;
        EXPECT_EQ(found, expected) << row.path;
    }
}

// A plain record with no base class and no reference count. Its address is valid only as long as
// the vector holding it keeps its storage.
struct Stop {
    float Offset = 0.0f;
    void Serialize(ISerializator& s) { s.Process(MakeMember("Offset", Offset)); }
};
TM_TYPE_NAME("struct tm::Stop", Stop)

// An element with a list of plain records, which live in the list's storage.
class Strip final : public BaseSGElement {
public:
    TDesC8 GetClassName() const override { return "Strip"; }
    const TypeDesc* GetType() const override { return nullptr; }
    void Serialize(ISerializator& s) override {
        BaseSGElement::Serialize(s);
        // StdContainer presents the items as values, where VariableList uses StdObjectsContainer
        // for items held by pointer. That difference decides whether a kept path may pass through
        // the list.
        ISerializator::StdContainer<std::vector<Stop>> stops(m_Stops);
        s.ProcessArray(MakeDescriptor("Stops", 0, "Stop"), stops);
    }
    std::vector<Stop> m_Stops{Stop(), Stop()};
};

// A reload may replace a list while an animator drives a member inside it
// (under the address sanitizer a write into a freed item would be reported).
TEST(AnimatorTest, ListItemsOnAVariablesPathOutliveTheirListOrAreRefused) {
    // A list of objects: the element found on the way is kept with the variable.
    shared_ptr<Group> group = Group::Create();
    group->AddChild(shared_ptr<BaseSGElement>(new Camera()));
    shared_ptr<Animator> animator = Animator::Create();
    shared_ptr<TAnimatedVariable<float>> left = animator->AddVariable<float>(group, ",0:Left");
    ASSERT_TRUE(left->m_Value);
    left->AddTrack(Ramp(AnimaControl::Create()));
    // A weak reference observes the old camera without keeping it alive, so any life it has after
    // the replacement comes from the variable.
    const weak_ptr<BaseSGElement> old(group->m_Children[0]);
    group->m_Children = {shared_ptr<BaseSGElement>(new Camera())};  // the reload
    EXPECT_FALSE(old.expired());
    PredrawParams frame{0.5f, 1};
    EXPECT_TRUE(animator->Update(frame));
    EXPECT_EQ(static_cast<Camera*>(old.get())->m_Left, 5.0f);
    // The local pointer has to go as well as the list entry, since either of them would keep the
    // variable, and with it the old camera, alive.
    left = nullptr;
    animator->m_Variables.clear();  // the variable goes, and the element with it
    EXPECT_TRUE(old.expired());

    // A list of values: the path is refused, so nothing points into the list.
    shared_ptr<Strip> strip(new Strip());
    shared_ptr<Animator> values = Animator::Create();
    LogCapture log;
    shared_ptr<TAnimatedVariable<float>> offset = values->AddVariable<float>(strip, "Stops,1:Offset");
    EXPECT_FALSE(offset->m_Value);
    EXPECT_EQ(log.Count("E: MemberFinder: a kept member path cannot enter the list of values Stops,1"), 1u);
    offset->AddTrack(Ramp(AnimaControl::Create()));
    // Assigning a shorter list removes item 1, the one the path named. The refused variable has no
    // address, so the update changes nothing and returns false.
    strip->m_Stops = {Stop()};
    frame.FrameId = 2;
    EXPECT_FALSE(values->Update(frame));
    EXPECT_EQ(strip->m_Stops[0].Offset, 0.0f);
    // A lookup whose address is not kept still steps into it.
    EXPECT_EQ(FindMember<float>(*strip, "Stops,0:Offset"), &strip->m_Stops[0].Offset);
}

TEST(AnimatorTest, AVariableFileReadsBackAndAnimatesItsTarget) {
    shared_ptr<Group> root = Group::Create();
    shared_ptr<Camera> camera(new Camera());
    camera->m_Name = "cam";
    shared_ptr<Animator> animator = Animator::Create();
    root->AddChild(camera);
    root->AddChild(animator);
    shared_ptr<AnimaControl> control = AnimaControl::Create();
    auto variable = animator->AddVariable<float>(camera, "Far");
    variable->m_Name = "far";
    variable->AddTrack(Ramp(control, 20.0f));
    // Both tracks use one control, which must be written once and read back as one object. Were it
    // read as two, the values below would still agree, so the shared identity is checked
    // separately.
    variable->AddTrack(Ramp(control, 40.0f));
    SceneRoot scene;
    scene.root = root;
    const std::string xml = WriteXml(scene, "Scene");
    ASSERT_NE(xml.find("<AnimatedReal"), std::string::npos) << xml;
    EXPECT_NE(xml.find("Member=\"Far\""), std::string::npos) << xml;

    SceneRegistryFactory factory;
    SceneRoot back;
    ReadXml(xml, "Scene", back, factory);
    auto group = dynamic_pointer_cast<Group>(back.root);
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->m_Children.size(), 2u);
    auto readCamera = dynamic_pointer_cast<Camera>(group->m_Children[0]);
    auto readAnimator = dynamic_pointer_cast<Animator>(group->m_Children[1]);
    ASSERT_NE(readCamera, nullptr);
    ASSERT_NE(readAnimator, nullptr);
    ASSERT_EQ(readAnimator->m_Variables.size(), 1u);
    auto readVariable = dynamic_pointer_cast<TAnimatedVariable<float>>(readAnimator->m_Variables[0]);
    ASSERT_NE(readVariable, nullptr);
    EXPECT_EQ(readVariable->m_Name, "far");
    ASSERT_EQ(readVariable->m_Tracks.size(), 2u);
    EXPECT_EQ(readVariable->m_Tracks[0]->m_AnimaControl, readVariable->m_Tracks[1]->m_AnimaControl);

    // Reading fills in the target and the path only. Without this call m_Value would still be
    // empty and the update would have nowhere to write.
    readAnimator->Start(nullptr);
    PredrawParams frame{0.5f, 1};
    EXPECT_TRUE(readAnimator->Update(frame));
    // The shared control advances once per frame, so both ramps are read at 0.5: 20 gives 10, 40
    // gives 20. Advancing it once per track would put the second at time 1 and the mean at 25.
    EXPECT_EQ(readCamera->m_Far, 15.0f);  // the mean of 10 and 20
    EXPECT_EQ(camera->m_Far, 10.0f);      // the source scene keeps its default
}

}  // namespace
}  // namespace mirel::tm
