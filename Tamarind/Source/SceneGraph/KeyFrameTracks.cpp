/*
 * Computes the values of key-frame tracks at the time held by their AnimaControl. GetValue goes to
 * GetTrackValue, which turns the control's time into key time with the clamper and returns the
 * control's Weight. EvaluateKeys then finds the two neighbouring keys, and Interpolate blends
 * them, by tangents where the segment has them and without otherwise. The Each overloads take
 * composite types apart into scalars. A track keeps its last key index between calls, so reading a
 * value can change the track. The matrix track does the same with three separate key sets.
 */
#include "SceneGraph/KeyFrameTracks.h"

#include "Core/Math.h"

#include <cmath>
#include <limits>
#include <vector>

namespace mirel::tm {

namespace {

// ---- The rules of the value types ----

// The Hermite weights of a segment parameter c, in single precision.
struct HermiteWeights {
    // At c = 0.5, c2 is 0.25 and c3 is 0.125, which gives h01 = 0.75 - 0.25 = 0.5, h00 = 0.5, h10
    // = 0.125 - 0.5 + 0.5 = 0.125 and h11 = -0.125. At c = 0 only h00 is nonzero and at c = 1 only
    // h01, so the curve meets both keys.
    explicit HermiteWeights(float c) {
        const float c2 = c * c, c3 = c2 * c;
        h01 = 3.0f * c2 - 2.0f * c3;
        // Taken from h01 instead of its own polynomial, which ties the two key weights to a sum of
        // one.
        h00 = 1.0f - h01;
        h10 = c3 - 2.0f * c2 + c;
        h11 = c3 - c2;
    }
    float h00, h01, h10, h11;
};

// Truncation toward zero into I that stays defined for NaN (0) and for
// values outside I's range (the nearest end).
template <class I>
I Truncate(float value) {
    // NaN has to be caught first: it fails both range comparisons below and would reach the cast,
    // which is undefined for it.
    if (std::isnan(value)) return 0;
    constexpr I low = std::numeric_limits<I>::min(), high = std::numeric_limits<I>::max();
    if (value <= float(low)) return low;
    // For int32_t, float(high) rounds up to 2147483648, one more than the type holds. The test
    // with >= therefore also catches that value, whose cast would be undefined.
    if (value >= float(high)) return high;
    return I(value);
}

template <class I>
I Saturate(int64_t value) {
    constexpr I low = std::numeric_limits<I>::min(), high = std::numeric_limits<I>::max();
    return value < int64_t(low) ? low : (value > int64_t(high) ? high : I(value));
}

float Linear(float p, float q, float c) { return p + (q - p) * c; }
int32_t Linear(int32_t p, int32_t q, float c) {
    // The difference is taken in 64 bits because two int32_t keys can lie further apart than
    // int32_t reaches. The scaled difference is truncated toward zero, so the result leans to p:
    // from 10 to 15 at 0.5 gives 10 + 2 = 12, from 15 to 10 gives 15 - 2 = 13.
    return Saturate<int32_t>(int64_t(p) + Truncate<int64_t>(float(int64_t(q) - p) * c));
}

float Hermite(float p, float q, float s, float e, const HermiteWeights& h) {
    return h.h00 * p + h.h01 * q + h.h10 * s + h.h11 * e;
}
int32_t Hermite(int32_t p, int32_t q, int32_t s, int32_t e, const HermiteWeights& h) {
    // The whole sum is formed in float and truncated once at the end. Keys beyond 2^24 in
    // magnitude may therefore lose their low digits, which the linear form avoids for p.
    return Truncate<int32_t>(Hermite(float(p), float(q), float(s), float(e), h));
}

// Applies f to each scalar component of four values of one composite type.
template <class F>
float Each(float p, float q, float s, float e, const F& f) {
    // The scalar overloads end the recursion of the composite ones. They must stay declared above
    // them, since float and int32_t bring no namespace in which a later overload could be found
    // when a template is instantiated.
    return f(p, q, s, e);
}
template <class F>
int32_t Each(int32_t p, int32_t q, int32_t s, int32_t e, const F& f) {
    return f(p, q, s, e);
}
template <class V, class F>
TVec2<V> Each(const TVec2<V>& p, const TVec2<V>& q, const TVec2<V>& s, const TVec2<V>& e, const F& f) {
    // The inner Each is chosen by V, so integer vectors reach f as int32_t and keep the integer
    // rules.
    return {Each(p.x, q.x, s.x, e.x, f), Each(p.y, q.y, s.y, e.y, f)};
}
template <class V, class F>
TVec3<V> Each(const TVec3<V>& p, const TVec3<V>& q, const TVec3<V>& s, const TVec3<V>& e, const F& f) {
    return {Each(p.x, q.x, s.x, e.x, f), Each(p.y, q.y, s.y, e.y, f), Each(p.z, q.z, s.z, e.z, f)};
}
template <class F>
TVec4<float> Each(const TVec4<float>& p, const TVec4<float>& q, const TVec4<float>& s, const TVec4<float>& e,
                  const F& f) {
    return {f(p.x, q.x, s.x, e.x), f(p.y, q.y, s.y, e.y), f(p.z, q.z, s.z, e.z), f(p.w, q.w, s.w, e.w)};
}
template <class F>
TQuat<float> Each(const TQuat<float>& p, const TQuat<float>& q, const TQuat<float>& s, const TQuat<float>& e,
                  const F& f) {
    return {f(p.x, q.x, s.x, e.x), f(p.y, q.y, s.y, e.y), f(p.z, q.z, s.z, e.z), f(p.w, q.w, s.w, e.w)};
}
template <class F>
TScale<float> Each(const TScale<float>& p, const TScale<float>& q, const TScale<float>& s, const TScale<float>& e,
                   const F& f) {
    // Both parts go through Each again, so they may be composite themselves.
    return {Each(p.scale, q.scale, s.scale, e.scale, f), Each(p.second, q.second, s.second, e.second, f)};
}
template <class V, class F>
TBox2D<V> Each(const TBox2D<V>& p, const TBox2D<V>& q, const TBox2D<V>& s, const TBox2D<V>& e, const F& f) {
    // Corners are blended separately; nothing here puts min and max back in order if an
    // overshooting tangent makes them cross.
    return {Each(p.min, q.min, s.min, e.min, f), Each(p.max, q.max, s.max, e.max, f)};
}
template <class F>
TBox3D<float> Each(const TBox3D<float>& p, const TBox3D<float>& q, const TBox3D<float>& s, const TBox3D<float>& e,
                   const F& f) {
    return {Each(p.min, q.min, s.min, e.min, f), Each(p.max, q.max, s.max, e.max, f)};
}
// The six values; the units are those of the segment's first key.
template <class F>
VolumeBox Each(const VolumeBox& p, const VolumeBox& q, const VolumeBox& s, const VolumeBox& e, const F& f) {
    // Starting from a copy of p brings its units along; the loop overwrites only the Value of each
    // part. The units of q are not looked at, so no conversion takes place between keys with
    // different units.
    VolumeBox result = p;
    VolumeValue VolumeBox::*const parts[] = {&VolumeBox::MinX, &VolumeBox::MinY, &VolumeBox::MinZ,
                                             &VolumeBox::MaxX, &VolumeBox::MaxY, &VolumeBox::MaxZ};
    for (VolumeValue VolumeBox::*part : parts)
        (result.*part).Value = f((p.*part).Value, (q.*part).Value, (s.*part).Value, (e.*part).Value);
    return result;
}

// Linear: each component on its own, unless the type has a rule of its own.
template <class T>
void Interpolate(const T& p, const T& q, float c, T& out) {
    // Each wants four values, so p fills the two tangent places, which the lambda ignores. The
    // component type then selects the float or the integer Linear.
    out = Each(p, q, p, p, [c](auto a, auto b, auto, auto) { return Linear(a, b, c); });
}
// The difference as a signed quantity.
void Interpolate(uint32_t p, uint32_t q, float c, uint32_t& out) {
    // Unsigned subtraction would wrap on a falling segment. From 10 to 4 at 0.5 the signed
    // difference is -6, the scaled one -3 and the result 7.
    out = Saturate<uint32_t>(int64_t(p) + Truncate<int64_t>(float(int64_t(q) - int64_t(p)) * c));
}
void Interpolate(const UtcTime& p, const UtcTime& q, float c, UtcTime& out) {
    // Only the difference passes through float; p is added afterwards as it stands, so its
    // precision does not suffer from the conversion.
    out = UtcTime(p + Truncate<int64_t>(float(q - p) * c));
}
void Interpolate(Color p, Color q, float c, Color& out) { out = Color::Lerp(p, q, c); }
// Slerp takes the parameter between the two keys, unlike Color::Lerp. This rule holds only for
// segments without tangents; with them a quaternion goes through the generic Hermite sum,
// component by component.
void Interpolate(const TQuat<float>& p, const TQuat<float>& q, float c, TQuat<float>& out) { out = Slerp(p, c, q); }
// Strings step: the segment's first key.
void Interpolate(const CString& p, const CString&, float, CString& out) { out = p; }
void Interpolate(const CStringA& p, const CStringA&, float, CStringA& out) { out = p; }

// With tangents: the Hermite sum per component; colours and strings use none.
template <class T>
void Interpolate(const T& p, const T& q, const T& s, const T& e, float c, T& out) {
    const HermiteWeights h(c);
    // The weights depend on c alone, so they are computed once and shared by all components of the
    // value.
    out = Each(p, q, s, e, [&h](auto a, auto b, auto ta, auto tb) { return Hermite(a, b, ta, tb, h); });
}
void Interpolate(uint32_t p, uint32_t q, uint32_t s, uint32_t e, float c, uint32_t& out) {
    // Tangents can carry the sum outside the keys' range. A negative sum becomes 0 and one above
    // the type's range becomes its maximum, as Truncate stops at the nearest end.
    out = Truncate<uint32_t>(Hermite(float(p), float(q), float(s), float(e), HermiteWeights(c)));
}
void Interpolate(const UtcTime& p, const UtcTime& q, const UtcTime& s, const UtcTime& e, float c, UtcTime& out) {
    const HermiteWeights h(c);
    // Each term is truncated to an integer by itself. The additions are made on uint64_t because
    // signed overflow would be undefined, while unsigned sums wrap.
    const int64_t sum = int64_t(uint64_t(Truncate<int64_t>(h.h00 * float(p.seconds))) +
                                uint64_t(Truncate<int64_t>(h.h01 * float(q.seconds))) +
                                uint64_t(Truncate<int64_t>(h.h10 * float(s.seconds))) +
                                uint64_t(Truncate<int64_t>(h.h11 * float(e.seconds))));
    out = UtcTime(sum);
}
void Interpolate(Color p, Color q, Color, Color, float c, Color& out) { Interpolate(p, q, c, out); }
// EvaluateKeys compiles its tangent branch for strings too, so this overload has to exist even
// though DerivativesOf gives no list for CString.
void Interpolate(const CString& p, const CString& q, const CString&, const CString&, float c, CString& out) {
    Interpolate(p, q, c, out);
}
void Interpolate(const CStringA& p, const CStringA& q, const CStringA&, const CStringA&, float c, CStringA& out) {
    Interpolate(p, q, c, out);
}

// ---- Evaluation ----

template <class T>
const std::vector<Derivative<T>>* DerivativesOf(const KeyFrames<T>& frames) {
    return &frames.m_Drvs;
}
// This overload wins over the template for CString, so m_Drvs is not touched for that type and
// EvaluateKeys takes the branch without tangents.
const std::vector<Derivative<CString>>* DerivativesOf(const KeyFrames<CString>&) { return nullptr; }

// The keys at time t, the search starting from the key index and storing
// where it ended. n >= 2.
template <class T>
void EvaluateKeys(const KeyFrames<T>& frames, float t, int32_t& keyIndex, T& out) {
    const std::vector<Key<T>>& keys = frames.m_Keys;
    const int32_t n = int32_t(keys.size());
    // Outside the keys the end values hold, and keyIndex stays as it was. Past these two tests an
    // ordinary t lies strictly between the first and the last time.
    if (t <= keys.front().Time) {
        out = keys.front().Value;
        return;
    }
    if (t >= keys.back().Time) {
        out = keys.back().Value;
        return;
    }
    // A set replaced by a shorter one leaves an index past its end.
    int32_t j = keyIndex < 1 ? 1 : (keyIndex > n - 1 ? n - 1 : keyIndex);
    // j names the second key of the segment and stays within 1 to n - 1, so j - 1 is a valid
    // index. With keys at 0, 1, 2, 3 and t = 2.5, an index of 0 starts at j = 1, steps to 2, then
    // to 3, and the segment is 2 to 3. With t = 0.5 and j = 3 the backward loop ends at j = 1.
    if (keys[size_t(j)].Time >= t) {
        while (j > 1 && keys[size_t(j - 1)].Time > t) --j;
    } else {
        // The bounds only matter for a time that compares with nothing (NaN).
        if (j < n - 1) ++j;
        while (j < n - 1 && keys[size_t(j)].Time < t) ++j;
        while (j < n - 1 && keys[size_t(j + 1)].Time <= t) ++j;  // past keys that share one time
    }
    // Steady playback then finds its segment in a step or two instead of walking from the first
    // key again.
    keyIndex = j;

    const Key<T>& first = keys[size_t(j - 1)];
    const Key<T>& second = keys[size_t(j)];
    const float length = second.Time - first.Time;
    if (length == 0.0f) {
        // Two keys at one time: the later one holds from that time on.
        out = second.Value;
        return;
    }
    // For keys at 2 and 6 and t = 3 this is 1 / 4 = 0.25. The division relies on the zero-length
    // case having returned above.
    const float c = (t - first.Time) / length;
    const auto* drvs = DerivativesOf(frames);
    // A tangent list shorter than the segments leaves the rest linear.
    if (drvs && size_t(j - 1) < drvs->size()) {
        // Tangents are stored per segment, not per key: entry j - 1 belongs to the segment from
        // key j - 1 to key j, so n keys use at most n - 1 entries.
        const Derivative<T>& d = (*drvs)[size_t(j - 1)];
        Interpolate(first.Value, second.Value, d.Begin, d.End, c, out);
    } else {
        Interpolate(first.Value, second.Value, c, out);
    }
}

// GetValue of a key-frame set on a track: the control's Weight, or 0 without
// keys or without a control (then `out` is left alone).
template <class T>
float GetTrackValue(const IAnimaTrack& track, const KeyFrames<T>* frames, int32_t& keyIndex, T& out) {
    const AnimaControl* control = track.m_AnimaControl.get();
    // A result of 0 tells the caller that this track contributes nothing, so callers must not read
    // `out` without looking at the weight.
    if (!frames || frames->m_Keys.empty() || !control) return 0.0f;
    const std::vector<Key<T>>& keys = frames->m_Keys;
    // EvaluateKeys needs two keys, and a lone key has the same value at any time, so the clock is
    // not consulted.
    if (keys.size() == 1) {
        out = keys.front().Value;
        return control->Weight;
    }
    float b = control->TimeBegin, e = control->TimeEnd;
    // Equal bounds stand for no range of their own, and the keys' times take over: with both at 0
    // and keys from 1 to 5, the clamper gets 1 and 5.
    if (b == e) {
        b = keys.front().Time;
        e = keys.back().Time;
    }
    // The key times themselves are not changed by the clamper; it only decides which time between
    // them is looked up.
    EvaluateKeys(*frames, track.m_Clamper.Apply(control->Time, b, e), keyIndex, out);
    return control->Weight;
}

// Has no general body, so a new value type needs its own specialisation below, besides its
// instantiation of AnimaTrack.
template <class T>
TDesC8 TrackClassName();
// Where a name also stands in the table searched by CreateSceneGraphObject, both must be spelled
// alike, or the name reported here would no longer create this track.
template <> TDesC8 TrackClassName<float>() { return "TrackReal"; }
template <> TDesC8 TrackClassName<int32_t>() { return "TrackInt"; }
template <> TDesC8 TrackClassName<uint32_t>() { return "TrackUint"; }
template <> TDesC8 TrackClassName<UtcTime>() { return "TrackUtcTime"; }
template <> TDesC8 TrackClassName<Color>() { return "TrackColor"; }
template <> TDesC8 TrackClassName<VolumeBox>() { return "TrackVolumeBox"; }
template <> TDesC8 TrackClassName<CString>() { return "TrackString"; }
template <> TDesC8 TrackClassName<CStringA>() { return "TrackStringA"; }
template <> TDesC8 TrackClassName<TVec2<float>>() { return "TrackVec2"; }
template <> TDesC8 TrackClassName<TVec3<float>>() { return "TrackVec3"; }
template <> TDesC8 TrackClassName<TVec4<float>>() { return "TrackVec4"; }
template <> TDesC8 TrackClassName<TQuat<float>>() { return "TrackQuat"; }
template <> TDesC8 TrackClassName<TScale<float>>() { return "TrackScale"; }
template <> TDesC8 TrackClassName<TBox2D<float>>() { return "TrackBox2D"; }
template <> TDesC8 TrackClassName<TBox2D<int32_t>>() { return "TrackRect"; }
template <> TDesC8 TrackClassName<TBox3D<float>>() { return "TrackBox3D"; }

}  // namespace

// ---- AnimaTrack<T> ----

template <class T>
AnimaTrack<T>::~AnimaTrack() = default;

template <class T>
bool AnimaTrack<T>::HasValue() {
    return KeysHaveValue(*this, m_Keys.get());
}

template <class T>
shared_ptr<IAnimaTrack> AnimaTrack<T>::Clone() {
    shared_ptr<AnimaTrack> clone(new AnimaTrack(*this));
    // With m_CloneKeys set, the clone gets its own key set, and later edits to one track's keys do
    // not reach the other.
    if (m_CloneKeys != 0 && m_Keys) clone->m_Keys = shared_ptr<KeyFrames<T>>(new KeyFrames<T>(*m_Keys));
    return clone;
}

template <class T>
IBaseAnimatedVariableProvider* AnimaTrack<T>::QueryProvider(const TypeDesc*) {
    // The requested type is ignored, as the track offers one value type only. The cast picks the
    // provider base, whose address may differ from that of the track.
    return static_cast<IAnimatedVariableProvider<T>*>(this);
}

template <class T>
float AnimaTrack<T>::GetValue(T& out) {
    // m_KeyIndex is passed by reference, which is how the search position survives until the next
    // call.
    return GetTrackValue(*this, m_Keys.get(), m_KeyIndex, out);
}

template <class T>
TDesC8 AnimaTrack<T>::GetClassName() const {
    return TrackClassName<T>();
}

template <class T>
const TypeDesc* AnimaTrack<T>::GetType() const {
    return TypeOf<AnimaTrack<T>>();
}

template <class T>
void AnimaTrack<T>::Serialize(ISerializator& serializator) {
    IAnimaTrack::Serialize(serializator);
    SerializeSharedRecord(serializator, MakeMember("Keys", m_Keys));
}

// The member definitions live in this source file, so other files can link only against the types
// instantiated here.
template class AnimaTrack<float>;
template class AnimaTrack<int32_t>;
template class AnimaTrack<uint32_t>;
template class AnimaTrack<UtcTime>;
template class AnimaTrack<Color>;
template class AnimaTrack<VolumeBox>;
template class AnimaTrack<CString>;
template class AnimaTrack<CStringA>;
template class AnimaTrack<TVec2<float>>;
template class AnimaTrack<TVec3<float>>;
template class AnimaTrack<TVec4<float>>;
template class AnimaTrack<TQuat<float>>;
template class AnimaTrack<TScale<float>>;
template class AnimaTrack<TBox2D<float>>;
template class AnimaTrack<TBox2D<int32_t>>;
template class AnimaTrack<TBox3D<float>>;

// ---- The matrix track ----

AnimaTrack<TMatrix4<float>>::~AnimaTrack() = default;

// Relies on the copy constructor alone; unlike the generic Clone, it makes no new key sets.
shared_ptr<IAnimaTrack> AnimaTrack<TMatrix4<float>>::Clone() { return shared_ptr<IAnimaTrack>(new AnimaTrack(*this)); }

// A matrix is served in three parts, so a caller asks once for each part's type. Any type other
// than the vector and the quaternion gets the scale provider, not null.
IBaseAnimatedVariableProvider* AnimaTrack<TMatrix4<float>>::QueryProvider(const TypeDesc* type) {
    if (type == TypeOf<TVec3<float>>()) return static_cast<IAnimatedVariableProvider<TVec3<float>>*>(this);
    if (type == TypeOf<TQuat<float>>()) return static_cast<IAnimatedVariableProvider<TQuat<float>>*>(this);
    return static_cast<IAnimatedVariableProvider<TScale<float>>*>(this);
}

float AnimaTrack<TMatrix4<float>>::GetValue(TVec3<float>& out) {
    // Each part has an index of its own because the three key sets may differ in length and times.
    return GetTrackValue(*this, m_Positions.get(), m_PositionIndex, out);
}

float AnimaTrack<TMatrix4<float>>::GetValue(TQuat<float>& out) {
    return GetTrackValue(*this, m_Rotations.get(), m_RotationIndex, out);
}

float AnimaTrack<TMatrix4<float>>::GetValue(TScale<float>& out) {
    return GetTrackValue(*this, m_Scales.get(), m_ScaleIndex, out);
}

shared_ptr<KeyFrames<TVec3<float>>> AnimaTrack<TMatrix4<float>>::ResetPositions() {
    // Installs a new set instead of clearing the old one, so anyone still holding the old set
    // keeps its keys. m_PositionIndex may stay too high for the new set; EvaluateKeys brings it
    // back into range.
    m_Positions = KeyFrames<TVec3<float>>::Create();
    return m_Positions;
}

TDesC8 AnimaTrack<TMatrix4<float>>::GetClassName() const { return "TrackMat4"; }

const TypeDesc* AnimaTrack<TMatrix4<float>>::GetType() const { return TypeOf<AnimaTrack<TMatrix4<float>>>(); }

void AnimaTrack<TMatrix4<float>>::Serialize(ISerializator& serializator) {
    IAnimaTrack::Serialize(serializator);
    SerializeSharedRecord(serializator, MakeMember("Positions", m_Positions));
    SerializeSharedRecord(serializator, MakeMember("Rotations", m_Rotations));
    SerializeSharedRecord(serializator, MakeMember("Scales", m_Scales));
}

}  // namespace mirel::tm
