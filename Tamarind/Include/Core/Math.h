#pragma once
// Quaternion interpolation, 4x4 and affine matrix products and inverses, and
// the bounds of transformed boxes. Matrices are row-major with points as row
// vectors multiplied on the left (translation in elements 12 to 14).

#include "Core/Types.h"

namespace mirel::tm {

// Spherical interpolation along the shorter arc; linear weights when the two
// are nearly equal. The result is not normalised.
TQuat<float> Slerp(const TQuat<float>& q1, float t, const TQuat<float>& q2);

// a x b: element (r, c) is the sum over k of a(r, k) x b(k, c).
TMatrix4<float> MultiplyMatrix4(const TMatrix4<float>& a, const TMatrix4<float>& b);
// a x b for affine matrices: the 3x3 part and the translation row; last column 0, 0, 0, 1.
TMatrix4<float> MultiplyAffine(const TMatrix4<float>& a, const TMatrix4<float>& b);

// Inverse by cofactors; the identity when |determinant| < 1e-5.
TMatrix4<float> InverseMatrix4(const TMatrix4<float>& a);
// Inverse of an affine matrix; the identity when |3x3 determinant| < 1e-4.
TMatrix4<float> InverseAffine(const TMatrix4<float>& a);

// Axis-aligned bounds of the box transformed by the (affine) matrix.
TBox3D<float> TransformBox3D(const TBox3D<float>& box, const TMatrix4<float>& m);
TBox2D<float> TransformBox2D(const TBox2D<float>& box, const TMatrix4<float>& m);

}  // namespace mirel::tm
