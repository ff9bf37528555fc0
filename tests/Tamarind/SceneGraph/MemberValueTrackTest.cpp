// The member-value track bound to real elements through animated variables.
#include "SceneGraph/AnimatedVariable.h"
#include "SceneGraph/Animator.h"
#include "SceneGraph/BufferCleaner.h"
#include "SceneGraph/Group.h"
#include "SceneGraph/MemberValueTrack.h"
#include "SceneGraph/Transform.h"
#include "TestSupport/ClonedScene.h"

#include <gtest/gtest.h>

namespace mirel::tm {
namespace {

// The track holds its target weakly, so the caller has to keep the element alive for as long as a
// value is expected. A null target is allowed.
shared_ptr<MemberValueTrack> Following(const shared_ptr<BaseSGElement>& target, const char* member) {
    shared_ptr<MemberValueTrack> track(new MemberValueTrack());
    track->m_Target = weak_ptr<BaseSGElement>(target);
    track->m_Member = member;
    return track;
}

TEST(MemberValueTrackTest, CopiesTheMemberAsItIsNowWithWeightOne) {
    shared_ptr<Group> source = Group::Create();
    source->m_Enabled = 0.25f;
    shared_ptr<Group> target = Group::Create();
    shared_ptr<Animator> animator = Animator::Create();
    shared_ptr<MemberValueTrack> track = Following(source, "Enabled");
    // Blending at half weight would leave the target somewhere between its old value and 0.25, so
    // the exact results below show that this weight is ignored.
    track->m_AnimaControl->Weight = 0.5f;  // not used: the weight is always 1
    animator->AddVariable<float>(target, "Enabled")->AddTrack(track);

    PredrawParams frame{0.04f, 1};
    EXPECT_TRUE(animator->Update(frame));
    EXPECT_EQ(target->m_Enabled, 0.25f);
    source->m_Enabled = 0.75f;  // the path is walked at every call
    frame.FrameId = 2;
    EXPECT_TRUE(animator->Update(frame));
    EXPECT_EQ(target->m_Enabled, 0.75f);
    float value = 0.0f;
    EXPECT_EQ(track->GetValue(value), 1.0f);
}

TEST(MemberValueTrackTest, EachFacetReadsItsOwnType) {
    shared_ptr<Transform> transform(new Transform());
    transform->m_Name = "moved";
    transform->m_Local = TMatrix4<float>::Identity();
    // One element differs from the identity, so a matrix that was merely reset would not pass the
    // comparison.
    transform->m_Local.m[12] = 40.0f;
    shared_ptr<BufferCleaner> cleaner(new BufferCleaner());
    cleaner->m_Color = Color(0xFF112233u);

    TMatrix4<float> matrix;
    EXPECT_EQ(Following(transform, "Local")->GetValue(matrix), 1.0f);
    EXPECT_EQ(matrix, transform->m_Local);
    CStringA name;
    EXPECT_EQ(Following(transform, "Name")->GetValue(name), 1.0f);
    EXPECT_EQ(name, transform->m_Name);
    Color color;
    EXPECT_EQ(Following(cleaner, "Color")->GetValue(color), 1.0f);
    EXPECT_EQ(color, Color(0xFF112233u));

    shared_ptr<MemberValueTrack> track = Following(transform, "Name");
    // Which facets exist depends on the value type asked for and not on the bound member: the
    // track offers a CString provider although Name is a CStringA.
    EXPECT_EQ(track->QueryProvider(TypeOf<int32_t>()), nullptr);
    EXPECT_EQ(track->QueryProvider(TypeOf<VolumeBox>()), nullptr);
    EXPECT_NE(track->QueryProvider(TypeOf<CString>()), nullptr);
}

TEST(MemberValueTrackTest, AMissingTargetOrAMemberOfAnotherTypeGivesNothing) {
    shared_ptr<Group> source = Group::Create();
    source->m_Name = "text";
    float value = 9.0f;
    // The 9 is a marker. A failed read returns weight 0 and must leave the caller's variable
    // untouched, which is checked after both calls.
    EXPECT_EQ(Following(source, "Name")->GetValue(value), 0.0f);      // not a float
    EXPECT_EQ(Following(source, "Missing")->GetValue(value), 0.0f);   // no such member
    EXPECT_EQ(value, 9.0f);

    shared_ptr<MemberValueTrack> track = Following(source, "Enabled");
    EXPECT_EQ(track->GetValue(value), 1.0f);
    EXPECT_EQ(value, 1.0f);
    // This drops the last strong reference, so the group is gone while the track lives on with an
    // expired target.
    source = nullptr;
    value = 9.0f;
    EXPECT_EQ(track->GetValue(value), 0.0f);
    EXPECT_EQ(value, 9.0f);
    EXPECT_EQ(Following(nullptr, "Enabled")->GetValue(value), 0.0f);
}

TEST(MemberValueTrackTest, AClonedAnimatorFollowsTheCloneOfItsTarget) {
    shared_ptr<Group> root = Group::Create();
    shared_ptr<Group> source = Group::Create();
    // This group stays alive through the whole test, so the null target at the end comes from
    // cloning and not from expiry.
    shared_ptr<Group> outside = Group::Create();
    shared_ptr<Animator> animator = Animator::Create();
    animator->AddVariable<float>(root, "Enabled")->AddTrack(Following(source, "Enabled"));
    animator->AddVariable<float>(root, "Enabled")->AddTrack(Following(outside, "Enabled"));
    // The order matters for the lookups below: the animator becomes child 0 and its target child
    // 1. The target therefore comes after the animator that refers to it.
    root->AddChild(animator);
    root->AddChild(source);

    ClonedScene cloned(root);
    auto* track = cloned.Track<MemberValueTrack>(0, 0);
    ASSERT_NE(track, nullptr);
    // The clone's track has to point at the cloned group; still pointing at the original would tie
    // the two scenes together.
    EXPECT_EQ(track->m_Target.lock(), cloned.Child(1));
    EXPECT_EQ(track->m_Member, CStringA("Enabled"));
    // A target outside the cloned scene is not followed by the clone.
    auto* other = cloned.Track<MemberValueTrack>(0, 1);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->m_Target.lock(), nullptr);
}

}  // namespace
}  // namespace mirel::tm
