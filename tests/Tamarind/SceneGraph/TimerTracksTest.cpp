// Timer, interval and scroll tracks bound to real elements through animated
// variables; time moves only through the virtual tick and the controls.
#include "SceneGraph/AnimatedVariable.h"
#include "SceneGraph/Animator.h"
#include "SceneGraph/Frame.h"
#include "SceneGraph/GetVolumeVisitor.h"
#include "SceneGraph/Group.h"
#include "SceneGraph/Layout.h"
#include "SceneGraph/TimerTracks.h"
#include "TestSupport/ClonedScene.h"
#include "TestSupport/VirtualTime.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>

namespace mirel::tm {
namespace {

// A variable of T on the member `path` of `target`, fed by `track`.
template <class T>
shared_ptr<TAnimatedVariable<T>> BindTrack(const shared_ptr<BaseSGElement>& target, const char* path,
                                           const shared_ptr<IAnimaTrack>& track) {
    shared_ptr<TAnimatedVariable<T>> variable(new TAnimatedVariable<T>());
    // m_Target is a weak reference, so the variable does not own the element; each test keeps its
    // own shared pointer to it for as long as it steps the variable.
    variable->m_Target = weak_ptr<BaseSGElement>(target);
    variable->m_Member = path;
    variable->Bind();
    variable->AddTrack(track);
    return variable;
}

// Copies by explicit length, so the result does not depend on a terminator.
std::string Text(const CStringA& text) { return std::string(text.Ptr(), size_t(text.Length())); }

shared_ptr<Layout> Box(float minX, float minY, float maxX, float maxY, int32_t type = Layout::kNone) {
    shared_ptr<Layout> layout(new Layout());
    layout->LocalBox = TBox3D<float>({minX, minY, 0.0f}, {maxX, maxY, 0.0f});
    layout->m_Type = type;
    return layout;
}

// ---- Timer ----

TEST(TimerTrackTest, CountsUpOrDownAsSecondsWholeSecondsAndTheRunningSecond) {
    // Times are in milliseconds and the text is the whole seconds plus one. Row one counts down:
    // 5000 - 2500 = 2500, which is 2.5 s, cut to 2, shown as "3". The last row stops at 5000
    // although 7000 passed, so it shows "6". Reaching either bound ends the activity.
    const struct {
        int32_t reverse;
        uint32_t ms;
        float seconds;
        int32_t whole;
        const char* text;
        bool active;
    } rows[] = {
        {1, 2500, 2.5f, 2, "3", true},
        {1, 5000, 0.0f, 0, "1", false},
        {0, 1200, 1.2f, 1, "2", true},
        {0, 7000, 5.0f, 5, "6", false},  // held at MaxValue
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.ms);
        // The virtual clock is set up before the track starts, so the start tick and all later
        // ticks come from the same counter.
        VirtualTime time;
        shared_ptr<Frame> element(new Frame());
        shared_ptr<TimerTrack> track(new TimerTrack());
        track->m_MaxValue = 5000;
        track->m_Reverse = row.reverse;
        auto seconds = BindTrack<float>(element, "Enabled", track);
        auto whole = BindTrack<int32_t>(element, "ScrollStep", track);
        auto text = BindTrack<CStringA>(element, "Name", track);
        // All three variables share one track, so starting the first one sets the start tick for
        // the other two as well.
        seconds->Start(nullptr);
        time.Advance(row.ms);

        // The 0.04 passed here does not move the timer: three calls per row would add 0.12 s, yet
        // the expected values match the advanced milliseconds exactly.
        seconds->Process(0.04f, 1);
        whole->Process(0.04f, 1);
        text->Process(0.04f, 1);
        EXPECT_EQ(element->m_Enabled, row.seconds);
        EXPECT_EQ(element->m_ScrollStep, row.whole);
        EXPECT_EQ(Text(element->m_Name), row.text);
        CString wide;
        // The return value is the weight; the text itself arrives through the argument and must
        // equal the narrow one.
        EXPECT_EQ(track->GetValue(wide), 1.0f);
        EXPECT_EQ(wide, CString::FromAscii(row.text));
        EXPECT_EQ(track->IsActive(), row.active);
        EXPECT_EQ(track->HasValue(), row.active);
    }
}

TEST(TimerTrackTest, PlayRateZeroHoldsTheValueAndResumesFromTheSameElapsedTime) {
    VirtualTime time;
    shared_ptr<TimerTrack> track(new TimerTrack());
    track->m_MaxValue = 10000;
    track->Start(nullptr);
    float value = -1.0f;
    time.Advance(1000);
    track->GetValue(value);
    EXPECT_EQ(value, 1.0f);

    track->m_AnimaControl->PlayRate = 0.0f;
    // The pause is split in two with a read after each part, so the value has to hold over several
    // evaluations and not just the first one after the rate changes.
    time.Advance(3000);
    EXPECT_EQ(track->GetValue(value), 1.0f);
    EXPECT_EQ(value, 1.0f);
    time.Advance(2000);
    track->GetValue(value);
    EXPECT_EQ(value, 1.0f);

    track->m_AnimaControl->PlayRate = -3.0f;  // only 0 pauses; the magnitude plays no part
    // 1000 ms before the pause plus 500 ms after it make 1.5 s. Counting the paused 5000 ms would
    // give 6.5, and scaling by the rate would give -0.5.
    time.Advance(500);
    track->GetValue(value);
    EXPECT_EQ(value, 1.5f);
}

TEST(TimerTrackTest, StartSetsTheRangeAndBoundsTheCountAcrossACounterWrap) {
    // The counter begins 0x1000 ticks below 2^32, so the advance further down carries it over the
    // wrap.
    VirtualTime time(0xFFFFF000u);
    shared_ptr<TimerTrack> track(new TimerTrack());
    track->m_MaxValue = 10000;
    // A stale value that Start has to overwrite with 0.
    track->m_AnimaControl->TimeBegin = 7.0f;
    track->Start(nullptr);
    EXPECT_EQ(track->m_AnimaControl->TimeBegin, 0.0f);
    EXPECT_EQ(track->m_AnimaControl->TimeEnd, 10000.0f);

    time.Advance(0x1800);  // the counter passes 2^32
    int32_t whole = -1;
    // After the wrap the counter reads 0x800. The 32-bit difference 0x800 - 0xFFFFF000 is still
    // 0x1800, or 6144 ms, which gives 6 whole seconds and lies below the 10000 limit, so the track
    // stays active.
    track->GetValue(whole);
    EXPECT_EQ(track->m_Elapsed, 0x1800);
    EXPECT_EQ(whole, 6);
    EXPECT_TRUE(track->IsActive());
}

TEST(TimerTrackTest, MinAboveMaxFinishesAtTheFirstTickAndOtherTypesGetNoFacet) {
    VirtualTime time;
    shared_ptr<TimerTrack> track(new TimerTrack());
    track->m_MinValue = 3000;
    track->m_MaxValue = 1000;
    track->Start(nullptr);
    int32_t whole = -1;
    track->GetValue(whole);
    // When the bounds conflict the maximum wins: no time has passed, yet the value is 1000 and not
    // 3000, and standing at the maximum finishes the track.
    EXPECT_EQ(track->m_Value, 1000);
    EXPECT_FALSE(track->IsActive());
    // Nothing sets it back.
    track->m_MaxValue = 9000;
    track->GetValue(whole);
    EXPECT_FALSE(track->IsActive());

    // A null facet means that the track cannot feed that type. The unsigned integer is refused
    // even though int32_t is served in the first test, so signedness is not bridged.
    EXPECT_NE(track->QueryProvider(TypeOf<float>()), nullptr);
    EXPECT_EQ(track->QueryProvider(TypeOf<Color>()), nullptr);
    EXPECT_EQ(track->QueryProvider(TypeOf<uint32_t>()), nullptr);
    EXPECT_EQ(track->QueryProvider(TypeOf<VolumeBox>()), nullptr);
}

// ---- Interval ----

// An interval track at rest on `rest`, driving a group's Enabled.
struct IntervalRig {
    IntervalRig(int32_t loop, float rest, float duration = 0.2f) {
        track->m_Loop = loop;
        track->m_MaxValue = 10.0f;
        track->m_Time = duration;
        // Current index, target index and start position must agree, otherwise the first
        // evaluation would see a change and begin a motion by itself.
        track->m_CurrentIndex = track->m_TargetIndex = track->m_InitialPos = rest;
        track->m_AnimaControl->Time = 1.0f;  // the last motion has ended
        variable = BindTrack<float>(element, "Enabled", track);
    }
    float Step(float dt) {
        // Each step passes a new frame number, so two steps are never taken for the same frame.
        variable->Process(dt, ++frame);
        return element->m_Enabled;
    }

    shared_ptr<Group> element = Group::Create();
    shared_ptr<IntervalTrack> track{new IntervalTrack()};
    shared_ptr<TAnimatedVariable<float>> variable;
    int32_t frame = 0;
};

TEST(IntervalTrackTest, IndexChangesWrapOrClampAndTheValueGlidesToTheIndex) {
    // The range is 0 to 10 and its two ends stand for the same place when looping. From rest at
    // 10, index 11 becomes 11 - 10 = 1 and the motion runs from 0 to 1. From rest at 9 the same
    // index is clamped to 10, because wrapping needs a start at the end itself.
    const struct {
        int32_t loop;
        float rest, set;
        float index;     // CurrentIndex and TargetIndex after the change
        float from, to;  // the value at the start and the end of the motion
    } rows[] = {
        {1, 10, 11, 1, 0, 1},   // past the end: on from the start
        {1, 9, 11, 10, 9, 10},  // a jump past the end stops there
        {1, 0, -1, 9, 10, 9},   // before the start: back from the end
        {1, 4, 7, 7, 4, 7},
        {0, 5, 12, 10, 5, 10},
        {0, 5, -3, 0, 5, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.rest << " -> " << row.set << " loop " << row.loop);
        IntervalRig rig(row.loop, row.rest);
        rig.track->m_CurrentIndex = row.set;
        // A step of zero length lets the track notice the new index, wrap or clamp it and set up
        // the motion, so the value read is still the starting one.
        EXPECT_EQ(rig.Step(0.0f), row.from);
        EXPECT_EQ(rig.track->m_CurrentIndex, row.index);
        EXPECT_EQ(rig.track->m_TargetIndex, row.index);
        const float middle = rig.Step(0.1f);
        // The shape of the curve is left open: halfway through, the value must lie strictly
        // between the ends, and fmin and fmax cover motions that run downwards.
        EXPECT_GT(middle, std::fmin(row.from, row.to));
        EXPECT_LT(middle, std::fmax(row.from, row.to));
        EXPECT_EQ(rig.Step(0.1f), row.to);  // exactly, once the control's Time reaches Time
        EXPECT_EQ(rig.Step(0.5f), row.to);
    }
}

TEST(IntervalTrackTest, ARetargetMidMotionKeepsTheValueContinuous) {
    IntervalRig rig(0, 0.0f);
    rig.track->m_CurrentIndex = 5.0f;
    rig.Step(0.0f);
    const float before = rig.Step(0.05f);
    rig.track->m_CurrentIndex = 2.0f;
    // The new motion starts from the value reached so far, not from the old target 5, so a zero
    // step after the change shows no jump.
    EXPECT_EQ(rig.Step(0.0f), before);
    EXPECT_GT(rig.Step(0.02f), before);  // the speed it had carries it on a little
    EXPECT_EQ(rig.Step(0.5f), 2.0f);
}

TEST(IntervalTrackTest, ANonPositiveTimeMovesAtOnce) {
    // With no positive duration there is no motion to divide into parts, so the index is taken
    // over in the same evaluation that sees it, even when dt is 0.
    for (float duration : {0.0f, -1.0f}) {
        IntervalRig rig(1, 2.0f, duration);
        rig.track->m_CurrentIndex = 6.0f;
        EXPECT_EQ(rig.Step(0.0f), 6.0f) << duration;
        rig.track->m_CurrentIndex = 3.0f;
        EXPECT_EQ(rig.Step(0.04f), 3.0f) << duration;
        // A jump must leave no speed behind, since a later motion would carry it on.
        EXPECT_EQ(rig.track->m_InitialVelocity, 0.0f);
    }
}

// ---- Scroll, block mode ----

// A layout of three blocks at 0, 100 and 200 along x and 0, 50 and 100 along y.
struct BlockRig {
    explicit BlockRig(int32_t type) : layout(Box(0, 0, 300, 600, type)) {
        // Blocks are 80 by 40, smaller than their spacing of 100 by 50, so a wrong result that
        // used a block's size instead of its position would show.
        for (int i = 0; i < 3; ++i) layout->AddChild(Box(i * 100.0f, i * 50.0f, i * 100.0f + 80, i * 50.0f + 40));
        track->m_Container = weak_ptr<BaseSGElement>(layout);
        variable = BindTrack<VolumeBox>(holder, "Box", track);
        // The holder starts with the layout's extents, so the axis that does not move already has
        // the expected numbers. Being a separate object, it lets the written box and the moved
        // layout be checked apart.
        holder->Box.MaxX.Value = 300.0f;
        holder->Box.MaxY.Value = 600.0f;
    }
    void Step(float dt) { variable->Process(dt, ++frame); }

    shared_ptr<Layout> layout;
    shared_ptr<Layout> holder{new Layout()};  // receives the box
    shared_ptr<FrameScrollTrack> track{new FrameScrollTrack()};
    shared_ptr<TAnimatedVariable<VolumeBox>> variable;
    int32_t frame = 0;
};

TEST(FrameScrollTrackTest, BlockModeMovesTheLayoutAlongItsAxisToTheBlock) {
    // A layout without a direction scrolls along y, just like kTopBottom.
    for (int32_t type : {Layout::kLeftRight, Layout::kTopBottom, Layout::kNone}) {
        SCOPED_TRACE(type);
        const bool x = type == Layout::kLeftRight;
        BlockRig rig(type);
        // Shows that the path "Box" was resolved; without a bound value the steps below would have
        // nothing to write to.
        ASSERT_NE(rig.variable->m_Value, nullptr);
        rig.track->m_CurrentBlock = 2;
        rig.Step(0.0f);
        EXPECT_EQ(rig.track->m_LastBlock, 2);
        rig.Step(0.1f);
        const float middle = x ? rig.layout->LocalBox.min.x : rig.layout->LocalBox.min.y;
        EXPECT_LT(middle, 0.0f);
        EXPECT_GT(middle, x ? -200.0f : -100.0f);
        rig.Step(0.2f);

        // The layout shifts by minus the block's position and keeps its size. Block 2 lies at x
        // 200, so 0 to 300 becomes -200 to 100; along y it lies at 100, so 0 to 600 becomes -100
        // to 500.
        const TBox3D<float> expected =
            x ? TBox3D<float>({-200, 0, 0}, {100, 600, 0}) : TBox3D<float>({0, -100, 0}, {300, 500, 0});
        EXPECT_EQ(rig.layout->LocalBox, expected);
        const VolumeBox& box = rig.holder->Box;
        EXPECT_EQ(box.MinX.Value, expected.min.x);
        EXPECT_EQ(box.MaxX.Value, expected.max.x);
        EXPECT_EQ(box.MinY.Value, expected.min.y);
        EXPECT_EQ(box.MaxY.Value, expected.max.y);
    }
}

TEST(FrameScrollTrackTest, BlockOutOfRangeGivesTheWeightAndWritesNothingAndNoVolumeGivesZero) {
    BlockRig rig(Layout::kLeftRight);
    // A weight other than 1 shows that the result really is the control's weight and not a
    // constant.
    rig.track->m_AnimaControl->Weight = 0.5f;
    rig.track->m_CurrentBlock = 3;
    VolumeBox out;
    // A marker value: if it survives, the output was left untouched.
    out.MinX.Value = 7.0f;
    EXPECT_EQ(rig.track->GetValue(out), 0.5f);
    EXPECT_EQ(out.MinX.Value, 7.0f);
    EXPECT_EQ(rig.layout->LocalBox.min.x, 0.0f);
    rig.track->m_CurrentBlock = -1;  // unsigned: out of range too
    EXPECT_EQ(rig.track->GetValue(out), 0.5f);
    EXPECT_EQ(out.MinX.Value, 7.0f);

    // Index 1 is in range but its child has no volume. That answer is 0, unlike the out-of-range
    // case, which still returns the weight.
    rig.layout->m_Children[1] = Group::Create();  // neither a frame nor a layout
    rig.track->m_CurrentBlock = 1;
    EXPECT_EQ(rig.track->GetValue(out), 0.0f);
    EXPECT_EQ(out.MinX.Value, 7.0f);
}

TEST(FrameScrollTrackTest, AMissingOrWrongContainerGivesZero) {
    shared_ptr<FrameScrollTrack> track(new FrameScrollTrack());
    VolumeBox out;
    EXPECT_EQ(track->GetValue(out), 0.0f);
    {
        // The layout lives just for this block. The track refers to it weakly, so the reference is
        // empty after the closing brace.
        shared_ptr<Layout> layout = Box(0, 0, 10, 10);
        layout->AddChild(Box(0, 0, 5, 5));
        track->m_Container = weak_ptr<BaseSGElement>(layout);
        EXPECT_EQ(track->GetValue(out), 1.0f);
        track->m_Step = 10.0f;  // step mode wants a frame
        EXPECT_EQ(track->GetValue(out), 0.0f);
    }
    EXPECT_EQ(track->GetValue(out), 0.0f);  // the container died
    shared_ptr<Frame> frame(new Frame());
    track->m_Container = weak_ptr<BaseSGElement>(frame);
    track->m_Step = 0.0f;  // block mode wants a layout
    EXPECT_EQ(track->GetValue(out), 0.0f);
}

// ---- Scroll, step mode ----

// A frame 100 high showing a content `height` high whose top is at `top`.
struct StepRig {
    StepRig(float height, float top) : frame(new Frame()), content(Box(0, top, 50, top + height)) {
        frame->LocalBox = TBox3D<float>({0, 0, 0}, {50, 100, 0});
        frame->m_Content = content;
        track->m_Container = weak_ptr<BaseSGElement>(frame);
        track->m_Step = 100.0f;
        // Position and destination agree and the control's time is past the motion's end, so the
        // rig starts at rest.
        track->m_InitialPos = track->m_Destination = top;
        track->m_AnimaControl->Time = 1.0f;
        // The callbacks capture this, so a rig must stay where it was built and must not be copied
        // or moved.
        track->m_OnBegin = MakeStaticFunctor([this] { called += "begin "; });
        track->m_OnEnd = MakeStaticFunctor([this] { called += "end "; });
        track->m_OnFewContent = MakeStaticFunctor([this] { called += "few "; });
        out.MinX.Value = 3.0f;
        out.MaxY.Value = height;
    }
    // One request, then the motion run to its end.
    void Request(int32_t block) {
        // In step mode m_CurrentBlock is a request, not an index: the evaluation consumes it and
        // sets it back to 0. The time is set after that read because a new motion restarts the
        // control's time.
        track->m_CurrentBlock = block;
        track->GetValue(out);
        EXPECT_EQ(track->m_CurrentBlock, 0);
        track->m_AnimaControl->Time = 0.2f;
        track->GetValue(out);
    }

    shared_ptr<Frame> frame;
    shared_ptr<Layout> content;
    shared_ptr<FrameScrollTrack> track{new FrameScrollTrack()};
    VolumeBox out;
    std::string called;
};

TEST(FrameScrollTrackTest, StepModeMovesByStepsAndCallsBackAtTheEnds) {
    // The view is 100 high and the content 600, so the top runs from 0 down to 100 - 600 = -500. A
    // step starts from the current top: -350 goes to -450, off the grid of hundreds. From -450 the
    // step would reach -550, is cut to -500 and calls the end callback.
    const struct {
        float top;
        int32_t request;
        float destination;
        const char* called;
    } rows[] = {
        {0, -1, -100, ""},
        {0, 1, 0, "begin "},
        {-200, 1, -100, ""},
        {-50, 1, 0, "begin "},
        {-350, -1, -450, ""},
        {-450, -1, -500, "end "},
        {-500, -1, -500, "end "},
        {-500, 3, -400, ""},  // the sign counts, not the size
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.top << " by " << row.request);
        StepRig rig(600.0f, row.top);
        rig.Request(row.request);
        EXPECT_EQ(rig.content->LocalBox.min.y, row.destination);
        EXPECT_EQ(rig.content->LocalBox.max.y, row.destination + 600.0f);
        EXPECT_EQ(rig.called, row.called);
        // The y pair of the output follows the content; x stays.
        EXPECT_EQ(rig.out.MinY.Value, row.destination);
        EXPECT_EQ(rig.out.MaxY.Value, row.destination + 600.0f);
        EXPECT_EQ(rig.out.MinX.Value, 3.0f);
    }
}

TEST(FrameScrollTrackTest, StepModeWithContentThatFitsStaysAtTheTopAndSaysSoEachTime) {
    StepRig rig(60.0f, 0.0f);
    // The content is 60 high in a view of 100, so there is nothing to scroll. Each request calls
    // the few-content callback in place of the begin or end one, whatever its direction.
    for (int32_t request : {-1, 1, -1}) rig.Request(request);
    EXPECT_EQ(rig.content->LocalBox.min.y, 0.0f);
    EXPECT_EQ(rig.content->LocalBox.max.y, 60.0f);
    EXPECT_EQ(rig.called, "few few few ");
}

TEST(FrameScrollTrackTest, StepModeHasAValueWhileTheMotionRuns) {
    StepRig rig(600.0f, 0.0f);
    rig.track->m_CurrentBlock = -1;
    rig.track->GetValue(rig.out);
    EXPECT_EQ(rig.track->m_AnimaControl->TimeEnd, 0.2f);
    EXPECT_TRUE(rig.track->HasValue());
    rig.track->m_AnimaControl->Time = 0.3f;
    EXPECT_FALSE(rig.track->HasValue());
    // With step mode off, the answer no longer depends on whether the motion's time has run out.
    rig.track->m_Step = 0.0f;
    EXPECT_TRUE(rig.track->HasValue());
}

// ---- Cloning ----

TEST(FrameScrollTrackTest, AClonedAnimatorScrollsTheCloneOfItsContainer) {
    shared_ptr<Group> root = Group::Create();
    shared_ptr<Layout> layout = Box(0, 0, 300, 100, Layout::kLeftRight);
    layout->AddChild(Box(0, 0, 100, 100));
    layout->AddChild(Box(100, 0, 200, 100));
    shared_ptr<Animator> animator = Animator::Create();
    shared_ptr<FrameScrollTrack> track(new FrameScrollTrack());
    track->m_Container = weak_ptr<BaseSGElement>(layout);
    track->m_CurrentBlock = 1;
    animator->m_Variables.push_back(BindTrack<VolumeBox>(layout, "Box", track));
    // The order matters: the layout becomes child 0 and the animator child 1, which the lookups in
    // the clone rely on.
    root->AddChild(layout);
    root->AddChild(animator);

    ClonedScene cloned(root);
    auto* clonedTrack = cloned.Track<FrameScrollTrack>(1, 0);
    ASSERT_NE(clonedTrack, nullptr);
    EXPECT_NE(clonedTrack, track.get());
    // The weak container must be redirected to the cloned layout; otherwise the cloned track would
    // scroll the original scene.
    EXPECT_EQ(clonedTrack->m_Container.lock(), cloned.Child(0));
    EXPECT_EQ(clonedTrack->m_CurrentBlock, 1);
    EXPECT_EQ(track->m_Container.lock(), layout);
}

TEST(TGetVolumeVisitorTest, AnswersForAFrameOrALayoutAlone) {
    shared_ptr<Frame> frame(new Frame());
    frame->m_Content = Box(0, 0, 1, 1);
    TGetVolumeVisitor visitor;
    // The frame also has a layout as content, yet the visitor reports the frame itself.
    frame->Accept(visitor);
    EXPECT_EQ(visitor.Volume, static_cast<Volume*>(frame.get()));

    shared_ptr<Layout> layout = Box(0, 0, 1, 1);
    VolumeVistor other;
    layout->Accept(other);
    EXPECT_EQ(other.Volume, static_cast<Volume*>(layout.get()));

    shared_ptr<Group> group = Group::Create();
    // The group holds a layout, so a null result shows that the visitor does not look into
    // children.
    group->AddChild(layout);
    TGetVolumeVisitor none;
    group->Accept(none);
    EXPECT_EQ(none.Volume, nullptr);
}

}  // namespace
}  // namespace mirel::tm
