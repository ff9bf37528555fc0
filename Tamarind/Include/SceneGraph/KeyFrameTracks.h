#pragma once
// tm::AnimaTrack<T>: the key-frame track of one value type. At the control's
// time (mapped into the playing range by the clamper; a degenerate range
// means the keys' own range) it gives the value between the two keys around
// that time, linear or, with tangents, cubic Hermite, by the rule of the
// value type, and the control's Weight. The matrix track holds three sets
// (positions, rotations, scales) and answers one facet per value type.
//
//     tm::shared_ptr<tm::AnimaTrack<float>> track(new tm::AnimaTrack<float>(tm::AnimaControl::Create()));
//     track->m_Keys = keys;
//     track->UpdateTime(0.04f, frameId);
//     float weight = track->GetValue(value);
//     if (weight > 0.0f) {
//         // value counts with weight; 0: the track gives nothing
//     }
//
// Class names: "TrackReal", "TrackInt", "TrackUint", "TrackUtcTime",
// "TrackColor", "TrackVolumeBox", "TrackString", "TrackStringA", "TrackVec2",
// "TrackVec3", "TrackVec4", "TrackQuat", "TrackScale", "TrackBox2D" (float
// rectangles), "TrackRect" (integer rectangles), "TrackBox3D", "TrackMat4".
// Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Core/Types.h"
#include "Core/UtcTime.h"
#include "SceneGraph/AnimaTrack.h"
#include "SceneGraph/KeyFrames.h"
#include "SceneGraph/Volume.h"

#include <cstdint>

namespace mirel::tm {

// HasValue of a track over one key-frame set: true for a degenerate playing
// range; otherwise whether the mapped time lies within the keys (two at
// least). False without a control.
template <class T>
bool KeysHaveValue(IAnimaTrack& track, const KeyFrames<T>* keys) {
    const AnimaControl* control = track.m_AnimaControl.get();
    if (!control) return false;
    if (control->TimeBegin == control->TimeEnd) return true;
    if (!keys || keys->m_Keys.size() < 2) return false;
    const float t = track.m_Clamper.Apply(control->Time, control->TimeBegin, control->TimeEnd);
    return keys->m_Keys.front().Time <= t && t <= keys->m_Keys.back().Time;
}

template <class T>
class AnimaTrack : public AnimaTrackHelper, public IAnimatedVariableProvider<T> {
public:
    explicit AnimaTrack(shared_ptr<AnimaControl> control = nullptr) : AnimaTrackHelper(std::move(control)) {}
    // Shares the key frames; copies the key index.
    AnimaTrack(const AnimaTrack&) = default;
    ~AnimaTrack() override;

    // True for a degenerate playing range; otherwise whether the mapped time
    // lies within the keys (two at least). False without a control.
    bool HasValue() override;
    // A copy; with CloneKeys it gets its own copy of the key frames.
    shared_ptr<IAnimaTrack> Clone() override;
    // The one facet, whatever the type.
    IBaseAnimatedVariableProvider* QueryProvider(const TypeDesc* type) override;

    // The value at the control's time and the control's Weight; weight 0 and
    // `out` untouched without keys or without a control.
    float GetValue(T& out) override;

    TDesC8 GetClassName() const override;
    const TypeDesc* GetType() const override;
    // The track's base members, then "Keys" (a shared child object).
    void Serialize(ISerializator& serializator) override;

    shared_ptr<KeyFrames<T>> m_Keys;
    int32_t m_KeyIndex = 1;  // where the last search ended; the next starts there
};

// The matrix track: positions, rotations and scales, each with its own key
// set and key index; the matrix variable composes them.
template <>
class AnimaTrack<TMatrix4<float>> : public AnimaTrackHelper,
                                    public IAnimatedVariableProvider<TVec3<float>>,
                                    public IAnimatedVariableProvider<TQuat<float>>,
                                    public IAnimatedVariableProvider<TScale<float>> {
public:
    explicit AnimaTrack(shared_ptr<AnimaControl> control = nullptr) : AnimaTrackHelper(std::move(control)) {}
    // Shares the three sets; copies the key indices.
    AnimaTrack(const AnimaTrack&) = default;
    ~AnimaTrack() override;

    // A copy sharing the three sets, CloneKeys or not.
    shared_ptr<IAnimaTrack> Clone() override;
    // Positions for TVec3<float>, rotations for TQuat<float>, scales for any other type.
    IBaseAnimatedVariableProvider* QueryProvider(const TypeDesc* type) override;

    float GetValue(TVec3<float>& out) override;
    float GetValue(TQuat<float>& out) override;
    float GetValue(TScale<float>& out) override;

    // Replaces the positions by a new empty set and returns it.
    shared_ptr<KeyFrames<TVec3<float>>> ResetPositions();

    TDesC8 GetClassName() const override;
    const TypeDesc* GetType() const override;
    // The track's base members, then "Positions", "Rotations" and "Scales".
    void Serialize(ISerializator& serializator) override;

    shared_ptr<KeyFrames<TVec3<float>>> m_Positions;
    shared_ptr<KeyFrames<TQuat<float>>> m_Rotations;
    shared_ptr<KeyFrames<TScale<float>>> m_Scales;
    int32_t m_PositionIndex = 1;
    int32_t m_RotationIndex = 1;
    int32_t m_ScaleIndex = 1;
};

template <NamedType T>
const char* TmTypeName(TypeTag<AnimaTrack<T>>*) {
    return tm_private::TemplateTypeName("class tm::AnimaTrack", tm_private::TypeNameOf<T>());
}

// Instantiated in KeyFrameTracks.cpp.
extern template class AnimaTrack<float>;
extern template class AnimaTrack<int32_t>;
extern template class AnimaTrack<uint32_t>;
extern template class AnimaTrack<UtcTime>;
extern template class AnimaTrack<Color>;
extern template class AnimaTrack<VolumeBox>;
extern template class AnimaTrack<CString>;
extern template class AnimaTrack<CStringA>;
extern template class AnimaTrack<TVec2<float>>;
extern template class AnimaTrack<TVec3<float>>;
extern template class AnimaTrack<TVec4<float>>;
extern template class AnimaTrack<TQuat<float>>;
extern template class AnimaTrack<TScale<float>>;
extern template class AnimaTrack<TBox2D<float>>;
extern template class AnimaTrack<TBox2D<int32_t>>;
extern template class AnimaTrack<TBox3D<float>>;

}  // namespace mirel::tm
