/*
 * Passes value queries on to m_Source, which a derived track fills in; a copy points at the same
 * source.
 */
#include "ORB_ZEMO/Controls/ForwardingTextureTrack.h"

#include "Graphics/Texture.h"

namespace mirel::zemo {

ForwardingTextureTrack::ForwardingTextureTrack(const ForwardingTextureTrack& other)
    : tm::IAnimaTrack(other), tm::IAnimatedVariableProvider<tm::shared_ptr<tm::Texture>>(other),
      m_Source(other.m_Source) {}

ForwardingTextureTrack::~ForwardingTextureTrack() = default;

bool ForwardingTextureTrack::HasValue() { return m_Source && m_Source->HasValue(); }

tm::IBaseAnimatedVariableProvider* ForwardingTextureTrack::QueryProvider(const tm::TypeDesc*) {
    return static_cast<tm::IAnimatedVariableProvider<tm::shared_ptr<tm::Texture>>*>(this);
}

float ForwardingTextureTrack::GetValue(tm::shared_ptr<tm::Texture>& out) {
    // The source is held as a plain track, so its texture facet is asked for and checked by
    // dynamic_cast; without one, `out` stays untouched and the weight is 0.
    auto* facet = m_Source ? dynamic_cast<tm::IAnimatedVariableProvider<tm::shared_ptr<tm::Texture>>*>(
                                 m_Source->QueryProvider(tm::TypeOf<tm::shared_ptr<tm::Texture>>()))
                           : nullptr;
    return facet ? facet->GetValue(out) : 0.0f;
}

}  // namespace mirel::zemo
