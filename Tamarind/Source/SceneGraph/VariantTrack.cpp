/*
 * Plays a colour over time from keys whose values are variants, either a plain colour or a source
 * that is asked for one. GetValue turns the control's time into a key time through the clamper,
 * ColorAt finds the two keys around it and blends them, and ColorOf unpacks each key. The result
 * is the control's weight, or 0 with the output untouched when there are no keys or no control.
 */
#include "SceneGraph/VariantTrack.h"

#include "SceneGraph/KeyFrameTracks.h"
#include "SceneGraph/UniformSource.h"

#include <vector>

namespace mirel::tm {

VariantTrack::~VariantTrack() = default;

bool VariantTrack::HasValue() { return KeysHaveValue(*this, m_Keys.get()); }

shared_ptr<IAnimaTrack> VariantTrack::Clone() {
    shared_ptr<VariantTrack> clone(new VariantTrack(*this));
    // The copy constructor shares the key set; only with m_CloneKeys set does the clone get keys
    // of its own.
    if (m_CloneKeys != 0 && m_Keys) clone->m_Keys = shared_ptr<KeyFrames<variant>>(new KeyFrames<variant>(*m_Keys));
    return clone;
}

IBaseAnimatedVariableProvider* VariantTrack::QueryProvider(const TypeDesc*) {
    return static_cast<IAnimatedVariableProvider<Color>*>(this);
}

float VariantTrack::GetValue(Color& out) {
    const AnimaControl* control = m_AnimaControl.get();
    if (!m_Keys || m_Keys->m_Keys.empty() || !control) return 0.0f;
    const std::vector<Key<variant>>& keys = m_Keys->m_Keys;
    if (keys.size() == 1) {
        out = ColorOf(keys.front().Value);
        return control->Weight;
    }
    float b = control->TimeBegin, e = control->TimeEnd;
    // An empty time range in the control stands for the whole span of the keys.
    if (b == e) {
        b = keys.front().Time;
        e = keys.back().Time;
    }
    out = ColorAt(m_Clamper.Apply(control->Time, b, e));
    return control->Weight;
}

Color VariantTrack::ColorAt(float t) {
    const std::vector<Key<variant>>& keys = m_Keys->m_Keys;
    // Needs at least two keys, which GetValue ensures by answering single-key sets itself.
    const uint32_t last = uint32_t(keys.size() - 1);
    if (t <= keys.front().Time) return ColorOf(keys.front().Value);
    if (t >= keys.back().Time) return ColorOf(keys.back().Value);
    // A set shared with other tracks may have shrunk since the cursor was stored.
    uint32_t c = m_Cursor < 1 ? 1 : (m_Cursor > last ? last : m_Cursor);
    if (keys[c].Time < t) {
        while (c < last && keys[c].Time < t) ++c;
        while (c < last && !(keys[c + 1].Time > t)) ++c;  // several keys at t: the last of them
    } else {
        while (c > 1 && keys[c - 1].Time > t) --c;
    }
    // Kept so that the next call, usually at a nearby time, starts its walk here. With keys at 0,
    // 1, 1 and 2 and t = 1.5, a cursor of 1 moves to 3, and the blend is halfway between keys 2
    // and 3.
    m_Cursor = c;

    const Key<variant>& from = keys[c - 1];
    const Key<variant>& to = keys[c];
    const float length = to.Time - from.Time;
    // Keys sharing one time: the later key's colour holds from that time on.
    if (length == 0.0f) return ColorOf(to.Value);
    const Color a = ColorOf(from.Value), b = ColorOf(to.Value);
    return Color::Lerp(a, b, (t - from.Time) / length);
}

Color VariantTrack::ColorOf(const variant& value) {
    if (value.GetType() == TypeOf<shared_ptr<IUniformSource<Color>>>()) {
        const auto& source = *static_cast<const shared_ptr<IUniformSource<Color>>*>(value.GetValuePtr());
        // A null source yields a default-constructed colour.
        Color colour;
        if (source) source->GetValue(colour);
        return colour;
    }
    return variant_cast<Color>(value);
}

TDesC8 VariantTrack::GetClassName() const { return TDesC8("VariantTrack", 12); }

const TypeDesc* VariantTrack::GetType() const { return TypeOf<VariantTrack>(); }

void VariantTrack::Serialize(ISerializator& serializator) {
    IAnimaTrack::Serialize(serializator);
    SerializeSharedRecord(serializator, MakeMember("Keys", m_Keys));
}

}  // namespace mirel::tm
