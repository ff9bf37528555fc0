/*
 * Reads a star's start parameters from markup, draws its random direction by repeated trial, and
 * builds the particle element when the requested class name matches.
 */
#include "ORB_ZEMO/Player/StarParticles.h"

#include <cmath>

namespace mirel::zemo {

void InitStarPos::Serialize(tm::ISerializator& serializator) {
    serializator.Process(tm::MakeMember("InitPos", InitPos, tm::MemberFlags::Attribute));
    serializator.Process(tm::MakeMember("InitRadius", InitRadius, tm::MemberFlags::Attribute));
}

tm::TVec3<float> InitStarPos::DrawDirection() {
    for (;;) {
        const float x = 2.0f * tm::tm_private::NextUnitDraw() - 1.0f;
        const float y = 2.0f * tm::tm_private::NextUnitDraw() - 1.0f;
        const float z = 2.0f * tm::tm_private::NextUnitDraw() - 1.0f;
        const float s = x * x + y * y + z * z;
        // Dropping points near the centre bounds the scale below: s of at least 0.1 keeps it under
        // about 3.2 and rules out a division by zero.
        if (s > 1.2f || s < 0.1f) continue;
        const float scale = 1.0f / std::sqrt(s);
        const tm::TVec3<float> direction(x * scale, y * scale, z * scale);
        // Tested after scaling: (0.3, 0, 0.4) has s = 0.25, becomes (0.6, 0, 0.8) and is drawn
        // again.
        if (std::fabs(direction.z) >= 0.6f) continue;
        return direction;
    }
}

tm::shared_ptr<tm::Referenced> CreateStarParticles(const tm::TDesC8& className, tm::IServiceProvider*) {
    if (className != tm::TDesC8("StarParticles")) return nullptr;
    return tm::shared_ptr<tm::Referenced>(new StarParticles());
}

}  // namespace mirel::zemo
