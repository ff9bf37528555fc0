// Construction, copies and the file order of the group and animator records.

#include "SceneGraph/AnimatedVariable.h"
#include "SceneGraph/Animator.h"
#include "SceneGraph/Camera.h"
#include "SceneGraph/Group.h"
#include "TestSupport/SceneXml.h"

#include <gtest/gtest.h>
#include <string>

namespace mirel::tm {
namespace {

// The factory hands back the only holder, so the count starts at 1 and not at 0. Enabled is a
// float, which lets a file hold partial values such as 0.5.
TEST(AnimatorRecordsTest, NewAndEmptyGroups) {
    shared_ptr<Group> group = Group::Create();
    EXPECT_EQ(group->GetRefCount(), 1);
    EXPECT_EQ(group->m_Enabled, 1.0f);
    EXPECT_TRUE(group->m_Name.IsEmpty());
    EXPECT_TRUE(group->m_Children.empty());

    // A group element without children reads as an empty list.
    SceneRegistryFactory factory;
    SceneRoot scene;
    ReadXml(R"(<Scene><Group Name="g" Enabled="0.5"/></Scene>)", "Scene", scene, factory);
    auto read = dynamic_pointer_cast<Group>(scene.root);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->m_Name, "g");
    EXPECT_EQ(read->m_Enabled, 0.5f);
    EXPECT_TRUE(read->m_Children.empty());
}

// Copy is shallow: the new object has its own list, but the entries in it are the same pointers.
// Clone is the operation that duplicates children and tracks.
TEST(AnimatorRecordsTest, CopiesShareTheirEntriesAndStartWithoutWeakReferences) {
    shared_ptr<Camera> camera(new Camera());
    shared_ptr<Group> group = Group::Create();
    group->m_Name = "g";
    group->m_Enabled = 0.25f;
    group->AddChild(camera);
    // Taken before Copy, so the source already has a weak record when its members are copied. If
    // the copy took that record over, a weak pointer made from the copy would lock to the source.
    weak_ptr<BaseSGElement> toSource(group);
    auto copy = dynamic_pointer_cast<Group>(group->Copy());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->m_Name, "g");
    EXPECT_EQ(copy->m_Enabled, 0.25f);
    EXPECT_EQ(copy->m_Children[0], camera);
    EXPECT_EQ(toSource.lock(), group);
    EXPECT_EQ(weak_ptr<BaseSGElement>(copy).lock(), copy);  // a holder of its own

    shared_ptr<Animator> animator = Animator::Create();
    animator->AddVariable<float>(camera, "Left");
    animator->m_ModifiedSubScene = weak_ptr<BaseSGElement>(camera);
    animator->m_ModifiedFlags = 1;
    animator->m_WhenNonActive = MakeStaticFunctor([] {});
    auto animatorCopy = dynamic_pointer_cast<Animator>(animator->Copy());
    ASSERT_NE(animatorCopy, nullptr);
    // Comparing the vectors compares the pointers in them, so equality here means shared variables
    // and not merely similar ones.
    EXPECT_EQ(animatorCopy->m_Variables, animator->m_Variables);
    EXPECT_EQ(animatorCopy->m_ModifiedSubScene.lock(), camera);
    EXPECT_EQ(animatorCopy->m_ModifiedFlags, 1);
    EXPECT_EQ(animatorCopy->m_WhenNonActive, animator->m_WhenNonActive);
}

TEST(AnimatorRecordsTest, AnimatorMembersAreWrittenInTheirOrder) {
    shared_ptr<Group> root = Group::Create();
    shared_ptr<Camera> camera(new Camera());
    camera->m_Name = "cam";
    shared_ptr<Animator> animator = Animator::Create();
    animator->m_Name = "a";
    // Zero differs from the default of 1, so Enabled appears in the text. The group and the camera
    // keep the default and get no Enabled attribute.
    animator->m_Enabled = 0.0f;
    animator->AddVariable<float>(camera, "Left")->m_Name = "left";
    // Being referred to is what gives the camera DeclRef="1" in the text. ModifiedSubScene and the
    // variable's Target both write that same number.
    animator->m_ModifiedSubScene = weak_ptr<BaseSGElement>(camera);
    animator->m_ModifiedFlags = 1;
    // The camera goes in first, so its DeclRef stands in the text ahead of the references to it,
    // and the indices 0 and 1 used after reading are the camera and the animator.
    root->AddChild(camera);
    root->AddChild(animator);
    SceneRoot scene;
    scene.root = root;
    const std::string xml = WriteXml(scene, "Scene");
    // The element part, the variables, then the three attributes (a functor
    // has no text of its own: "WhenNonActive" is bound by the scene loader).
    EXPECT_EQ(xml,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<Scene>\n"
              "    <Group ArraySize=\"2\">\n"
              "        <Camera Name=\"cam\" Type=\"UseMatrix\" "
              "Proj=\"1 0.0 0.0 0.0 0.0 1 0.0 0.0 0.0 0.0 1 0.0 0.0 0.0 0.0 1\" DeclRef=\"1\"/>\n"
              "        <Animator Name=\"a\" Enabled=\"0.0\" ArraySize=\"1\" ModifiedSubScene=\"1\" "
              "ModifiedFlags=\"1\">\n"
              "            <AnimatedReal Name=\"left\" Target=\"1\" Member=\"Left\" DeleteIfNoTracks=\"0\"/>\n"
              "        </Animator>\n"
              "    </Group>\n"
              "</Scene>\n");

    SceneRegistryFactory factory;
    SceneRoot back;
    ReadXml(xml, "Scene", back, factory);
    auto group = dynamic_pointer_cast<Group>(back.root);
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->m_Children.size(), 2u);
    auto readAnimator = dynamic_pointer_cast<Animator>(group->m_Children[1]);
    ASSERT_NE(readAnimator, nullptr);
    EXPECT_EQ(readAnimator->m_Name, "a");
    // The number 1 has to resolve to the camera that was read, so the pointer is compared with the
    // new group's child and not with the source camera.
    EXPECT_EQ(readAnimator->m_ModifiedSubScene.lock(), group->m_Children[0]);
    EXPECT_EQ(readAnimator->m_ModifiedFlags, 1);
    ASSERT_EQ(readAnimator->m_Variables.size(), 1u);
    EXPECT_EQ(readAnimator->m_Variables[0]->m_Target.lock(), group->m_Children[0]);
    // Writing the scene again catches members that the checks above do not name, such as the
    // camera's matrix or DeleteIfNoTracks.
    EXPECT_EQ(WriteXml(back, "Scene"), xml);
}

}  // namespace
}  // namespace mirel::tm
