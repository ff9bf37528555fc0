/*
 * Replaces the caller's world pointer with a matrix that first translates by the volume's box
 * minimum, and keeps the pointer's address and previous value in the object.
 */
#include "SceneGraph/ScopedWorldMatrix.h"

#include "Core/Math.h"
#include "SceneGraph/Volume.h"

namespace mirel::tm {

ScopedWorldMatrix::ScopedWorldMatrix(const Volume& volume, const TMatrix4<float>*& world)
    : m_World(&world), m_Previous(world) {
    TMatrix4<float> translation = TMatrix4<float>::Identity();
    translation.m[12] = volume.LocalBox.min.x;
    translation.m[13] = volume.LocalBox.min.y;
    translation.m[14] = volume.LocalBox.min.z;
    m_Matrix = world ? MultiplyMatrix4(translation, *world) : translation;
    world = &m_Matrix;
}

}  // namespace mirel::tm
