#pragma once
// What every track shares: the time control tm::AnimaControl (one control may
// drive several tracks in step) and the abstract track tm::IAnimaTrack.
// Main thread only.

#include <cstdint>

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Serialization/Serializator.h"

namespace mirel::tm {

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

// A track: one animated value over time, driven by its (possibly shared) control.
class IAnimaTrack : public Referenced, public ISerializable {
public:
    explicit IAnimaTrack(shared_ptr<AnimaControl> control = nullptr) : m_AnimaControl(std::move(control)) {}
    IAnimaTrack(const IAnimaTrack&) = default;
    ~IAnimaTrack() override;

    CStringA m_Name;
    shared_ptr<AnimaControl> m_AnimaControl;  // may be null
};
TM_TYPE_NAME("class tm::IAnimaTrack", IAnimaTrack)

}  // namespace mirel::tm
