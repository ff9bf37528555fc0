/*
 * Provides tracks that compute their values when asked: a clock count, a float that glides to an
 * index, and a scroller that moves a layout. The last two share the Motion curve and restart it
 * from the present place and speed when a new end is requested, so the movement does not jump.
 * Requests are picked up inside GetValue, so calling it changes the track's state. Without a
 * control, GetValue leaves the output alone and returns a weight of 0.
 */
#include "SceneGraph/TimerTracks.h"

#include "Core/Tick.h"
#include "SceneGraph/CloneController.h"
#include "SceneGraph/ElementSearch.h"
#include "SceneGraph/Frame.h"
#include "SceneGraph/GetVolumeVisitor.h"
#include "SceneGraph/Layout.h"

#include <algorithm>
#include <cmath>

namespace mirel::tm {

namespace {

constexpr uint32_t kAttribute = MemberFlags::Attribute;

// One motion: a cubic Hermite segment from P0 to P1 with start slope V0 and
// end slope 0 (so the end-slope terms drop out), over the fraction u of the motion.
struct Motion {
    float p0, p1, v0;

    // Going from 0 to 10 with v0 0, h is 0.5 at u 0.5, which gives 5.
    float Position(float u) const {
        const float u2 = u * u, u3 = u2 * u;
        const float h = 3.0f * u2 - 2.0f * u3;
        return (1.0f - h) * p0 + h * p1 + (u3 - 2.0f * u2 + u) * v0;
    }
    // Per unit of u; the next motion's V0.
    float Slope(float u) const {
        // The motion from 0 to 10 with v0 0 has slope 15 at u 0.5. At u 1 the slope is 0 whatever
        // v0 is, so a finished motion passes on no speed.
        const float u2 = u * u;
        return (6.0f * u2 - 6.0f * u) * p0 - (6.0f * u2 - 6.0f * u) * p1 + (3.0f * u2 - 4.0f * u + 1.0f) * v0;
    }
};

// How far the motion has run: the control's time over the duration, clamped
// into [0, 1] (NaN passes). A duration of 0 or less moves at once.
float Fraction(const AnimaControl& control, float duration) {
    if (!(duration > 0.0f)) return 1.0f;
    const float u = control.Time / duration;
    if (u < 0.0f) return 0.0f;
    if (u > 1.0f) return 1.0f;
    return u;
}

// Continues from where the motion is, with its speed, towards `target`.
void Retarget(AnimaControl& control, float duration, float& initialPos, float& initialVelocity, float oldTarget) {
    // The fraction is taken before the time is reset, and Motion holds copies, so writing
    // initialPos does not disturb the slope. Halfway from 0 to 10 with no start slope this leaves
    // 5 and 15. The new end comes in when the caller next evaluates the motion.
    const float u = Fraction(control, duration);
    const Motion motion{initialPos, oldTarget, initialVelocity};
    initialPos = motion.Position(u);
    initialVelocity = motion.Slope(u);
    control.Time = 0.0f;
}

// The min and max of one axis of a box.
float& MinOf(TBox3D<float>& box, bool x) { return x ? box.min.x : box.min.y; }
float& MaxOf(TBox3D<float>& box, bool x) { return x ? box.max.x : box.max.y; }

// Moves a pair to start at `position`, keeping its extent.
void MoveTo(float& min, float& max, float position) {
    // The max goes first, as it needs the old min: a pair 10, 30 moved to 5 becomes 5, 25.
    max = position + max - min;
    min = position;
}

Volume* VolumeOf(BaseSGElement& element) {
    TGetVolumeVisitor visitor;
    element.Accept(visitor);
    return visitor.Volume;
}

}  // namespace

// ---- TimerTrack ----

TimerTrack::TimerTrack() : IAnimaTrack(AnimaControl::Create()) {}

TimerTrack::~TimerTrack() = default;

bool TimerTrack::IsActive() { return m_Finished == 0; }

bool TimerTrack::HasValue() { return m_Finished == 0; }

void TimerTrack::Start(IServiceProvider*) {
    m_StartTick = GetTickCount();
    if (AnimaControl* control = m_AnimaControl.get()) {
        control->TimeBegin = 0.0f;
        control->TimeEnd = float(m_MaxValue);
    }
}

shared_ptr<IAnimaTrack> TimerTrack::Clone() { return shared_ptr<IAnimaTrack>(new TimerTrack(*this)); }

IBaseAnimatedVariableProvider* TimerTrack::QueryProvider(const TypeDesc* type) {
    return QueryFacet<float, int32_t, CString, CStringA>(this, type);
}

// Advances the count from the clock, not from the control's time, on each GetValue call. False
// means there is no control, and callers then return without writing. Of the play rate only zero
// matters here.
bool TimerTrack::Tick() {
    const AnimaControl* control = m_AnimaControl.get();
    if (!control) return false;
    const uint32_t now = GetTickCount();
    if (control->PlayRate == 0.0f) {
        // Paused: the start moves with the clock, so the count resumes where it stopped.
        m_StartTick = now - uint32_t(m_Elapsed);
        return true;
    }
    // Modulo 2^32, so a wrap of the counter during the count is harmless.
    const uint32_t elapsed = now - m_StartTick;
    m_Elapsed = int32_t(elapsed);
    // In 64 bits: the bounds plus or minus the elapsed time cannot overflow.
    if (m_Reverse != 0) {
        // With bounds 0 and 5000, 1200 elapsed gives 3800; at 6000 the difference is -1000, which
        // is held at 0 and ends the count.
        m_Value = int32_t(std::max<int64_t>(int64_t(m_MaxValue) - elapsed, m_MinValue));
        if (m_Value == m_MinValue) m_Finished = 1;
    } else {
        m_Value = int32_t(std::min<int64_t>(int64_t(m_MinValue) + elapsed, m_MaxValue));
        if (m_Value == m_MaxValue) m_Finished = 1;
    }
    return true;
}

float TimerTrack::GetValue(float& out) {
    if (!Tick()) return 0.0f;
    out = float(double(m_Value) / 1000.0);
    return m_AnimaControl->Weight;
}

float TimerTrack::GetValue(int32_t& out) {
    if (!Tick()) return 0.0f;
    out = m_Value / 1000;
    return m_AnimaControl->Weight;
}

float TimerTrack::GetValue(CString& out) {
    if (!Tick()) return 0.0f;
    CString text;
    // One is added before truncation, so a countdown shows 3 for 2999 and still 1 at 0, while
    // exactly 3000 gives 4.
    text.Format(u"%d", int32_t(double(m_Value) / 1000.0 + 1.0));
    out = text;
    return m_AnimaControl->Weight;
}

float TimerTrack::GetValue(CStringA& out) {
    if (!Tick()) return 0.0f;
    CStringA text;
    text.Format("%d", int32_t(double(m_Value) / 1000.0 + 1.0));
    out = text;
    return m_AnimaControl->Weight;
}

TDesC8 TimerTrack::GetClassName() const { return "TimerTrack"; }

const TypeDesc* TimerTrack::GetType() const { return TypeOf<TimerTrack>(); }

void TimerTrack::Serialize(ISerializator& serializator) {
    IAnimaTrack::Serialize(serializator);
    serializator.Process(MakeMember("MinValue", m_MinValue, kAttribute));
    serializator.Process(MakeMember("MaxValue", m_MaxValue, kAttribute));
    serializator.Process(MakeMember("Reverse", m_Reverse, kAttribute));
}

// ---- IntervalTrack ----

IntervalTrack::IntervalTrack() : IAnimaTrack(AnimaControl::Create()) {}

IntervalTrack::~IntervalTrack() = default;

shared_ptr<IAnimaTrack> IntervalTrack::Clone() { return shared_ptr<IAnimaTrack>(new IntervalTrack(*this)); }

// The float provider is returned whatever type is asked for.
IBaseAnimatedVariableProvider* IntervalTrack::QueryProvider(const TypeDesc*) {
    return static_cast<IAnimatedVariableProvider<float>*>(this);
}

// m_CurrentIndex is the wanted end and m_TargetIndex the end last handled, so a difference between
// them is the request for a new motion.
float IntervalTrack::GetValue(float& out) {
    AnimaControl* control = m_AnimaControl.get();
    if (!control) return 0.0f;
    // Also true when either is not a number.
    if (!(m_CurrentIndex == m_TargetIndex)) UpdateIndex(*control);
    out = Motion{m_InitialPos, m_CurrentIndex, m_InitialVelocity}.Position(Fraction(*control, m_Time));
    return control->Weight;
}

// Brings the wanted index into range, then restarts the motion. A loop has the period max; start
// and old end shift together, which leaves the slope unchanged.
void IntervalTrack::UpdateIndex(AnimaControl& control) {
    const float c = m_CurrentIndex, t = m_TargetIndex, min = m_MinValue, max = m_MaxValue;
    if (m_Loop != 0) {
        // With max 4, target 4 and current 5, the old end becomes 0 and the new one 1.
        if (c > max && t == max) {
            // From the end to the next step: the same place one period back.
            m_TargetIndex -= max;
            m_InitialPos -= max;
            m_CurrentIndex -= max;
        } else if (c > max) {
            // From elsewhere the end itself comes first; wrapping waits for a later request.
            m_CurrentIndex = max;
        } else if (c < min) {
            // With min 0, max 4, target 0 and current -1, a track resting at 0 now goes from 4 to
            // 3.
            m_TargetIndex += max;
            m_CurrentIndex += max;
            m_InitialPos += max;
        }
    } else if (c > max) {
        m_CurrentIndex = max;
    } else if (c < min) {
        m_CurrentIndex = min;
    }
    // Needs the shifted start and the old end, so m_TargetIndex is overwritten only afterwards.
    Retarget(control, m_Time, m_InitialPos, m_InitialVelocity, m_TargetIndex);
    m_TargetIndex = m_CurrentIndex;
}

TDesC8 IntervalTrack::GetClassName() const { return "IntervalTrack"; }

const TypeDesc* IntervalTrack::GetType() const { return TypeOf<IntervalTrack>(); }

void IntervalTrack::Serialize(ISerializator& serializator) {
    IAnimaTrack::Serialize(serializator);
    serializator.Process(MakeMember("CurrentIndex", m_CurrentIndex, kAttribute));
    serializator.Process(MakeMember("Time", m_Time, kAttribute));
    serializator.Process(MakeMember("InitialPos", m_InitialPos, kAttribute));
    serializator.Process(MakeMember("InitialVelocity", m_InitialVelocity, kAttribute));
    serializator.Process(MakeMember("TargetIndex", m_TargetIndex, kAttribute));
    serializator.Process(MakeMember("MinValue", m_MinValue, kAttribute));
    serializator.Process(MakeMember("MaxValue", m_MaxValue, kAttribute));
    serializator.Process(MakeMember("Loop", m_Loop, kAttribute));
}

// ---- FrameScrollTrack ----

FrameScrollTrack::FrameScrollTrack() : IAnimaTrack(AnimaControl::Create()) {}

FrameScrollTrack::~FrameScrollTrack() = default;

// A step of 0 selects block mode, which reports a value at all times; step mode does so until the
// control's time is past m_Time.
bool FrameScrollTrack::HasValue() {
    if (m_Step == 0.0f) return true;
    const AnimaControl* control = m_AnimaControl.get();
    return control && m_Time >= control->Time;
}

// The copy made by Clone starts with the source's container reference, which the controller gets
// to remap here.
void FrameScrollTrack::OnCloned(CloneController& controller, const IAnimaTrack&) {
    controller.RemapWeakRef(m_Container);
}

shared_ptr<IAnimaTrack> FrameScrollTrack::Clone() { return shared_ptr<IAnimaTrack>(new FrameScrollTrack(*this)); }

IBaseAnimatedVariableProvider* FrameScrollTrack::QueryProvider(const TypeDesc*) {
    return static_cast<IAnimatedVariableProvider<VolumeBox>*>(this);
}

float FrameScrollTrack::GetValue(VolumeBox& out) {
    const shared_ptr<BaseSGElement> container = m_Container.lock();
    AnimaControl* control = m_AnimaControl.get();
    if (!container || !control) return 0.0f;
    if (m_Step == 0.0f) {
        const shared_ptr<Layout> layout = SGConvert<Layout>(container);
        return layout ? ScrollToBlock(*layout, *control, out) : 0.0f;
    }
    const shared_ptr<Frame> frame = SGConvert<Frame>(container);
    return frame ? ScrollByStep(*frame, *control, out) : 0.0f;
}

float FrameScrollTrack::ScrollToBlock(Layout& layout, AnimaControl& control, VolumeBox& out) {
    const bool x = layout.m_Type == Layout::kLeftRight;
    if (m_CurrentBlock != m_LastBlock) UpdateBlock(layout, control);
    const Layout::Children& children = layout.m_Children;
    // The unsigned cast turns a negative index into a huge one, so one comparison covers both
    // ends.
    if (uint32_t(m_CurrentBlock) >= children.size()) return control.Weight;
    Volume* block = children[uint32_t(m_CurrentBlock)] ? VolumeOf(*children[uint32_t(m_CurrentBlock)]) : nullptr;
    if (!block) return 0.0f;

    const float p = Motion{m_InitialPos, MinOf(block->LocalBox, x), m_InitialVelocity}.Position(Fraction(control, m_Time));
    // Scrolling to a block at 200 ends with the layout's start at -200, which brings the block to
    // 0.
    const float s = -p;
    // The layout's own box moves as well as the output. The output keeps the extent it came in
    // with, so it has to be filled on entry.
    MoveTo(MinOf(layout.LocalBox, x), MaxOf(layout.LocalBox, x), s);
    if (x)
        MoveTo(out.MinX.Value, out.MaxX.Value, s);
    else
        MoveTo(out.MinY.Value, out.MaxY.Value, s);
    return control.Weight;
}

void FrameScrollTrack::UpdateBlock(Layout& layout, AnimaControl& control) {
    const Layout::Children& children = layout.m_Children;
    // Without children the update is tried again at the next call.
    if (children.empty()) return;
    // Covers a list that has shrunk, and a negative index: with 3 children, 7 becomes 2.
    if (uint32_t(m_LastBlock) >= children.size()) m_LastBlock = int32_t(children.size() - 1);
    Volume* block = children[uint32_t(m_LastBlock)] ? VolumeOf(*children[uint32_t(m_LastBlock)]) : nullptr;
    if (!block) return;
    Retarget(control, m_Time, m_InitialPos, m_InitialVelocity, MinOf(block->LocalBox, layout.m_Type == Layout::kLeftRight));
    // Set only after the old block has served as the old end; on the early returns the difference
    // stays and the update is tried again.
    m_LastBlock = m_CurrentBlock;
}

float FrameScrollTrack::ScrollByStep(Frame& frame, AnimaControl& control, VolumeBox& out) {
    Layout* content = frame.m_Content.get();
    if (!content) return 0.0f;
    // In step mode m_CurrentBlock is a request: its sign gives the direction, and UpdateStep sets
    // it back to 0, so one request makes one step.
    if (m_CurrentBlock != 0) UpdateStep(frame, *content, control);
    const float p = Motion{m_InitialPos, m_Destination, m_InitialVelocity}.Position(Fraction(control, m_Time));
    MoveTo(content->LocalBox.min.y, content->LocalBox.max.y, p);
    // The pair of the axis that moves.
    MoveTo(out.MinY.Value, out.MaxY.Value, p);
    return control.Weight;
}

void FrameScrollTrack::UpdateStep(Frame& frame, Layout& content, AnimaControl& control) {
    constexpr float e = 1.1920929e-7f;
    const float u = Fraction(control, m_Time);
    // Taken before m_InitialPos is overwritten, since the slope belongs to the old motion.
    const float velocity = Motion{m_InitialPos, m_Destination, m_InitialVelocity}.Slope(u);
    const float top = content.LocalBox.min.y;
    m_InitialPos = top;

    const Functor* callback = nullptr;
    const float sign = m_CurrentBlock > 0 ? 1.0f : -1.0f;
    // At top -100 a step of 150 aims at 50 with positive sign, which is cut to 0 and selects
    // m_OnBegin, and at -250 with negative sign.
    m_Destination = sign * m_Step + top;
    if (m_Destination > -e) {
        m_Destination = 0.0f;
        callback = &m_OnBegin;
    }
    const float frameHeight = frame.LocalBox.max.y - frame.LocalBox.min.y;
    const float contentHeight = content.LocalBox.max.y - content.LocalBox.min.y;
    // The start at which the content's end meets the frame's: 300 - 500 = -200, so -250 is cut to
    // -200. Content shorter than the frame gives a positive number, and 0 is used to hold it at
    // the top.
    float limit = frameHeight - contentHeight;
    if (limit > -e) {
        limit = 0.0f;
        callback = &m_OnFewContent;
    }
    if (m_Destination < limit + e) {
        m_Destination = limit;
        // With a limit of 0 the choice of m_OnFewContent stands.
        if (std::fabs(limit) > e) callback = &m_OnEnd;
    }

    m_InitialVelocity = velocity;
    control.Time = 0.0f;
    control.TimeEnd = m_Time;
    m_CurrentBlock = 0;
    // Last: the callback may change the track.
    if (callback && *callback) {
        // A copy is called, so that a handler may replace the member it was started from.
        const Functor call = *callback;
        call();
    }
}

TDesC8 FrameScrollTrack::GetClassName() const { return "FrameScrollTrack"; }

const TypeDesc* FrameScrollTrack::GetType() const { return TypeOf<FrameScrollTrack>(); }

void FrameScrollTrack::Serialize(ISerializator& serializator) {
    IAnimaTrack::Serialize(serializator);
    ISerializator::SerializeWeakRef(serializator, MakeMember("Container", m_Container, kAttribute));
    serializator.Process(MakeMember("CurrentBlock", m_CurrentBlock, kAttribute));
    serializator.Process(MakeMember("Time", m_Time, kAttribute));
    serializator.Process(MakeMember("InitialPos", m_InitialPos, kAttribute));
    serializator.Process(MakeMember("InitialVelocity", m_InitialVelocity, kAttribute));
    serializator.Process(MakeMember("Step", m_Step, kAttribute));
    serializator.Process(MakeMember("OnBegin", m_OnBegin, kAttribute));
    serializator.Process(MakeMember("OnEnd", m_OnEnd, kAttribute));
    serializator.Process(MakeMember("OnFewContent", m_OnFewContent, kAttribute));
}

}  // namespace mirel::tm
