/*
 * Checks how a frame turns its scroll position into an offset, and what becomes of its content,
 * scripts and internal reference when it is duplicated. Copy is shallow: the new frame points at
 * the same content. CloneController builds a separate tree instead, where the content is
 * duplicated and references into it lead to the duplicates. Content held by two frames must still
 * be one object after cloning.
 */
#include "SceneGraph/CloneController.h"
#include "SceneGraph/Frame.h"
#include "SceneGraph/Group.h"
#include "SceneGraph/Layout.h"

#include <gtest/gtest.h>
#include <limits>

namespace mirel::tm {
namespace {

// The minimum corner is at the origin, so the extents equal the arguments.
TBox3D<float> Sized(float width, float height) { return TBox3D<float>({0, 0, 0}, {width, height, 0}); }

// On an axis the direction allows, the offset is position * (content extent - frame extent), never
// below 0. In the first row x is 0.5 * (300 - 100) = 100 and y is 0.25 * (400 - 100) = 75. A
// direction outside the known values, such as 7, scrolls on neither axis. In the truncation row
// the extents become 100 and 200, which gives 100 and not 100.5. In the last row the NaN width
// counts as 0, so x is 10 - 0.
TEST(FrameTest, ScrollOffset) {
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    const struct {
        int32_t direction;
        TBox3D<float> frame;
        TBox3D<float> content;
        TVec2<float> position;
        TVec2<float> offset;
    } rows[] = {
        {Frame::kBoth, Sized(100, 100), Sized(300, 400), {0.5f, 0.25f}, {100, 75}},
        {Frame::kHorizontal, Sized(100, 100), Sized(300, 400), {0.5f, 0.25f}, {100, 0}},
        {Frame::kVertical, Sized(100, 100), Sized(300, 400), {0.5f, 0.25f}, {0, 75}},
        {Frame::kFixed, Sized(100, 100), Sized(300, 400), {0.5f, 0.25f}, {0, 0}},
        {7, Sized(100, 100), Sized(300, 400), {0.5f, 0.25f}, {0, 0}},
        {Frame::kBoth, Sized(100, 100), Sized(50, 400), {1.0f, 1.0f}, {0, 300}},  // narrower content: x 0
        {Frame::kBoth, Sized(100, 100), Sized(100, 100), {1.0f, 1.0f}, {0, 0}},
        // Extents truncate to whole units before the difference.
        {Frame::kBoth, TBox3D<float>({0.5f, 0, 0}, {100.9f, 10, 0}), Sized(200.9f, 10), {1.0f, 0.0f}, {100, 0}},
        // Boxes outside the int range and NaN do not overflow.
        {Frame::kBoth, Sized(kNaN, 1e30f), Sized(10, -1e30f), {1.0f, 1.0f}, {10, 0}},
    };
    for (const auto& row : rows) {
        Frame frame;
        frame.m_ScrollDirection = row.direction;
        frame.LocalBox = row.frame;
        frame.m_ScrollPosition = row.position;
        // Asked before the content exists: the offset is zero although the direction, box and
        // position are already set.
        EXPECT_EQ(frame.GetScrollOffset(), TVec2<float>()) << "without content";
        frame.m_Content.reset(new Layout());
        frame.m_Content->LocalBox = row.content;
        const TVec2<float> offset = frame.GetScrollOffset();
        EXPECT_EQ(offset, row.offset) << row.direction << ": " << offset.x << ", " << offset.y;
    }
}

TEST(FrameTest, CopySharesTheContentAndKeepsTheRunTimeMembers) {
    shared_ptr<Frame> frame(new Frame());
    frame->m_Content.reset(new Layout());
    frame->m_Focusable = 0;
    frame->m_DrawnFrame = 41;
    frame->m_ScrollPosition = TVec2<float>(0.5f, 1.0f);
    // Exists while the copy is made, so the last check shows that a weak reference to the source
    // does not carry over to the copy.
    weak_ptr<BaseSGElement> self(frame);
    shared_ptr<BaseSGElement> copy = frame->Copy();
    // Copy returns the base type; the cast proves that a whole Frame was made.
    auto* copied = dynamic_cast<Frame*>(copy.get());
    ASSERT_NE(copied, nullptr);
    // Compares pointers: both frames hold the same layout, so a change to it through one shows in
    // the other.
    EXPECT_EQ(copied->m_Content, frame->m_Content);
    EXPECT_EQ(copied->m_Focusable, 0);
    EXPECT_EQ(copied->m_DrawnFrame, 41);
    EXPECT_EQ(copied->m_ScrollPosition, TVec2<float>(0.5f, 1.0f));
    EXPECT_EQ(copied->GetWeakSelfHolder().Peek(), nullptr);  // no weak references to the copy
}

TEST(FrameTest, CloneCopiesTheContentRemapsInternalAndClonesScripts) {
    shared_ptr<Group> root = Group::Create();
    shared_ptr<Frame> frame(new Frame());
    shared_ptr<Layout> content(new Layout());
    shared_ptr<Group> inside = Group::Create();
    inside->m_Name = "inside";
    content->AddChild(inside);
    frame->m_Content = content;
    // The target can be reached only through the frame's content, not through the children of the
    // root, so remapping has to cover the content's subtree as well.
    frame->m_Internal = inside;
    shared_ptr<scripts::Script> script(new scripts::Script());
    script->m_Name = "OnClick";
    // The null slot checks that cloning skips it without dropping it, which would shift the
    // indexes of later scripts.
    frame->m_Scripts = {script, nullptr};
    root->AddChild(frame);
    // Needed for the reference count of 1 checked below; this local pointer would add one.
    content = nullptr;  // the frame alone holds its content

    CloneController controller;
    auto clone = dynamic_pointer_cast<Group>(controller.CloneScene(root));
    ASSERT_NE(clone, nullptr);
    auto frameClone = dynamic_pointer_cast<Frame>(clone->m_Children[0]);
    ASSERT_NE(frameClone, nullptr);

    // The content is a new layout, recorded nowhere, and the source keeps its own.
    ASSERT_NE(frameClone->m_Content, nullptr);
    EXPECT_NE(frameClone->m_Content, frame->m_Content);
    ASSERT_NE(frame->m_Content, nullptr);
    // Still 1 after cloning: neither the clone nor the controller, which is still alive here,
    // keeps a reference to the source layout.
    EXPECT_EQ(frame->m_Content->GetRefCount(), 1);
    // The map is looked up by the source object's address.
    EXPECT_EQ(controller.m_Clones.count(frame->m_Content.get()), 0u);
    // Internal points at the clone of its target inside the cloned content.
    ASSERT_EQ(frameClone->m_Content->m_Children.size(), 1u);
    // Both sides belong to the cloned tree. Had the reference not been remapped, it would still
    // point at `inside` in the source.
    EXPECT_EQ(frameClone->m_Internal.get(), frameClone->m_Content->m_Children[0].get());
    EXPECT_EQ(frame->m_Internal.get(), inside.get());
    // Scripts are new objects of the same names; an empty slot stays empty.
    ASSERT_EQ(frameClone->m_Scripts.size(), 2u);
    ASSERT_NE(frameClone->m_Scripts[0], nullptr);
    EXPECT_NE(frameClone->m_Scripts[0], script);
    EXPECT_EQ(frameClone->m_Scripts[0]->m_Name, "OnClick");
    EXPECT_EQ(frameClone->m_Scripts[1], nullptr);
}

// Two frames hold the layout here, where the previous test had a single holder. Cloning the
// content once per frame would split what the source shares.
TEST(FrameTest, ContentSharedWithAnotherPlaceGetsOneClone) {
    shared_ptr<Layout> content(new Layout());
    shared_ptr<Frame> first(new Frame());
    shared_ptr<Frame> second(new Frame());
    first->m_Content = content;
    second->m_Content = content;
    shared_ptr<Group> root = Group::Create();
    root->AddChild(first);
    root->AddChild(second);
    // Leaves the two frames as the holders of the layout.
    content = nullptr;

    CloneController controller;
    auto clone = dynamic_pointer_cast<Group>(controller.CloneScene(root));
    auto a = dynamic_pointer_cast<Frame>(clone->m_Children[0]);
    auto b = dynamic_pointer_cast<Frame>(clone->m_Children[1]);
    ASSERT_NE(a->m_Content, nullptr);
    EXPECT_EQ(a->m_Content, b->m_Content);
    // The clones share a new layout, while the line below checks that the source frames still
    // share the old one.
    EXPECT_NE(a->m_Content, first->m_Content);
    EXPECT_EQ(first->m_Content, second->m_Content);
}

}  // namespace
}  // namespace mirel::tm
