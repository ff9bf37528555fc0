/*
 * Checks a scope guard that points the caller's world pointer at its own matrix and puts the
 * former pointer back when it is destroyed. Guards nest, so they have to end in reverse order, as
 * the blocks here make sure.
 */
#include "SceneGraph/ScopedWorldMatrix.h"
#include "SceneGraph/Volume.h"

#include <gtest/gtest.h>

namespace mirel::tm {
namespace {

TMatrix4<float> Translation(float x, float y, float z) {
    TMatrix4<float> m = TMatrix4<float>::Identity();
    // Elements 12 to 14 hold the translation.
    m.m[12] = x;
    m.m[13] = y;
    m.m[14] = z;
    return m;
}

Volume At(float x, float y, float z) {
    Volume v;
    v.LocalBox = TBox3D<float>({x, y, z}, {x + 100, y + 100, z});
    return v;
}

TEST(ScopedWorldMatrix, MovesTheWorldByTheLocalBoxMinimumUntilTheScopeEnds) {
    const Volume outer = At(100, 0, 0), inner = At(10, 20, 0);
    const TMatrix4<float>* world = nullptr;
    {
        ScopedWorldMatrix first(outer, world);  // no world yet: the translation alone
        EXPECT_EQ(*world, Translation(100, 0, 0));
        {
            ScopedWorldMatrix second(inner, world);
            EXPECT_EQ(*world, Translation(110, 20, 0));
            EXPECT_EQ(world, &second.GetMatrix());
        }
        EXPECT_EQ(world, &first.GetMatrix());
    }
    EXPECT_EQ(world, nullptr);

    // The translation comes first: a scaled world scales the offset too.
    TMatrix4<float> scaled = Translation(1, 2, 3);
    // Only x is scaled: y gives 20 x 1 + 2 = 22 and z stays 3.
    scaled.m[0] = 2.0f;
    const TMatrix4<float>* current = &scaled;
    {
        ScopedWorldMatrix moved(inner, current);
        TMatrix4<float> expected = scaled;
        expected.m[12] = 21.0f;  // 10 x 2 + 1
        expected.m[13] = 22.0f;
        EXPECT_EQ(*current, expected);
    }
    EXPECT_EQ(current, &scaled);
}

}  // namespace
}  // namespace mirel::tm
