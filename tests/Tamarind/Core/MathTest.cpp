/*
 * Checks the matrix, quaternion, box and color helpers against values worked out by hand. Matrices
 * hold 16 floats row by row and act on row vectors, so the translation sits in elements 12 to 14
 * and a product applies its left factor first. Small builders make translations, scalings and an
 * exact quarter turn, which the tests multiply, invert or apply to boxes. Exact comparison is used
 * where the arithmetic allows it, and a tolerance for slerp and inverses.
 */
#include "Core/Math.h"

#include <cmath>
#include <gtest/gtest.h>

namespace mirel {
namespace {

using Mat = tm::TMatrix4<float>;
using Quat = tm::TQuat<float>;

Mat Translation(float x, float y, float z) {
    Mat m = Mat::Identity();
    m[12] = x;
    m[13] = y;
    m[14] = z;
    return m;
}

// Only the diagonal is set; the rest relies on a new Mat being all zeros. Passing w = 0 as well
// gives the zero matrix that the defaults test compares with.
Mat Scaling(float x, float y, float z, float w = 1.0f) {
    Mat m;
    m[0] = x;
    m[5] = y;
    m[10] = z;
    m[15] = w;
    return m;
}

// A quarter turn about the vertical axis, with exact elements: (x, y, z) -> (z, y, -x).
Mat QuarterTurnY() {
    Mat m;
    m[2] = -1.0f;
    m[5] = 1.0f;
    m[8] = 1.0f;
    m[15] = 1.0f;
    return m;
}

// The tolerance is absolute, which suits the products close to the identity that are compared
// here.
void ExpectNear(const Mat& a, const Mat& b, float tolerance = 1e-4f) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(a[i], b[i], tolerance) << "element " << i;
}

void ExpectNear(const Quat& a, const Quat& b) {
    EXPECT_NEAR(a.x, b.x, 1e-6f);
    EXPECT_NEAR(a.y, b.y, 1e-6f);
    EXPECT_NEAR(a.z, b.z, 1e-6f);
    EXPECT_NEAR(a.w, b.w, 1e-6f);
}

TEST(Math, SharedTypesDefaults) {
    EXPECT_EQ(Quat(), Quat(0, 0, 0, 1));
    const tm::TScale<float> scale;
    EXPECT_EQ(scale.scale, tm::TVec3<float>(1, 1, 1));
    EXPECT_EQ(scale.second, tm::TVec3<float>(0, 0, 0));
    EXPECT_EQ(tm::Color().value, 0xFF000000u);
    EXPECT_EQ(Mat(), Scaling(0, 0, 0, 0));
    // Red takes the lowest byte and alpha the highest, so 1, 2, 3, 4 packs to 0x04030201.
    EXPECT_EQ(tm::Color::FromRGBA(1, 2, 3, 4).value, 0x04030201u);
    EXPECT_EQ(tm::Cross(tm::TVec3<float>(1, 0, 0), tm::TVec3<float>(0, 1, 0)), tm::TVec3<float>(0, 0, 1));
}

TEST(Math, SlerpEndsAndMiddle) {
    // A quaternion stores half the angle: for a quarter turn that is 45 degrees, whose sine and
    // cosine are both sqrt(0.5).
    const float h = std::sqrt(0.5f);
    const Quat identity;
    const Quat quarter(0, 0, h, h);  // a quarter turn about z
    ExpectNear(tm::Slerp(identity, 0.0f, quarter), identity);
    ExpectNear(tm::Slerp(identity, 1.0f, quarter), quarter);
    // Half-way: an eighth of a turn.
    ExpectNear(tm::Slerp(identity, 0.5f, quarter), Quat(0, 0, std::sin(0.3926991f), std::cos(0.3926991f)));

    // A negative dot product takes the shorter arc: the end is the negated quaternion.
    const Quat negated(0, 0, -h, -h);
    // A quaternion and its negative are the same rotation. The dot product with the identity is
    // -h, so the end is flipped and the result is quarter, not negated.
    ExpectNear(tm::Slerp(identity, 1.0f, negated), quarter);
}

TEST(Math, SlerpOfNearlyEqualQuaternionsUsesLinearWeights) {
    const Quat a(0, 0, 0, 1);
    const Quat b(0.01f, 0, 0, 0.99995f);  // 1 - dot is about 5e-5
    const Quat r = tm::Slerp(a, 0.25f, b);
    // Exact equality holds only for plain weights 1 - t and t without a normalizing step: x is
    // 0.25 * 0.01 = 0.0025.
    EXPECT_EQ(r.x, 0.25f * 0.01f);
    EXPECT_EQ(r.w, 0.75f * 1.0f + 0.25f * 0.99995f);
}

TEST(Math, ProductsKeepTheOrderOfRowVectors) {
    // Translate, then scale: the translation is scaled too.
    Mat expected = Scaling(2, 3, 4);
    // The offset (1, 2, 3) goes through the scale (2, 3, 4) and becomes (2, 6, 12); in the reverse
    // order below it stays (1, 2, 3).
    expected[12] = 2;
    expected[13] = 6;
    expected[14] = 12;
    EXPECT_EQ(tm::MultiplyMatrix4(Translation(1, 2, 3), Scaling(2, 3, 4)), expected);
    // Scale, then translate.
    Mat reverse = Scaling(2, 3, 4);
    reverse[12] = 1;
    reverse[13] = 2;
    reverse[14] = 3;
    EXPECT_EQ(tm::MultiplyMatrix4(Scaling(2, 3, 4), Translation(1, 2, 3)), reverse);

    // A full product: rows of A against columns of B.
    Mat a, b;
    for (int i = 0; i < 16; ++i) {
        a[i] = float(i + 1);
        b[i] = float(16 - i);
    }
    const Mat p = tm::MultiplyMatrix4(a, b);
    // Element index is row * 4 + column: p[0] is row 0 by column 0, p[7] row 1 by column 3, and
    // p[13] row 3 by column 1.
    EXPECT_EQ(p[0], 1 * 16 + 2 * 12 + 3 * 8 + 4 * 4);
    EXPECT_EQ(p[7], 5 * 13 + 6 * 9 + 7 * 5 + 8 * 1);
    EXPECT_EQ(p[13], 13 * 15 + 14 * 11 + 15 * 7 + 16 * 3);
}

TEST(Math, AffineProductIgnoresAndResetsTheLastColumn) {
    Mat a = tm::MultiplyMatrix4(QuarterTurnY(), Translation(1, 2, 3));
    Mat b = tm::MultiplyMatrix4(Scaling(2, 3, 4), Translation(-5, 6, 7));
    const Mat full = tm::MultiplyMatrix4(a, b);
    // Elements 3, 7, 11 and 15 form the last column. The full product was taken before they are
    // spoiled, so equality shows that the affine product neither reads them nor passes them on.
    a[3] = a[7] = 9.0f;
    b[11] = 9.0f;
    b[15] = 5.0f;
    EXPECT_EQ(tm::MultiplyAffine(a, b), full);
}

TEST(Math, InversesUndoTheMatrixOrGiveTheIdentityWhenSingular) {
    Mat projection;  // not affine: a perspective-like last column
    projection[0] = 1.5f;
    projection[5] = 2.0f;
    projection[10] = -1.2f;
    projection[11] = -1.0f;
    projection[14] = -0.2f;
    ExpectNear(tm::MultiplyMatrix4(projection, tm::InverseMatrix4(projection)), Mat::Identity());

    const Mat affine = tm::MultiplyMatrix4(tm::MultiplyMatrix4(Scaling(2, 0.5f, 3), QuarterTurnY()),
                                           Translation(4, -5, 6));
    ExpectNear(tm::MultiplyMatrix4(affine, tm::InverseAffine(affine)), Mat::Identity());
    // For an affine matrix both inverses must agree; the projection above can be tested only with
    // the full one.
    ExpectNear(tm::InverseMatrix4(affine), tm::InverseAffine(affine));

    struct Row {
        const char* name;
        Mat m;
        bool fullIsIdentity;
        bool affineIsIdentity;
    };
    // The rows bracket the two determinant cutoffs. The full inverse gives up at 8e-6 but not at
    // 2.7e-5, while the affine one still gives up at 2.7e-5 and works at 1.25e-4. Changing either
    // cutoff beyond its bracket flips a row.
    const Row rows[] = {
        {"zero scale", Scaling(1, 0, 1), true, true},
        {"4x4 determinant 8e-6", Scaling(0.02f, 0.02f, 0.02f), true, true},
        {"4x4 determinant 2.7e-5", Scaling(0.03f, 0.03f, 0.03f), false, true},
        {"3x3 determinant 1.25e-4", Scaling(0.05f, 0.05f, 0.05f), false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(tm::InverseMatrix4(r.m) == Mat::Identity(), r.fullIsIdentity);
        EXPECT_EQ(tm::InverseAffine(r.m) == Mat::Identity(), r.affineIsIdentity);
    }
}

TEST(Math, TransformedBoxesAreTheBoundsOfTheirCorners) {
    // A quarter turn about the vertical axis swaps the x and z extents.
    const tm::TBox3D<float> box({1, 2, 3}, {4, 6, 9});
    Mat m = QuarterTurnY();
    m[12] = 10;
    m[13] = 20;
    m[14] = 30;
    // The turn maps (x, y, z) to (z, y, -x): x becomes 3..9, y stays 2..6 and z becomes -4..-1.
    // Adding (10, 20, 30) gives 13..19, 22..26 and 26..29.
    EXPECT_EQ(tm::TransformBox3D(box, m), tm::TBox3D<float>({13, 22, 26}, {19, 26, 29}));

    // A mirror keeps minimum below maximum.
    const tm::TBox2D<float> rect({1, 2}, {3, 5});
    Mat mirror = Scaling(-1, 2, 1);
    mirror[12] = 0.5f;
    // Mirroring sends x from 1..3 to -1..-3, and adding 0.5 gives -0.5 and -2.5. The two must be
    // swapped for the minimum to stay the smaller one.
    EXPECT_EQ(tm::TransformBox2D(rect, mirror), tm::TBox2D<float>({-2.5f, 4}, {-0.5f, 10}));
}

TEST(Math, ColorLerpAndScaleWorkPerChannel) {
    struct LerpRow {
        uint32_t from, to;
        float t;
        uint32_t expected;
    };
    const LerpRow lerps[] = {
        {0x000000C8u, 0x00000064u, 0.5f, 0x00000096u},  // red 200 -> 100: 150
        {0x00000000u, 0xFFFFFFFFu, 0.5f, 0x7F7F7F7Fu},  // 127.5 truncates
        {0xFF000064u, 0x00000000u, 0.333f, 0xAA000042u},  // 66.7 -> 66; alpha 170.1 -> 170
        {0x12345678u, 0x9ABCDEF0u, 0.0f, 0x12345678u},
        {0x12345678u, 0x9ABCDEF0u, 1.0f, 0x9ABCDEF0u},
    };
    for (const LerpRow& r : lerps)
        EXPECT_EQ(tm::Color::Lerp(tm::Color(r.from), tm::Color(r.to), r.t).value, r.expected) << r.t;

    struct ScaleRow {
        uint32_t color;
        float factor;
        uint32_t expected;
    };
    // In the first row 0xFF, 0x7F, 0x03 and 0x01 halve to 127.5, 63.5, 1.5 and 0.5, and each loses
    // its fraction. The NaN row matters because converting a NaN to an integer is undefined in
    // C++; the result is fixed at 0.
    const ScaleRow scales[] = {
        {0xFF7F0301u, 0.5f, 0x7F3F0100u},  // every channel, alpha included, rounded down
        {0x80402010u, 2.0f, 0xFF804020u},  // clamped at 255
        {0x80402010u, -1.0f, 0x00000000u},  // clamped at 0
        {0x80402010u, std::nanf(""), 0x00000000u},
    };
    for (const ScaleRow& r : scales) {
        tm::Color c(r.color);
        c.Scale(r.factor);
        EXPECT_EQ(c.value, r.expected) << r.factor;
    }
}

}  // namespace
}  // namespace mirel
