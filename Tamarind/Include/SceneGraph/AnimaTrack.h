#pragma once
// What every track shares: the time control tm::AnimaControl (one control may
// drive several tracks in step), the before/after range modes tm::Clamper,
// the abstract track tm::IAnimaTrack and the typed value facet
// tm::IAnimatedVariableProvider<T> through which a variable reads a track.
// The key-frame tracks are in "SceneGraph/KeyFrameTracks.h".
//
//     if (track->UpdateTime(frame.TimeStep, frame.FrameId)) {
//         auto* facet = static_cast<tm::IAnimatedVariableProvider<float>*>(track->QueryProvider(tm::TypeOf<float>()));
//         float weight = facet->GetValue(value);
//         if (weight > 0.0f) {
//             // value counts with weight; 0: the track gives nothing
//         }
//     }
//
// Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Serialization/Serializator.h"

#include <cstdint>

namespace mirel::tm {

class CloneController;
class IServiceProvider;

// A tm::shared_ptr<T> member whose counted class is not serializable by
// itself (a control, a key-frame set): through the shared-object operation,
// so that one object named twice in a file is one object; read into a new
// default T, its members named by T::Serialize.
template <class T>
void SerializeSharedRecord(ISerializator& serializator, const ISerializator::Member<shared_ptr<T>>& member) {
    ISerializator::ObjectHolder holder;
    holder.object = *member.value;
    holder.create = &ISerializator::CreateInstance<T>;
    holder.serialize = [](ISerializator::ObjectHolder& held, ISerializator& s) {
        if (T* record = dynamic_cast<T*>(held.object.get())) record->Serialize(s);
    };
    holder.target = member.value;
    holder.baseType = TypeOf<T>();
    holder.assign = &ISerializator::AssignShared<T>;
    serializator.ProcessSharedGroup(ISerializator::Untyped(member), holder);
}

// The shared, counted time source of tracks.
class AnimaControl : public Referenced {
public:
    // A control with the defaults, counted once for the caller.
    static shared_ptr<AnimaControl> Create();

    ~AnimaControl() override;

    // The members as attributes, in this order: "Time", "Enabled", "Weight",
    // "PlayRate", "TimeBegin", "TimeEnd", "ClampTime", "EnableClone".
    void Serialize(ISerializator& serializator);

    float Time = 0.0f;    // current position in seconds
    int32_t FrameId = -1;  // the last frame in which the control advanced; not serialized
    int32_t Enabled = 1;
    float Weight = 1.0f;
    float PlayRate = 1.0f;
    float TimeBegin = 0.0f;
    float TimeEnd = 0.0f;
    int32_t ClampTime = 2;  // 0 free, 1 clamped into the range, 2 moved back by whole double periods
    int32_t EnableClone = 1;
};
TM_TYPE_NAME("class tm::AnimaControl", AnimaControl)

// Clamper modes as texts: 0 "const", 1 "looped", 2 "osc", another value the
// empty text. Reading compares exactly; "Const", "Looped", "Osc" and the
// digits "0" to "2" read too, any other text reads as 0.
TDesC8 ClampModeToText(int32_t mode);
int32_t ClampModeFromText(const TDesC8& text);

// How a track maps a time outside its range [b, e]: `Begin` for times before
// it, `End` for times after it.
struct Clamper {
    enum Mode : int32_t { kConst = 0, kLooped = 1, kOsc = 2 };

    int32_t Begin = kConst;
    int32_t End = kConst;

    // The time mapped into [b, e]: held at the edge (const), repeated
    // (looped) or run back and forth (osc, period 2 * (e - b)); a mode
    // outside the table only clamps. A range of 0.001 or less gives e.
    float Apply(float t, float b, float e) const;

    // "Begin" and "End" as attributes, by their mode texts.
    void Serialize(ISerializator& serializator);
};
TM_TYPE_NAME("struct tm::Clamper", Clamper)

// A track's value facet of any type: only the destructor is common.
class IBaseAnimatedVariableProvider {
public:
    virtual ~IBaseAnimatedVariableProvider();
};

// A track's value facet of type T. It lives and dies with its track.
template <class T>
class IAnimatedVariableProvider : public IBaseAnimatedVariableProvider {
public:
    // Writes the track's present value and returns the weight to mix it
    // with; at 0 the track gives nothing and `out` may be left as it was.
    virtual float GetValue(T& out) = 0;
};

// QueryProvider of a track with several facets: the facet of `track` whose
// value type `type` names, among Ts; null for any other type.
template <class... Ts, class Track>
IBaseAnimatedVariableProvider* QueryFacet(Track* track, const TypeDesc* type) {
    IBaseAnimatedVariableProvider* found = nullptr;
    ((type == TypeOf<Ts>() && (found = static_cast<IAnimatedVariableProvider<Ts>*>(track))) || ...);
    return found;
}

// A track: one animated value over time, driven by its (possibly shared) control.
class IAnimaTrack : public Referenced, public ISerializable {
public:
    explicit IAnimaTrack(shared_ptr<AnimaControl> control = nullptr) : m_AnimaControl(std::move(control)) {}
    // Shares the name and the control; copies the clamper and the flags.
    IAnimaTrack(const IAnimaTrack&) = default;
    ~IAnimaTrack() override;

    // Whether the track still runs at its control's time: a degenerate range
    // always does; forward (rate >= 0) it runs until TimeEnd unless `End`
    // repeats, backward until TimeBegin unless `Begin` repeats. False without
    // a control.
    virtual bool IsActive();
    // Whether the track can give a value now. The base can.
    virtual bool HasValue();
    // Advances the control for the frame (the common time step below).
    virtual bool UpdateTime(float timeStep, int32_t frameId);
    // Called when the owning variable starts. The base does nothing.
    virtual void Start(IServiceProvider* services);
    // Called on a fresh clone while an animator is cloned, with the source
    // track. The base does nothing.
    virtual void OnCloned(CloneController& controller, const IAnimaTrack& source);
    // A new track of the same class.
    virtual shared_ptr<IAnimaTrack> Clone() = 0;
    // The value facet for that value type (a track with one facet answers it
    // for every type).
    virtual IBaseAnimatedVariableProvider* QueryProvider(const TypeDesc* type) = 0;

    // The time step every track class shares: false without a control or with
    // a disabled one; a control already advanced in this frame stays; else
    // Time moves by PlayRate * timeStep and is kept in its range by ClampTime.
    bool UpdateBaseTime(float timeStep, int32_t frameId);

    // "Name", "AnimaControl" (a shared child object), the clamper's "Begin"
    // and "End", "CloneKeys", all but the control as attributes. Every track
    // class writes these first.
    void Serialize(ISerializator& serializator) override;

    CStringA m_Name;
    shared_ptr<AnimaControl> m_AnimaControl;  // may be null
    Clamper m_Clamper;
    int32_t m_Discard = 0;    // set with the control's Enabled = 0 by a track that has ended for good; not serialized
    int32_t m_Reserved = 0;   // copied with the track, not serialized, read by no operation here
    int32_t m_CloneKeys = 0;  // flag: clones get their own copy of the key frames
};
TM_TYPE_NAME("class tm::IAnimaTrack", IAnimaTrack)

// The base of every key-frame track.
class AnimaTrackHelper : public IAnimaTrack {
public:
    using IAnimaTrack::IAnimaTrack;
};

}  // namespace mirel::tm
