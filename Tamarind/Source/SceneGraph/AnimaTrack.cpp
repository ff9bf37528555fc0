#include "SceneGraph/AnimaTrack.h"

#include <cmath>

namespace mirel::tm {

// ---- AnimaControl ----

shared_ptr<AnimaControl> AnimaControl::Create() { return shared_ptr<AnimaControl>(new AnimaControl()); }

AnimaControl::~AnimaControl() = default;

void AnimaControl::Serialize(ISerializator& serializator) {
    serializator.Process(MakeMember("Time", Time, MemberFlags::Attribute));
    serializator.Process(MakeMember("Enabled", Enabled, MemberFlags::Attribute));
    serializator.Process(MakeMember("Weight", Weight, MemberFlags::Attribute));
    serializator.Process(MakeMember("PlayRate", PlayRate, MemberFlags::Attribute));
    serializator.Process(MakeMember("TimeBegin", TimeBegin, MemberFlags::Attribute));
    serializator.Process(MakeMember("TimeEnd", TimeEnd, MemberFlags::Attribute));
    serializator.Process(MakeMember("ClampTime", ClampTime, MemberFlags::Attribute));
    serializator.Process(MakeMember("EnableClone", EnableClone, MemberFlags::Attribute));
}

// ---- Clamper ----

TDesC8 ClampModeToText(int32_t mode) {
    switch (mode) {
        case Clamper::kConst:
            return "const";
        case Clamper::kLooped:
            return "looped";
        case Clamper::kOsc:
            return "osc";
        default:
            return TDesC8();
    }
}

int32_t ClampModeFromText(const TDesC8& text) {
    static const struct {
        const char* text;
        int32_t mode;
    } kTexts[] = {
        {"looped", Clamper::kLooped}, {"Looped", Clamper::kLooped}, {"1", Clamper::kLooped},
        {"const", Clamper::kConst},   {"Const", Clamper::kConst},   {"0", Clamper::kConst},
        {"osc", Clamper::kOsc},       {"Osc", Clamper::kOsc},       {"2", Clamper::kOsc},
    };
    for (const auto& entry : kTexts)
        if (text == TDesC8(entry.text)) return entry.mode;
    return Clamper::kConst;
}

float Clamper::Apply(float t, float b, float e) const {
    const float r = e - b;
    if (r <= 0.001f) return e;
    float v = t;
    if (t > e || t < b) {
        const float k = std::floor((t - b) / r);
        switch (t > e ? End : Begin) {
            case kConst:
                v = t > e ? e : b;
                break;
            case kLooped:
                v = t - k * r;
                break;
            case kOsc:
                v = t - k * r;
                if (std::fmod(k, 2.0f) != 0.0f) v = e - (v - b);
                break;
            default:
                break;
        }
    }
    return v < b ? b : (v > e ? e : v);
}

void Clamper::Serialize(ISerializator& serializator) {
    serializator.Process(MakeEnumMember("Begin", Begin, &ClampModeToText, &ClampModeFromText, MemberFlags::Attribute));
    serializator.Process(MakeEnumMember("End", End, &ClampModeToText, &ClampModeFromText, MemberFlags::Attribute));
}

// ---- Value facets ----

IBaseAnimatedVariableProvider::~IBaseAnimatedVariableProvider() = default;

// ---- IAnimaTrack ----

IAnimaTrack::~IAnimaTrack() = default;

bool IAnimaTrack::IsActive() {
    const AnimaControl* control = m_AnimaControl.get();
    if (!control) return false;
    const float b = control->TimeBegin, e = control->TimeEnd;
    if (b == e) return true;
    const float t = control->Time, rate = control->PlayRate;
    if (rate >= 0.0f) return m_Clamper.End != Clamper::kConst || t < e;
    if (rate < 0.0f) return m_Clamper.Begin != Clamper::kConst || t > b;
    return false;  // the rate is not a number
}

bool IAnimaTrack::HasValue() { return true; }

bool IAnimaTrack::UpdateTime(float timeStep, int32_t frameId) { return UpdateBaseTime(timeStep, frameId); }

void IAnimaTrack::Start(IServiceProvider*) {}

void IAnimaTrack::OnCloned(CloneController&, const IAnimaTrack&) {}

bool IAnimaTrack::UpdateBaseTime(float timeStep, int32_t frameId) {
    AnimaControl* control = m_AnimaControl.get();
    if (!control || control->Enabled == 0) return false;
    // A control shared by several tracks advances once per frame.
    if (control->FrameId == frameId) return true;
    control->FrameId = frameId;
    control->Time = control->Time + control->PlayRate * timeStep;

    const float b = control->TimeBegin, e = control->TimeEnd;
    switch (control->ClampTime) {
        case 2: {
            // Whole double periods only, so that looped and osc results stay.
            const float period = 2.0f * (e - b);
            if (control->PlayRate > 0.0f) {
                if (control->Time - b > 2.0f * period) control->Time -= period;
            } else if (control->PlayRate <= 0.0f) {
                if (control->Time - b < -2.0f * period) control->Time += period;
            }
            break;
        }
        case 1: {
            const float low = b < e ? b : e, high = b < e ? e : b;
            if (control->Time < low) control->Time = low;
            if (control->Time > high) control->Time = high;
            break;
        }
        default:
            break;
    }
    return true;
}

void IAnimaTrack::Serialize(ISerializator& serializator) {
    serializator.Process(MakeMember("Name", m_Name, MemberFlags::Attribute));
    SerializeSharedRecord(serializator, MakeMember("AnimaControl", m_AnimaControl));
    ISerializator::Serializable<Clamper> clamperGroup(m_Clamper);
    serializator.ProcessGroup(MakeDescriptor(TDesC8()), clamperGroup);
    serializator.Process(MakeMember("CloneKeys", m_CloneKeys, MemberFlags::Attribute));
}

}  // namespace mirel::tm
