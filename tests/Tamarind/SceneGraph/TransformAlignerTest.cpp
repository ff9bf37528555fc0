/*
 * Checks how an aligner rewrites a target's local matrix so that its third row points from the
 * world origin towards the target's position, and what happens to its weak references under
 * cloning. The tests set the target's local matrix, the base's world matrix and the up vector,
 * call Update and compare the local matrix exactly. Update is expected to return false both when
 * it rewrites the matrix and when it does nothing, so the matrix is the sole evidence of its work.
 * The aligner refers to both transforms weakly, so something else must own them.
 */
#include "SceneGraph/CloneController.h"
#include "SceneGraph/Group.h"
#include "SceneGraph/Transform.h"
#include "SceneGraph/TransformAligner.h"

#include <gtest/gtest.h>

namespace mirel::tm {
namespace {

// The offset sits in elements 12 to 14, the fourth row, so points are treated as row vectors.
TMatrix4<float> Translation(float x, float y, float z) {
    TMatrix4<float> m = TMatrix4<float>::Identity();
    m.m[12] = x;
    m.m[13] = y;
    m.m[14] = z;
    return m;
}

// The rows are side, up, forward and position, in that order.
TMatrix4<float> Rows(TVec3<float> a, TVec3<float> b, TVec3<float> c, TVec3<float> p) {
    TMatrix4<float> m;
    const TVec3<float> rows[4] = {a, b, c, p};
    for (int r = 0; r < 4; ++r) {
        m.m[r * 4] = rows[r].x;
        m.m[r * 4 + 1] = rows[r].y;
        m.m[r * 4 + 2] = rows[r].z;
    }
    m.m[15] = 1.0f;
    return m;
}

// A base transform holding the target, and the aligner pointed at both.
struct AlignedPair {
    AlignedPair() {
        base->AddChild(target);
        aligner->m_Target = weak_ptr<BaseSGElement>(target);
        aligner->m_Base = weak_ptr<BaseSGElement>(base);
    }
    shared_ptr<Transform> base{new Transform()};
    shared_ptr<Transform> target{new Transform()};
    shared_ptr<TransformAligner> aligner{new TransformAligner()};
};

TEST(TransformAlignerTest, TurnsTheTargetToFaceAwayFromTheOrigin) {
    // Forward is the normalised position, side is up x forward and the new up is forward x side.
    // For the origin row, (0, 0, 1) x (0, 1, 0) = (-1, 0, 0), and (0, 1, 0) x (-1, 0, 0) gives
    // back (0, 0, 1). A zero side is replaced by (0, 1, 0).
    const struct {
        const char* name;
        TVec3<float> position;
        TVec3<float> up;
        TMatrix4<float> expected;
    } rows[] = {
        {"along z", {0, 0, 5}, {0, 1, 0}, Translation(0, 0, 5)},
        // Up parallel to the forward direction: side (0, 1, 0), up' (0, 0, 0), stored as it is.
        {"parallel up", {0, 5, 0}, {0, 1, 0}, Rows({0, 1, 0}, {0, 0, 0}, {0, 1, 0}, {0, 5, 0})},
        // No up: the side is always (0, 1, 0).
        {"no up", {3, 0, 0}, {0, 0, 0}, Rows({0, 1, 0}, {0, 0, 1}, {1, 0, 0}, {3, 0, 0})},
        // At the origin the forward direction is (0, 1, 0).
        {"origin", {0, 0, 0}, {0, 0, 1}, Rows({-1, 0, 0}, {0, 0, 1}, {0, 1, 0}, {0, 0, 0})},
    };
    for (const auto& row : rows) {
        AlignedPair pair;
        pair.target->m_Local = Translation(row.position.x, row.position.y, row.position.z);
        pair.aligner->m_Up = row.up;
        PredrawParams frame;
        EXPECT_FALSE(pair.aligner->Update(frame)) << row.name;
        EXPECT_EQ(pair.target->m_Local, row.expected) << row.name;
    }
}

TEST(TransformAlignerTest, TheTargetIsPlacedInTheBaseFrame) {
    // The base moved by (0, 0, 10): the target's world position is (0, 0, 15);
    // its local matrix is the frame there times the base's inverse.
    AlignedPair pair;
    // The world matrix is written by hand, as no traversal runs here to compute it.
    pair.base->m_World = Translation(0, 0, 10);
    pair.target->m_Local = Translation(0, 0, 5);
    pair.aligner->m_Up = {0, 1, 0};
    PredrawParams frame;
    pair.aligner->Update(frame);
    EXPECT_EQ(pair.target->m_Local, Translation(0, 0, 5));
    // Scaled base: position (0, 0, 10), local scaled back by a half.
    pair.base->m_World = TMatrix4<float>::Identity();
    pair.base->m_World.m[0] = pair.base->m_World.m[5] = pair.base->m_World.m[10] = 2.0f;
    pair.target->m_Local = Translation(0, 0, 5);
    pair.aligner->Update(frame);
    TMatrix4<float> expected = Translation(0, 0, 5);
    // The world position is 5 * 2 = 10 and the frame built there has unit axes. Multiplying by the
    // inverse scale halves both, giving axes of 0.5 and position 5, so the base's scale does not
    // reach the target.
    expected.m[0] = expected.m[5] = expected.m[10] = 0.5f;
    EXPECT_EQ(pair.target->m_Local, expected);
}

TEST(TransformAlignerTest, DoesNothingWithoutTwoLiveTransforms) {
    // This position is diagonal to the up vector, so an alignment would change the rows; an
    // unchanged matrix therefore proves that nothing was done.
    const TMatrix4<float> start = Translation(0, 5, 5);
    for (int k = 0; k < 4; ++k) {
        AlignedPair pair;
        pair.target->m_Local = start;
        pair.aligner->m_Up = {0, 1, 0};
        // Declared outside the switch so that it is still alive during Update: case 2 tests the
        // wrong type, not an expired reference.
        shared_ptr<Group> notATransform(new Group());
        switch (k) {
            case 0: pair.aligner->m_Target = nullptr; break;
            case 1: pair.aligner->m_Base = nullptr; break;
            case 2: pair.aligner->m_Base = weak_ptr<BaseSGElement>(notATransform); break;
            case 3: {
                // The base is gone.
                shared_ptr<Transform> gone(new Transform());
                // The local pointer is the sole owner, so the transform dies at the end of this
                // case and the reference is already empty when Update runs.
                pair.aligner->m_Base = weak_ptr<BaseSGElement>(gone);
                break;
            }
        }
        PredrawParams frame;
        EXPECT_FALSE(pair.aligner->Update(frame)) << k;
        EXPECT_EQ(pair.target->m_Local, start) << k;
    }
    TransformAligner fresh;
    PredrawParams frame;
    EXPECT_FALSE(fresh.Update(frame));
}

TEST(TransformAlignerTest, ClonesFollowTheirTargetsWhenThoseAreCloned) {
    AlignedPair pair;
    pair.aligner->m_Up = {0, 1, 0};
    pair.aligner->m_Name = "aligner";
    shared_ptr<Group> root(new Group());
    // The target enters the tree as a child of the base, so both references of the aligner lead to
    // elements that are cloned too.
    root->AddChild(pair.base);
    root->AddChild(pair.aligner);

    CloneController controller;
    auto rootClone = dynamic_pointer_cast<Group>(controller.CloneScene(root));
    ASSERT_NE(rootClone, nullptr);
    ASSERT_EQ(rootClone->m_Children.size(), 2u);
    auto baseClone = dynamic_pointer_cast<Transform>(rootClone->m_Children[0]);
    auto alignerClone = dynamic_pointer_cast<TransformAligner>(rootClone->m_Children[1]);
    ASSERT_NE(baseClone, nullptr);
    ASSERT_NE(alignerClone, nullptr);
    ASSERT_EQ(baseClone->m_Children.size(), 1u);
    EXPECT_NE(baseClone, pair.base);
    EXPECT_EQ(alignerClone->m_Base.lock(), baseClone);
    EXPECT_EQ(alignerClone->m_Target.lock(), baseClone->m_Children[0]);
    EXPECT_NE(alignerClone->m_Target.lock(), pair.target);
    EXPECT_EQ(alignerClone->m_Up, TVec3<float>(0, 1, 0));
    EXPECT_EQ(alignerClone->m_Name, CStringA("aligner"));

    // The aligner cloned alone keeps its targets; a whole-scene clone then
    // empties references that lead outside the cloned tree.
    CloneController alone;
    auto lone = dynamic_pointer_cast<TransformAligner>(pair.aligner->Clone(alone));
    ASSERT_NE(lone, nullptr);
    EXPECT_NE(lone, pair.aligner);
    EXPECT_EQ(lone->m_Target.lock(), pair.target);
    EXPECT_EQ(lone->m_Base.lock(), pair.base);
    // This controller has cloned the aligner but not its target, so resolving finds no counterpart
    // and empties the clone's reference. The original's reference stays.
    alone.ResolveWeakRefs();
    EXPECT_EQ(lone->m_Target.lock(), nullptr);
    EXPECT_EQ(pair.aligner->m_Target.lock(), pair.target);

    // Copy takes no controller, and the result still refers to the original target.
    auto copy = dynamic_pointer_cast<TransformAligner>(pair.aligner->Copy());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->m_Target.lock(), pair.target);
}

}  // namespace
}  // namespace mirel::tm
