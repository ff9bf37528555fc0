#include "SceneGraph/AnimatedVariable.h"

#include "Core/Math.h"
#include "SceneGraph/AnimatedVariableImpl.h"

#include <cmath>

namespace mirel::tm {

#define TM_ANIMATED_KIND(T, name, blend)                  \
    template <>                                           \
    struct AnimatedVariableTraits<T> {                    \
        static constexpr const char* kClassName = name;   \
        static constexpr bool kBlend = blend;             \
    };

TM_ANIMATED_KIND(float, "AnimatedReal", true)
TM_ANIMATED_KIND(int32_t, "AnimatedInt", true)
TM_ANIMATED_KIND(uint32_t, "AnimatedUint", true)
TM_ANIMATED_KIND(Color, "AnimatedColor", true)
TM_ANIMATED_KIND(TVec2<float>, "AnimatedVec2", true)
TM_ANIMATED_KIND(TVec3<float>, "AnimatedVec3", true)
TM_ANIMATED_KIND(TVec4<float>, "AnimatedVec4", true)
TM_ANIMATED_KIND(TQuat<float>, "AnimatedQuat", true)
TM_ANIMATED_KIND(TScale<float>, "AnimatedScale", true)
TM_ANIMATED_KIND(VolumeBox, "AnimatedVolumeBox", true)
TM_ANIMATED_KIND(TMatrix4<float>, "AnimatedMatrix4", true)
TM_ANIMATED_KIND(UtcTime, "AnimatedUtcTime", false)
TM_ANIMATED_KIND(TBox2D<float>, "AnimatedBox2D", false)
TM_ANIMATED_KIND(TBox2D<int32_t>, "AnimatedRect", false)
TM_ANIMATED_KIND(TBox3D<float>, "AnimatedBox3D", false)
TM_ANIMATED_KIND(CStringA, "AnimatedStringA", false)
TM_ANIMATED_KIND(CString, "AnimatedString", false)
#undef TM_ANIMATED_KIND

namespace {

float Mix(float m, float v, float t) { return m + (v - m) * t; }

// Integers step by the signed difference, truncated toward zero.
template <class I>
I MixInteger(I m, I v, float t) {
    const int32_t difference = int32_t(v - m);
    return I(m + I(int32_t(std::trunc(float(difference) * t))));
}

void MoveTowards(float& m, const float& v, float t) { m = Mix(m, v, t); }
void MoveTowards(int32_t& m, const int32_t& v, float t) { m = MixInteger(m, v, t); }
void MoveTowards(uint32_t& m, const uint32_t& v, float t) { m = MixInteger(m, v, t); }
void MoveTowards(Color& m, const Color& v, float t) { m = Color::Lerp(m, v, t); }
void MoveTowards(TVec2<float>& m, const TVec2<float>& v, float t) { m = {Mix(m.x, v.x, t), Mix(m.y, v.y, t)}; }
void MoveTowards(TVec3<float>& m, const TVec3<float>& v, float t) {
    m = {Mix(m.x, v.x, t), Mix(m.y, v.y, t), Mix(m.z, v.z, t)};
}
void MoveTowards(TVec4<float>& m, const TVec4<float>& v, float t) {
    m = {Mix(m.x, v.x, t), Mix(m.y, v.y, t), Mix(m.z, v.z, t), Mix(m.w, v.w, t)};
}
void MoveTowards(TQuat<float>& m, const TQuat<float>& v, float t) { m = Slerp(m, t, v); }
void MoveTowards(TScale<float>& m, const TScale<float>& v, float t) {
    MoveTowards(m.scale, v.scale, t);
    MoveTowards(m.second, v.second, t);
}
// The units stay those of the member.
void MoveTowards(VolumeBox& m, const VolumeBox& v, float t) {
    m.MinX.Value = Mix(m.MinX.Value, v.MinX.Value, t);
    m.MinY.Value = Mix(m.MinY.Value, v.MinY.Value, t);
    m.MinZ.Value = Mix(m.MinZ.Value, v.MinZ.Value, t);
    m.MaxX.Value = Mix(m.MaxX.Value, v.MaxX.Value, t);
    m.MaxY.Value = Mix(m.MaxY.Value, v.MaxY.Value, t);
    m.MaxZ.Value = Mix(m.MaxZ.Value, v.MaxZ.Value, t);
}

template <class T>
bool Differs(const T& a, const T& b) {
    return a != b;
}
// Depth is not compared.
bool Differs(const VolumeBox& a, const VolumeBox& b) {
    return a.MinX != b.MinX || a.MinY != b.MinY || a.MaxX != b.MaxX || a.MaxY != b.MaxY;
}

template <class T>
IAnimatedVariableProvider<T>* FacetOf(IAnimaTrack& track) {
    return dynamic_cast<IAnimatedVariableProvider<T>*>(track.QueryProvider(TypeOf<T>()));
}

// Step 6 and 7 of the blend for one value: the first track's value (the
// default when it gives weight 0), then every further track mixed in by its
// share of the weight sum. A facet the track lacks gives weight 0.
template <class T>
void BlendInto(const std::vector<shared_ptr<IAnimaTrack>>& tracks, T& value) {
    IAnimatedVariableProvider<T>* first = FacetOf<T>(*tracks.front());
    float sum = first ? first->GetValue(value) : 0.0f;
    if (sum == 0.0f) value = T();
    for (size_t i = 1; i < tracks.size(); ++i) {
        IAnimatedVariableProvider<T>* facet = tracks[i] ? FacetOf<T>(*tracks[i]) : nullptr;
        if (!facet) continue;
        T other = T();  // every temporary starts at the default, so a track that writes nothing adds no garbage
        const float weight = facet->GetValue(other);
        if (weight == 0.0f) continue;
        sum += weight;
        MoveTowards(value, other, weight / sum);
    }
}

// Advances every further track (the first one's step gated the frame).
void AdvanceOthers(const std::vector<shared_ptr<IAnimaTrack>>& tracks, float timeStep, int32_t frameId) {
    for (size_t i = 1; i < tracks.size(); ++i)
        if (tracks[i]) tracks[i]->UpdateBaseTime(timeStep, frameId);
}

// Rotation block of q (row vectors), or the identity for the identity rotation;
// the translation row is the position.
TMatrix4<float> Compose(const TVec3<float>& position, const TQuat<float>& q, const TScale<float>& scale) {
    TMatrix4<float> r = TMatrix4<float>::Identity();
    if (q != TQuat<float>()) {
        const float x = q.x, y = q.y, z = q.z, w = q.w;
        r.m[0] = 1 - 2 * (y * y + z * z);
        r.m[1] = 2 * (x * y + z * w);
        r.m[2] = 2 * (x * z - y * w);
        r.m[4] = 2 * (x * y - z * w);
        r.m[5] = 1 - 2 * (x * x + z * z);
        r.m[6] = 2 * (y * z + x * w);
        r.m[8] = 2 * (x * z + y * w);
        r.m[9] = 2 * (y * z - x * w);
        r.m[10] = 1 - 2 * (x * x + y * y);
    }
    r.m[12] = position.x;
    r.m[13] = position.y;
    r.m[14] = position.z;
    const TVec3<float>& s = scale.scale;
    if (s == TVec3<float>{0, 0, 0} || s == TVec3<float>{1, 1, 1}) return r;
    // S x M, S symmetric with the second vector off the diagonal.
    const float rows[3][3] = {{s.x, scale.second.x, scale.second.y},
                              {scale.second.x, s.y, scale.second.z},
                              {scale.second.y, scale.second.z, s.z}};
    TMatrix4<float> out = r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out.m[i * 4 + j] = rows[i][0] * r.m[j] + rows[i][1] * r.m[4 + j] + rows[i][2] * r.m[8 + j];
    return out;
}

}  // namespace

namespace tm_private {

template <class T>
bool BlendTracks(IAnimatedVariable& variable, T& value, float timeStep, int32_t frameId) {
    // Track operations leave the list alone; it is read in place (no allocation per frame).
    const std::vector<shared_ptr<IAnimaTrack>>& tracks = variable.m_Tracks;
    if (!tracks.front()->UpdateBaseTime(timeStep, frameId)) return false;
    AdvanceOthers(tracks, timeStep, frameId);
    const T old = value;
    BlendInto(tracks, value);
    return Differs(old, value);
}

// Position, rotation and scale blend apart; the matrix is composed from them.
template <>
bool BlendTracks(IAnimatedVariable& variable, TMatrix4<float>& value, float timeStep, int32_t frameId) {
    const std::vector<shared_ptr<IAnimaTrack>>& tracks = variable.m_Tracks;
    if (!tracks.front()->UpdateBaseTime(timeStep, frameId)) return false;
    AdvanceOthers(tracks, timeStep, frameId);
    const TMatrix4<float> old = value;
    TVec3<float> position{};
    TQuat<float> rotation;
    TScale<float> scale;
    BlendInto(tracks, position);
    BlendInto(tracks, rotation);
    BlendInto(tracks, scale);
    value = Compose(position, rotation, scale);
    // Last: this empties the list read above.
    if (variable.m_DeleteIfNoTracks && tracks.size() == 1 && !tracks.front()->IsActive()) variable.m_Tracks.clear();
    // Only the 2D part (m00, m01, m10, m11, m30, m31) counts as a change.
    static constexpr int kCompared[] = {0, 1, 4, 5, 12, 13};
    for (int i : kCompared)
        if (old.m[i] != value.m[i]) return true;
    return false;
}

}  // namespace tm_private

template class TAnimatedVariable<float>;
template class TAnimatedVariable<int32_t>;
template class TAnimatedVariable<uint32_t>;
template class TAnimatedVariable<Color>;
template class TAnimatedVariable<TVec2<float>>;
template class TAnimatedVariable<TVec3<float>>;
template class TAnimatedVariable<TVec4<float>>;
template class TAnimatedVariable<TQuat<float>>;
template class TAnimatedVariable<TScale<float>>;
template class TAnimatedVariable<VolumeBox>;
template class TAnimatedVariable<TMatrix4<float>>;
template class TAnimatedVariable<UtcTime>;
template class TAnimatedVariable<TBox2D<float>>;
template class TAnimatedVariable<TBox2D<int32_t>>;
template class TAnimatedVariable<TBox3D<float>>;
template class TAnimatedVariable<CStringA>;
template class TAnimatedVariable<CString>;

// ---- AnimatedVariableDirectMatrix4 ----

AnimatedVariableDirectMatrix4::~AnimatedVariableDirectMatrix4() = default;

bool AnimatedVariableDirectMatrix4::Process(float timeStep, int32_t frameId) {
    if (!CanProcess("tm::AnimatedVariableDirectMatrix4::Process", "Animated matrix is not initialized", 227))
        return false;
    return ProcessFirstTrack(timeStep, frameId);
}

shared_ptr<IAnimatedVariable> AnimatedVariableDirectMatrix4::Clone() {
    return shared_ptr<IAnimatedVariable>(new AnimatedVariableDirectMatrix4(*this));
}

TDesC8 AnimatedVariableDirectMatrix4::GetClassName() const { return TDesC8("AnimatedVariableDirectMatrix4"); }

const TypeDesc* AnimatedVariableDirectMatrix4::GetType() const { return TypeOf<AnimatedVariableDirectMatrix4>(); }

}  // namespace mirel::tm
