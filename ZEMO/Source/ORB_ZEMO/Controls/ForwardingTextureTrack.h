#pragma once
// zemo::ForwardingTextureTrack: the base of the channel tracks that show the
// texture of another track they got from a cache (a live preview, a logo).
// The derived track decides when to get that track; the base answers the
// value questions through it:
//
//     m_Source = cache->GetIcon(id);        // in the derived track's Start
//     [[maybe_unused]] float weight = GetValue(texture);  // the source's texture and weight
//
// Main thread only.

#include "Core/Referenced.h"
#include "SceneGraph/AnimaTrack.h"

namespace mirel::tm {
class Texture;
}  // namespace mirel::tm

namespace mirel::zemo {

class ForwardingTextureTrack : public tm::IAnimaTrack,
                               public tm::IAnimatedVariableProvider<tm::shared_ptr<tm::Texture>> {
public:
    using tm::IAnimaTrack::IAnimaTrack;
    // The same keys; the source track is shared.
    ForwardingTextureTrack(const ForwardingTextureTrack& other);
    ~ForwardingTextureTrack() override;

    // The source's; false without one.
    bool HasValue() override;
    // The texture facet, for every type.
    tm::IBaseAnimatedVariableProvider* QueryProvider(const tm::TypeDesc* type) override;
    // The source's texture and weight; nothing written and 0 without one.
    float GetValue(tm::shared_ptr<tm::Texture>& out) override;

    const tm::shared_ptr<tm::IAnimaTrack>& GetSource() const noexcept { return m_Source; }

protected:
    tm::shared_ptr<tm::IAnimaTrack> m_Source;
};

}  // namespace mirel::zemo
