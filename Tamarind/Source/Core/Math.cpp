/*
 * Interpolates quaternions, multiplies and inverts 4x4 matrices, and computes the bounds of
 * transformed boxes. Matrices are stored row by row and act on row vectors, with the translation
 * in m[12] to m[14], so a product of a and b applies a first. The affine variants take the fourth
 * column as 0, 0, 0, 1 and skip its arithmetic. Both inverses return the identity when the
 * determinant is too close to zero.
 */
#include "Core/Math.h"

#include <cmath>

namespace mirel::tm {

// Weights the two quaternions by sines of the angle between them. Unit inputs are expected, since
// the dot product is used as a cosine, and the result is not normalized again.
TQuat<float> Slerp(const TQuat<float>& q1, float t, const TQuat<float>& q2) {
    float dot = q1.x * q2.x + q1.y * q2.y + q1.z * q2.z + q1.w * q2.w;
    TQuat<float> to = q2;
    // q and -q are the same rotation; flipping one takes the shorter way round and keeps the angle
    // within 90 degrees.
    if (dot < 0.0f) {
        dot = -dot;
        to = TQuat<float>(-q2.x, -q2.y, -q2.z, -q2.w);
    }
    float w1 = 1.0f - t;
    float w2 = t;
    // Nearly equal rotations keep the linear weights, because sin(angle) is then close to zero.
    // With dot = 0.5 the angle is 60 degrees, and t = 0.5 makes both weights 0.5 / 0.866 = 0.577.
    if (1.0f - dot > 0.001f) {
        const float angle = std::acos(dot);
        const float s = std::sin(angle);
        w1 = std::sin((1.0f - t) * angle) / s;
        w2 = std::sin(t * angle) / s;
    }
    return TQuat<float>(w1 * q1.x + w2 * to.x, w1 * q1.y + w2 * to.y, w1 * q1.z + w2 * to.z,
                        w1 * q1.w + w2 * to.w);
}

TMatrix4<float> MultiplyMatrix4(const TMatrix4<float>& a, const TMatrix4<float>& b) {
    TMatrix4<float> r;
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum += a.m[row * 4 + k] * b.m[k * 4 + col];
            r.m[row * 4 + col] = sum;
        }
    return r;
}

TMatrix4<float> MultiplyAffine(const TMatrix4<float>& a, const TMatrix4<float>& b) {
    TMatrix4<float> r;
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            r.m[row * 4 + col] =
                a.m[row * 4 + 0] * b.m[col] + a.m[row * 4 + 1] * b.m[4 + col] + a.m[row * 4 + 2] * b.m[8 + col];
    // The translation of a passes through b's 3x3 part before b's own is added: x = 1 with a scale
    // of 2 and a translation of 5 gives 7.
    for (int col = 0; col < 3; ++col)
        r.m[12 + col] = a.m[12] * b.m[col] + a.m[13] * b.m[4 + col] + a.m[14] * b.m[8 + col] + b.m[12 + col];
    r.m[3] = r.m[7] = r.m[11] = 0.0f;
    r.m[15] = 1.0f;
    return r;
}

TMatrix4<float> InverseMatrix4(const TMatrix4<float>& a) {
    const float* m = a.m;
    float inv[16];
    // Cofactors, transposed (the adjugate).
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
              m[8] * m[1] * m[6] - m[8] * m[2] * m[5];

    // Expands along the first row, whose cofactors already stand in the first column of the
    // adjugate.
    const float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    // Written as a negation so that a NaN determinant also ends here. A uniform scale of 0.01 has
    // the determinant 0.000001 and yields the identity.
    if (!(std::fabs(det) >= 1e-5f)) return TMatrix4<float>::Identity();
    const float scale = 1.0f / det;
    TMatrix4<float> r;
    for (int i = 0; i < 16; ++i) r.m[i] = inv[i] * scale;
    return r;
}

TMatrix4<float> InverseAffine(const TMatrix4<float>& a) {
    const float* m = a.m;
    // Cofactors of the 3x3 part.
    const float c00 = m[5] * m[10] - m[6] * m[9];
    const float c01 = m[6] * m[8] - m[4] * m[10];
    const float c02 = m[4] * m[9] - m[5] * m[8];
    const float det = m[0] * c00 + m[1] * c01 + m[2] * c02;
    // This limit is ten times that of InverseMatrix4: a uniform scale of 0.04, determinant
    // 0.000064, gives the identity here but is inverted there.
    if (!(std::fabs(det) >= 1e-4f)) return TMatrix4<float>::Identity();
    const float s = 1.0f / det;

    TMatrix4<float> r;
    // A uniform scale of 2 with x translation 6 has c00 = 4 and det = 8, so r.m[0] becomes 0.5 and
    // r.m[12] becomes -3.
    r.m[0] = c00 * s;
    r.m[1] = (m[2] * m[9] - m[1] * m[10]) * s;
    r.m[2] = (m[1] * m[6] - m[2] * m[5]) * s;
    r.m[4] = c01 * s;
    r.m[5] = (m[0] * m[10] - m[2] * m[8]) * s;
    r.m[6] = (m[2] * m[4] - m[0] * m[6]) * s;
    r.m[8] = c02 * s;
    r.m[9] = (m[1] * m[8] - m[0] * m[9]) * s;
    r.m[10] = (m[0] * m[5] - m[1] * m[4]) * s;
    // The translation mapped back: -t x inverse(3x3).
    for (int col = 0; col < 3; ++col)
        r.m[12 + col] = -(m[12] * r.m[col] + m[13] * r.m[4 + col] + m[14] * r.m[8 + col]);
    r.m[15] = 1.0f;
    return r;
}

namespace {

// Takes a non-const reference so that it can also be written through; TransformBounds therefore
// works on copies of the corners.
float& At(TVec2<float>& v, int i) { return i == 0 ? v.x : v.y; }
float& At(TVec3<float>& v, int i) { return i == 0 ? v.x : i == 1 ? v.y : v.z; }

// For each output axis: the translation, plus for each input axis the smaller
// (larger) of the two corner products.
template <int N, class Vec>
void TransformBounds(Vec lo, Vec hi, const TMatrix4<float>& m, Vec& outMin, Vec& outMax) {
    for (int out = 0; out < N; ++out) {
        float minimum = m.m[12 + out];
        float maximum = minimum;
        for (int in = 0; in < N; ++in) {
            const float e = m.m[in * 4 + out];
            // A negative e swaps which corner gives the minimum: lo = 1, hi = 3, e = -2 and
            // translation 10 give 10 - 6 = 4 and 10 - 2 = 8.
            const float a = At(lo, in) * e;
            const float b = At(hi, in) * e;
            minimum += a < b ? a : b;
            maximum += a < b ? b : a;
        }
        At(outMin, out) = minimum;
        At(outMax, out) = maximum;
    }
}

}  // namespace

TBox3D<float> TransformBox3D(const TBox3D<float>& box, const TMatrix4<float>& m) {
    TBox3D<float> r;
    TransformBounds<3>(box.min, box.max, m, r.min, r.max);
    return r;
}

TBox2D<float> TransformBox2D(const TBox2D<float>& box, const TMatrix4<float>& m) {
    TBox2D<float> r;
    // Reads only the x and y terms of the matrix, as if z were 0.
    TransformBounds<2>(box.min, box.max, m, r.min, r.max);
    return r;
}

}  // namespace mirel::tm
