#pragma once
// Tracks whose value comes from a clock or from a target that other code
// moves, not from key frames:
// - tm::TimerTrack counts milliseconds of the tick counter (Core/Tick.h) up
//   from MinValue or down from MaxValue and gives them as seconds (float),
//   whole seconds (int) or the text of the running second ("%d");
// - tm::IntervalTrack follows CurrentIndex, which other code sets, with a
//   short cubic motion that keeps its speed when the index changes again,
//   optionally wrapping around [MinValue, MaxValue];
// - tm::FrameScrollTrack scrolls a layout to one of its children (block
//   mode, Step 0) or the content of a frame by steps of Step (step mode),
//   with callbacks at the ends.
// Each makes its own control; one read from the file replaces it.
//
//     tm::shared_ptr<tm::IntervalTrack> track(new tm::IntervalTrack());
//     track->m_MaxValue = 10.0f;
//     variable->AddTrack(track);
//     track->m_CurrentIndex = 3.0f;   // the value glides to 3 over m_Time seconds
//
// Main thread only.

#include "Core/Functor.h"
#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "SceneGraph/AnimaTrack.h"
#include "SceneGraph/BaseSGElement.h"
#include "SceneGraph/Volume.h"

#include <cstdint>

namespace mirel::tm {

class CloneController;
class Frame;
class Layout;

class TimerTrack : public IAnimaTrack,
                   public IAnimatedVariableProvider<float>,
                   public IAnimatedVariableProvider<int32_t>,
                   public IAnimatedVariableProvider<CString>,
                   public IAnimatedVariableProvider<CStringA> {
public:
    TimerTrack();
    TimerTrack(const TimerTrack&) = default;
    ~TimerTrack() override;

    // Until the count has reached its end.
    bool IsActive() override;
    bool HasValue() override;
    // Starts the count now; the control's range becomes [0, MaxValue].
    void Start(IServiceProvider* services) override;
    shared_ptr<IAnimaTrack> Clone() override;
    // The float, int, CString and CStringA facets; null for any other type.
    IBaseAnimatedVariableProvider* QueryProvider(const TypeDesc* type) override;

    // Each reads the tick counter first; all return the control's Weight
    // (0 without a control, nothing written).
    float GetValue(float& out) override;    // seconds
    float GetValue(int32_t& out) override;  // whole seconds, truncated
    float GetValue(CString& out) override;  // "%d" of the running second: Value / 1000 + 1
    float GetValue(CStringA& out) override;

    TDesC8 GetClassName() const override;
    const TypeDesc* GetType() const override;
    // The base keys, then "MinValue", "MaxValue", "Reverse".
    void Serialize(ISerializator& serializator) override;

    int32_t m_Reverse = 0;     // counts down from MaxValue
    uint32_t m_StartTick = 0;  // tick counter at the start (moved on while paused)
    int32_t m_Elapsed = 0;     // milliseconds
    int32_t m_Value = 0;       // milliseconds
    int32_t m_MinValue = 0;
    int32_t m_MaxValue = 0;
    int32_t m_Finished = 0;  // set for good once Value reaches its end

private:
    // Advances the count by the tick counter; false without a control.
    bool Tick();
};
TM_TYPE_NAME("class tm::TimerTrack", TimerTrack)

class IntervalTrack : public IAnimaTrack, public IAnimatedVariableProvider<float> {
public:
    IntervalTrack();
    IntervalTrack(const IntervalTrack&) = default;
    ~IntervalTrack() override;

    shared_ptr<IAnimaTrack> Clone() override;
    // The float facet, whatever the type.
    IBaseAnimatedVariableProvider* QueryProvider(const TypeDesc* type) override;

    // Restarts the motion when CurrentIndex changed, then writes the position
    // and returns the control's Weight (0 without a control).
    float GetValue(float& out) override;

    TDesC8 GetClassName() const override;
    const TypeDesc* GetType() const override;
    // The base keys, then "CurrentIndex", "Time", "InitialPos",
    // "InitialVelocity", "TargetIndex", "MinValue", "MaxValue", "Loop".
    void Serialize(ISerializator& serializator) override;

    float m_CurrentIndex = 0.0f;  // set by other code
    float m_TargetIndex = 0.0f;   // where the motion in progress runs to
    float m_InitialPos = 0.0f;    // start of that motion
    float m_InitialVelocity = 0.0f;
    float m_Time = 0.2f;  // duration of one motion in the control's time; <= 0 moves at once
    float m_MinValue = 0.0f;
    float m_MaxValue = 0.0f;
    int32_t m_Loop = 1;  // MaxValue and MinValue are one place: stepping past one continues from the other

private:
    // Wraps or clamps CurrentIndex and starts a motion towards it.
    void UpdateIndex(AnimaControl& control);
};
TM_TYPE_NAME("class tm::IntervalTrack", IntervalTrack)

class FrameScrollTrack : public IAnimaTrack, public IAnimatedVariableProvider<VolumeBox> {
public:
    FrameScrollTrack();
    // Shares the container and the callbacks.
    FrameScrollTrack(const FrameScrollTrack&) = default;
    ~FrameScrollTrack() override;

    // Block mode always; step mode while a motion runs.
    bool HasValue() override;
    // Points the container at its clone.
    void OnCloned(CloneController& controller, const IAnimaTrack& source) override;
    shared_ptr<IAnimaTrack> Clone() override;
    // The box facet, whatever the type.
    IBaseAnimatedVariableProvider* QueryProvider(const TypeDesc* type) override;

    // Moves the container's layout (block mode) or the frame's content (step
    // mode) and the matching pair of `out`. 0 without a live container of the
    // mode's class, a control, or a volume for the block; the control's
    // Weight, nothing written, for a block out of range.
    float GetValue(VolumeBox& out) override;

    TDesC8 GetClassName() const override;
    const TypeDesc* GetType() const override;
    // The base keys, then "Container", "CurrentBlock", "Time", "InitialPos",
    // "InitialVelocity", "Step", "OnBegin", "OnEnd", "OnFewContent".
    void Serialize(ISerializator& serializator) override;

    weak_ptr<BaseSGElement> m_Container;  // a layout (block mode) or a frame (step mode)
    int32_t m_CurrentBlock = 0;  // block mode: the child to show; step mode: the sign requests one step
    int32_t m_LastBlock = 0;     // block mode: the child the motion runs to
    float m_Destination = 0.0f;  // step mode: where the motion ends
    float m_InitialPos = 0.0f;
    float m_InitialVelocity = 0.0f;
    float m_Time = 0.2f;
    float m_Step = 0.0f;  // 0: block mode
    Functor m_OnBegin;       // step mode reached the beginning
    Functor m_OnEnd;         // step mode reached the end
    Functor m_OnFewContent;  // the content fits in the frame

private:
    float ScrollToBlock(Layout& layout, AnimaControl& control, VolumeBox& out);
    void UpdateBlock(Layout& layout, AnimaControl& control);
    float ScrollByStep(Frame& frame, AnimaControl& control, VolumeBox& out);
    void UpdateStep(Frame& frame, Layout& content, AnimaControl& control);
};
TM_TYPE_NAME("class tm::FrameScrollTrack", FrameScrollTrack)

}  // namespace mirel::tm
