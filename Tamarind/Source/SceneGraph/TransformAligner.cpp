/*
 * Turns one transform so that its forward axis points away from the world origin, while its world
 * position stays where it was. Update locks the two weakly held nodes, builds a world-space frame
 * at the target's position and writes it back as a local matrix under the base. It reads the
 * base's world matrix as it stands, so that matrix has to be current before the call.
 */
#include "SceneGraph/TransformAligner.h"

#include "Core/Math.h"
#include "SceneGraph/CloneController.h"
#include "SceneGraph/ElementSearch.h"
#include "SceneGraph/Transform.h"

#include <cmath>

namespace mirel::tm {

namespace {

TVec3<float> Cross(const TVec3<float>& a, const TVec3<float>& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The vector scaled to length 1, or `fallback` when its length is 0.
TVec3<float> NormalizedOr(const TVec3<float>& v, const TVec3<float>& fallback) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (length == 0.0f) return fallback;
    return v * (1.0f / length);
}

}  // namespace

TransformAligner::~TransformAligner() = default;

TDesC8 TransformAligner::GetClassName() const { return "TransformAligner"; }

const TypeDesc* TransformAligner::GetType() const { return TypeOf<TransformAligner>(); }

void TransformAligner::Serialize(ISerializator& serializator) {
    BaseSGElement::Serialize(serializator);
    ISerializator::SerializeWeakRef(serializator, MakeMember("Target", m_Target, MemberFlags::Attribute));
    ISerializator::SerializeWeakRef(serializator, MakeMember("Base", m_Base, MemberFlags::Attribute));
    serializator.Process(MakeMember("Up", m_Up, MemberFlags::Attribute));
}

shared_ptr<BaseSGElement> TransformAligner::Clone(CloneController& controller) {
    shared_ptr<TransformAligner> copy(new TransformAligner(*this));
    // Without the remap the clone would go on turning the original target; Copy leaves both
    // references as they are.
    controller.RemapWeakRef(copy->m_Target);
    controller.RemapWeakRef(copy->m_Base);
    return copy;
}

shared_ptr<BaseSGElement> TransformAligner::Copy() { return shared_ptr<BaseSGElement>(new TransformAligner(*this)); }

bool TransformAligner::Update(PredrawParams&) {
    const shared_ptr<Transform> target = SGConvert<Transform>(m_Target.lock());
    const shared_ptr<Transform> base = SGConvert<Transform>(m_Base.lock());
    if (!target || !base) return false;

    // The target's position in world space: its translation as a row vector times the base's world.
    const float* w = base->m_World.m;
    // Only the translation is read, so any rotation or scale in the old local matrix is lost in
    // the write below.
    const float x = target->m_Local.m[12], y = target->m_Local.m[13], z = target->m_Local.m[14];
    const TVec3<float> p{w[0] * x + w[4] * y + w[8] * z + w[12], w[1] * x + w[5] * y + w[9] * z + w[13],
                         w[2] * x + w[6] * y + w[10] * z + w[14]};

    // The look-at frame at P: rows side, up, forward and P. Parallel Up and
    // forward leave a degenerate matrix, stored as it is.
    const TVec3<float> forward = NormalizedOr(p, {0.0f, 1.0f, 0.0f});
    // With m_Up (0, 0, 1) and P (0, 5, 0), forward is (0, 1, 0), side is (-1, 0, 0) and up comes
    // out as (0, 0, 1) again.
    const TVec3<float> side = NormalizedOr(Cross(m_Up, forward), {0.0f, 1.0f, 0.0f});
    const TVec3<float> up = Cross(forward, side);
    TMatrix4<float> frame;
    const TVec3<float> rows[4] = {side, up, forward, p};
    for (int row = 0; row < 4; ++row) {
        frame.m[row * 4 + 0] = rows[row].x;
        frame.m[row * 4 + 1] = rows[row].y;
        frame.m[row * 4 + 2] = rows[row].z;
    }
    frame.m[15] = 1.0f;

    // With row vectors, world is local times the base's world, so the frame times the inverse
    // gives the local matrix. The target's own m_World is not refreshed here.
    target->m_Local = MultiplyMatrix4(frame, InverseAffine(base->m_World));
    return false;
}

}  // namespace mirel::tm
