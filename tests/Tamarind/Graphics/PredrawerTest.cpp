/*
 * Walks small scenes with PredrawerVisitor and checks what one pass leaves behind: world matrices
 * and boxes, animated values, relayouts, frame stamps and the camera found. Most tests place
 * layouts by writing LocalBox directly, so that the expected numbers follow from the boxes alone.
 * Each walk carries a PredrawParams with the time step and the frame number, and its Changed flag
 * reports back whether an animation moved something. The visitor holds state for the length of a
 * walk, and several tests check that it is restored or emptied afterwards.
 */
#include "Core/Functor.h"
#include "Core/Math.h"
#include "Graphics/Label.h"
#include "Graphics/Predrawer.h"
#include "Graphics/RenderTarget.h"
#include "SceneGraph/AnimatedVariable.h"
#include "SceneGraph/Animator.h"
#include "SceneGraph/Camera.h"
#include "SceneGraph/KeyFrameTracks.h"
#include "TestSupport/LayoutScene.h"
#include "TestSupport/LogCapture.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel::tm {
namespace {

TBox3D<float> Box(float x0, float y0, float x1, float y1) { return TBox3D<float>({x0, y0, 0.0f}, {x1, y1, 0.0f}); }

// Sets the box without running a layout pass, and returns the same object with its own type so
// that calls can be nested.
template <class T>
shared_ptr<T> Placed(shared_ptr<T> volume, const TBox3D<float>& box) {
    volume->LocalBox = box;
    return volume;
}

shared_ptr<Layout> PlacedLayout(const TBox3D<float>& box, Children children = {}) {
    return Placed(MakeLayout("", "", "", children), box);
}

// Elements 12 to 14 hold the translation. The conversion to int drops fractions, so the expected
// offsets here are whole numbers.
std::string Translation(const TMatrix4<float>& m) {
    return std::to_string(int(m.m[12])) + " " + std::to_string(int(m.m[13])) + " " + std::to_string(int(m.m[14]));
}

// A layout that counts the layout passes that enter it and records, at
// each, the values the animators had written by then.
class CountingLayout final : public Layout {
public:
    // The value is noted before the base class runs, so it is the one at the moment of entry. The
    // predraw walk enters through Accept as well, and the cast keeps it out of the record.
    void Accept(SGVisitor& visitor) override {
        if (dynamic_cast<LayouterVisitor*>(&visitor)) seen.push_back(watched ? *watched : 0.0f);
        Layout::Accept(visitor);
    }
    const float* watched = nullptr;
    std::vector<float> seen;  // one entry per layout pass
};

// An animator writing a ramp from 0 to 10 over one second into `value`.
shared_ptr<Animator> RampAnimator(const shared_ptr<BaseSGElement>& target, float* value,
                                  shared_ptr<AnimaControl> control = AnimaControl::Create()) {
    // The default control is created anew at each call, so two ramps made without one have
    // separate clocks. The animator keeps the bare address of value, which must outlive every
    // walk.
    shared_ptr<Animator> animator = Animator::Create();
    shared_ptr<AnimaTrack<float>> track(new AnimaTrack<float>(std::move(control)));
    track->m_Keys = KeyFrames<float>::Create();
    // Half a second into the ramp the value is 5, the number that the tests below look for.
    track->m_Keys->m_Keys = {{0.0f, 0.0f}, {1.0f, 10.0f}};
    animator->AddVariable(target, value)->AddTrack(track);
    return animator;
}

void Walk(BaseSGElement& root, PredrawParams& params, PredrawerVisitor& visitor) {
    visitor.Process(root, params, nullptr);
}

// Offsets add up on the way down: inner lies at (10, 20) in outer, which lies at (100, 0), so its
// world box starts at (110, 20) and, being 100 by 100, ends at (210, 120).
TEST(PredrawerTest, NestedLayoutsMoveTheirChildrenAndGetWorldBoxes) {
    auto transform = MakeTransform({});
    auto inner = PlacedLayout(Box(10, 20, 110, 120), {transform});
    auto outer = PlacedLayout(Box(100, 0, 500, 300), {inner});
    auto root = PlacedLayout(Box(0, 0, 1280, 720), {outer});

    PredrawParams params{0.0f, 3};
    PredrawerVisitor visitor;
    Walk(*root, params, visitor);
    EXPECT_EQ(BoxText(outer->GlobalBox), "100 0 0 500 300 0");
    EXPECT_EQ(BoxText(inner->GlobalBox), "110 20 0 210 120 0");
    EXPECT_EQ(Translation(transform->m_World), "110 20 0");
    EXPECT_EQ(visitor.World, nullptr);  // every scope restored

    // A walk over the inner layout alone starts from where its parent lies.
    transform->m_World = TMatrix4<float>::Identity();
    // The matrix was reset just before, so the translation checked next must come from this second
    // walk and cannot be left over from the first.
    PredrawElement(*inner, 4);
    EXPECT_EQ(Translation(transform->m_World), "110 20 0");
    EXPECT_EQ(BoxText(inner->GlobalBox), "110 20 0 210 120 0");
}

TEST(PredrawerTest, CentricTransformsTurnAboutTheirAnchorInTheContainer) {
    struct Row {
        int32_t align;
        float px, py;  // the anchor in the layout's coordinates
    };
    // In a layout of 200 by 100 the expected anchors fit align / 3 as the column and align % 3 as
    // the row: 6 gives column 2 and row 0, hence (200, 0). 42 is beyond 8 and is expected to act
    // as the centre.
    const Row rows[] = {{4, 100, 50}, {0, 0, 0}, {8, 200, 100}, {6, 200, 0}, {42, 100, 50}};
    for (const Row& row : rows) {
        shared_ptr<CentricTransform> turn(new CentricTransform());
        turn->m_Align = row.align;
        // A quarter turn: (x, y) -> (-y, x).
        turn->m_Local.m[0] = 0.0f;
        // Elements 0 and 1 say where the x axis goes, here (0, 1), and 4 and 5 where the y axis
        // goes, here (-1, 0).
        turn->m_Local.m[1] = 1.0f;
        turn->m_Local.m[4] = -1.0f;
        turn->m_Local.m[5] = 0.0f;
        auto layout = PlacedLayout(Box(30, 40, 230, 140), {turn});
        auto root = PlacedLayout(Box(0, 0, 1280, 720), {layout});
        PredrawParams params;
        PredrawerVisitor visitor;
        Walk(*root, params, visitor);
        // The anchor stays; a point 10 to its right ends 10 below it.
        const TBox3D<float> anchor = TransformBox3D(Box(row.px, row.py, row.px, row.py), turn->m_World);
        // The layout lies at (30, 40). For align 4 the anchor (100, 50) lands on (130, 90), and
        // the point (110, 50) lands on (130, 100).
        EXPECT_EQ(anchor.min.x, row.px + 30) << row.align;
        EXPECT_EQ(anchor.min.y, row.py + 40) << row.align;
        const TBox3D<float> right = TransformBox3D(Box(row.px + 10, row.py, row.px + 10, row.py), turn->m_World);
        EXPECT_EQ(right.min.x, row.px + 30) << row.align;
        EXPECT_EQ(right.min.y, row.py + 50) << row.align;
        EXPECT_EQ(turn->m_World.m[14], 0.0f);
    }
}

TEST(PredrawerTest, ACollectedRelayoutRunsOnceAfterTheChildren) {
    auto target = Group::Create();
    float a = 0.0f, b = 0.0f;
    shared_ptr<CountingLayout> layout(new CountingLayout());
    layout->LocalBox = Box(0, 0, 300, 200);
    // b belongs to the second animator, so a recorded 5 proves that the relayout waited for both.
    layout->watched = &b;
    auto first = RampAnimator(target, &a);
    auto second = RampAnimator(target, &b);
    for (const auto& animator : {first, second}) {
        // The layout owns the animators as children, so their link back to it is weak; a strong
        // one would form a cycle.
        animator->m_ModifiedSubScene = weak_ptr<BaseSGElement>(layout);
        // With this flag the relayout is collected, and two requests for the same element end in a
        // single pass.
        animator->m_ModifiedFlags = 1;
        layout->AddChild(animator);
    }
    layout->AddChild(target);
    auto root = PlacedLayout(Box(0, 0, 1280, 720), {layout});

    PredrawParams params{0.5f, 1};
    PredrawerVisitor visitor;
    Walk(*root, params, visitor);
    EXPECT_EQ(visitor.ChangedAnimators, 2);
    EXPECT_TRUE(params.Changed);
    EXPECT_EQ(layout->seen, std::vector<float>{5.0f});  // once, after both animators ran
    EXPECT_TRUE(visitor.PendingRelayouts.empty());
    EXPECT_TRUE(visitor.ProcessAnimators);

    // Any other flag lays the element out at once, for each animator.
    layout->seen.clear();
    first->m_ModifiedFlags = second->m_ModifiedFlags = 0;
    params.FrameId = 2;
    PredrawerVisitor again;
    Walk(*root, params, again);
    // The second walk takes both ramps from 5 to 10. The first animator's relayout comes while b
    // is still 5, and the second animator's comes after b was written, hence 5 and then 10.
    EXPECT_EQ(layout->seen, (std::vector<float>{5.0f, 10.0f}));

    // A gone target is passed over.
    first->m_ModifiedSubScene = weak_ptr<BaseSGElement>();
    second->m_ModifiedSubScene = weak_ptr<BaseSGElement>();
    layout->seen.clear();
    // Two steps of half a second have brought both ramps to 10. Values and clocks are set back so
    // that the animators change something again, and an empty record then means the missing target
    // and not a lack of change.
    a = b = 0.0f;
    first->m_Variables[0]->m_Tracks[0]->m_AnimaControl->Time = 0.0f;
    second->m_Variables[0]->m_Tracks[0]->m_AnimaControl->Time = 0.0f;
    params.FrameId = 3;
    PredrawerVisitor third;
    Walk(*root, params, third);
    EXPECT_EQ(third.ChangedAnimators, 2);
    EXPECT_TRUE(layout->seen.empty());
}

TEST(PredrawerTest, AnAnimatorAtRestCallsWhenNonActiveAfterEveryWalk) {
    auto target = Group::Create();
    float resting = 0.0f, running = 0.0f;
    // Both controls have Enabled at 0; what separates them is the time. This one stands at its end
    // of 1.0 and counts as at rest, while the other stands at 0.5 within its range and must not
    // make its call.
    shared_ptr<AnimaControl> stopped = AnimaControl::Create();
    stopped->TimeEnd = 1.0f;
    stopped->Time = 1.0f;
    stopped->Enabled = 0;  // no longer advances
    shared_ptr<AnimaControl> paused = AnimaControl::Create();
    paused->TimeEnd = 1.0f;
    paused->Time = 0.5f;
    paused->Enabled = 0;  // not advancing, but its track is still active
    auto atRest = RampAnimator(target, &resting, stopped);
    auto active = RampAnimator(target, &running, paused);
    std::vector<std::string> calls;
    atRest->m_WhenNonActive = MakeStaticFunctor([&calls] { calls.push_back("rest"); });
    active->m_WhenNonActive = MakeStaticFunctor([&calls] { calls.push_back("active"); });
    auto root = PlacedLayout(Box(0, 0, 100, 100), {atRest, active, target});

    for (int32_t frame = 1; frame <= 3; ++frame) {
        PredrawParams params{0.5f, frame};
        PredrawerVisitor visitor;
        Walk(*root, params, visitor);
        // Calls are queued during the walk and run before Process returns, so the queue is empty
        // again here.
        EXPECT_TRUE(visitor.DeferredCalls.empty());
        EXPECT_FALSE(params.Changed);
    }
    EXPECT_EQ(calls, (std::vector<std::string>{"rest", "rest", "rest"}));
}

TEST(PredrawerTest, DisabledPartsOutsideTheTestAreaAndEmptyVariables) {
    auto target = Group::Create();
    float hidden = 0.0f, far = 0.0f, touching = 0.0f;
    auto disabled = MakeGroup({RampAnimator(target, &hidden)});
    disabled->m_Enabled = 0.0f;
    // The test area reaches from 0 to 100. This layout begins at 200 and is left out with its
    // animator, while the next one begins exactly at x = 100, and a shared border still counts as
    // inside.
    auto outside = PlacedLayout(Box(200, 200, 300, 300), {RampAnimator(target, &far)});
    auto edge = PlacedLayout(Box(100, 0, 150, 50), {RampAnimator(target, &touching)});
    // Variables without tracks: removed only when they ask for it.
    auto lean = Animator::Create();
    float unused = 0.0f;
    lean->AddVariable(target, &unused)->m_DeleteIfNoTracks = 1;
    lean->AddVariable(target, &unused);
    lean->AddVariable(target, &unused)->m_DeleteIfNoTracks = 1;
    auto root = PlacedLayout(Box(0, 0, 1280, 720), {disabled, outside, edge, lean, target});

    PredrawParams params{0.5f, 1};
    PredrawerVisitor visitor;
    visitor.AreaTest = true;
    visitor.TestArea = TBox2D<float>({0.0f, 0.0f}, {100.0f, 100.0f});
    Walk(*root, params, visitor);
    EXPECT_EQ(hidden, 0.0f);
    EXPECT_EQ(far, 0.0f);
    EXPECT_EQ(touching, 5.0f);
    EXPECT_EQ(visitor.ChangedAnimators, 1);
    // The first and third variables ask for removal and the middle one does not, so deleting an
    // entry must neither skip nor take its neighbour.
    ASSERT_EQ(lean->m_Variables.size(), 1u);
    EXPECT_EQ(lean->m_Variables[0]->m_DeleteIfNoTracks, 0);
    EXPECT_FALSE(visitor.OutsideArea);
}

TEST(PredrawerTest, FramesStampMoveTheirContentAndLeaveTheTestArea) {
    auto inside = MakeTransform({});
    // The content's own box starts at the origin, so the 50 60 expected below can come only from
    // the frame.
    auto frame = Placed(MakeFrame("", "", PlacedLayout(Box(0, 0, 100, 100), {inside})), Box(50, 60, 150, 160));
    auto after = MakeTransform({});
    auto root = PlacedLayout(Box(0, 0, 1280, 720), {frame, MakeLabel(), after});

    PredrawerVisitor visitor;
    visitor.StampFrames = true;
    PredrawParams params{0.0f, 17};
    Walk(*root, params, visitor);
    EXPECT_EQ(frame->m_DrawnFrame, 17);
    EXPECT_EQ(BoxText(frame->GlobalBox), "50 60 0 150 160 0");
    EXPECT_EQ(Translation(inside->m_World), "50 60 0");
    // The frame's world rectangle remains in TestArea after the walk; the transform that follows
    // the frame is nevertheless back at the origin.
    EXPECT_EQ(RectText(visitor.TestArea), "50 60 150 160");
    EXPECT_EQ(Translation(after->m_World), "0 0 0");

    // Without StampFrames the frame keeps its mark.
    PredrawerVisitor plain;
    params.FrameId = 18;
    Walk(*root, params, plain);
    EXPECT_EQ(frame->m_DrawnFrame, 17);
}

TEST(PredrawerTest, RenderTargetsStartFromTheIdentityAndTheFirstCameraIsNoted) {
    auto inner = MakeTransform({});
    shared_ptr<RenderTarget> target(new RenderTarget());
    target->AddChild(inner);
    shared_ptr<Camera> first(new Camera()), second(new Camera());
    // The cameras stand on both sides of the target, so the check on FirstCamera shows that a
    // later camera does not replace an earlier one.
    auto moved = MakeTransform({first, target, second});
    moved->m_Local.m[12] = 40.0f;
    inner->m_Local.m[13] = 7.0f;

    PredrawerVisitor visitor;
    PredrawParams params;
    visitor.Process(*moved, params, nullptr);
    // The parent's shift of 40 is missing here because the target starts its content from the
    // identity; only the 7 set on inner remains. The camera outside the target does get the 40.
    EXPECT_EQ(Translation(inner->m_World), "0 7 0");
    EXPECT_EQ(visitor.FirstCamera, first);
    EXPECT_EQ(Translation(visitor.CameraWorld), "40 0 0");
}

TEST(PredrawerTest, DeferredCallsRunAfterTheWalkAndTheLookAtEntryLogs) {
    std::vector<int> order;
    PredrawerVisitor visitor;
    // These are queued before the walk by hand, without any animator, and must run in the order
    // they were added.
    visitor.DeferredCalls.push_back(MakeStaticFunctor([&order] { order.push_back(1); }));
    visitor.DeferredCalls.push_back(MakeStaticFunctor([&order] { order.push_back(2); }));
    auto root = Group::Create();
    PredrawParams params;
    visitor.Process(*root, params, nullptr);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_TRUE(visitor.DeferredCalls.empty());

    LogCapture capture;
    visitor.VisitReserved(*root);
    EXPECT_EQ(capture.Lines(), std::vector<std::string>{"I: tm::LookAtElement::Process: Not implemented"});
}

}  // namespace
}  // namespace mirel::tm
