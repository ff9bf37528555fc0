/*
 * Checks how text turns into volume boxes and alignment flags, and how a volume derives its size.
 * The parsing tests are tables: the text of a row goes through Parse, and the object it filled is
 * compared with values worked out by hand. Box parsing also has a test that starts from a filled
 * box, since text matching no form must leave the old contents alone.
 */
#include "SceneGraph/Volume.h"

#include <cstdint>
#include <gtest/gtest.h>

namespace mirel::tm {
namespace {

// The second field is the unit: 0 for a plain number, 1 for a fraction (50% is held as 0.5), 2 for
// the form written with a bar, as in 20|.
VolumeValue Px(float value) { return VolumeValue{value, 0}; }
VolumeValue Percent(float fraction) { return VolumeValue{fraction, 1}; }
VolumeValue FromFar(float value) { return VolumeValue{value, 2}; }

VolumeBox Box(VolumeValue minX, VolumeValue minY, VolumeValue minZ, VolumeValue maxX, VolumeValue maxY,
              VolumeValue maxZ) {
    return VolumeBox{minX, minY, minZ, maxX, maxY, maxZ};
}

// Text that Parse rejects comes back as a default box, not as an error.
VolumeBox Parsed(const char* text) {
    VolumeBox box;
    VolumeBox::Parse(text, box);
    return box;
}

TEST(VolumeBoxParseTest, TextForms) {
    const VolumeValue o = Px(0);
    // Without r, one to three numbers are sizes from zero, and four or six are two corners. With r
    // the second half holds sizes: r 10 20 100 50 ends at 110 and 70. With four numbers a size in
    // another unit stands alone, so 50% after 10 stays 0.5; with six it is added anyway, so 1 and
    // 50% give 1.5 in unit 1.
    const struct {
        const char* text;
        VolumeBox box;
    } rows[] = {
        {"100", Box(o, o, o, Px(100), Px(100), o)},
        {"100 50", Box(o, o, o, Px(100), Px(50), o)},
        {"100 50 7", Box(o, o, o, Px(100), Px(50), Px(7))},
        {"10 20 110 70", Box(Px(10), Px(20), o, Px(110), Px(70), o)},
        {"1 2 3 4 5 6", Box(Px(1), Px(2), Px(3), Px(4), Px(5), Px(6))},
        {"r 10 20 100 50", Box(Px(10), Px(20), o, Px(110), Px(70), o)},
        {"r 10 20 50% 50", Box(Px(10), Px(20), o, Percent(0.5f), Px(70), o)},
        {"r 100 50", Box(o, o, o, Px(100), Px(50), o)},
        {"r 1 2 3 50% 5| 6", Box(Px(1), Px(2), Px(3), {1.5f, 1}, {7, 2}, Px(9))},  // added whatever the units
        {"0 0 100% 100%", Box(o, o, o, Percent(1), Percent(1), o)},
        {"0 0 20| 20|", Box(o, o, o, FromFar(20), FromFar(20), o)},
        {"  r5 5 10 10", Box(Px(5), Px(5), o, Px(15), Px(15), o)},
        {"\t10 %", Box(o, o, o, Percent(0.1f), Percent(0.1f), o)},  // blanks before the unit
        {"1 2 3 4 5 6 7", Box(Px(1), Px(2), Px(3), Px(4), Px(5), Px(6))},  // numbers after the sixth ignored
        {"10 20 x 30", Box(o, o, o, Px(10), Px(20), o)},                    // reading stops at 'x'
    };
    for (const auto& row : rows) EXPECT_EQ(Parsed(row.text), row.box) << row.text;
}

TEST(VolumeBoxParseTest, CountsWithoutAFormLeaveTheBoxAsItWas) {
    // All six values are nonzero and distinct, so even a partial write would show.
    const VolumeBox before = Box(Px(1), Px(2), Px(3), Percent(0.4f), FromFar(5), Px(6));
    for (const char* text : {"10 20 30 40 50", "", "abc", "   ", "r", "r 100", "r 1 2 3", "r 1 2 3 4 5"}) {
        VolumeBox box = before;
        VolumeBox::Parse(text, box);
        EXPECT_EQ(box, before) << '"' << text << '"';
    }
}

TEST(VolumeAlignParseTest, Keywords) {
    // Word combinations give 2 + 4 * (x + y + z). For x, left, center, right and fill count 1, 2,
    // 3 and 4; y uses the same steps times 8 and z times 64. So left_bottom_far is 2 + 4 * (1 + 24
    // + 192) = 870. Right to left swaps left and right unless nortl_ leads. Unknown text gives 2.
    const struct {
        const char* text;
        uint32_t leftToRight;
        uint32_t rightToLeft;
    } rows[] = {
        {"as_is", 1, 1},
        {"fill", 1170, 1170},
        {"set_left", 3, 2051},
        {"set_right", 2051, 3},
        {"nortl_set_left", 3, 3},
        {"nortl_set_right", 2051, 2051},
        {"set_top", 4099, 4099},
        {"set_bottom", 6147, 6147},
        {"set_center", 12291, 12291},
        {"center_top", 42, 42},
        {"left_bottom_far", 870, 2 + 4 * (3 + 24 + 192)},
        {"right_top", 2 + 4 * (3 + 8), 2 + 4 * (1 + 8)},
        {"nortl_left_center", 2 + 4 * (1 + 16), 2 + 4 * (1 + 16)},
        {"nortl_right_", 2 + 4 * 3, 2 + 4 * 3},
        {"top", 2, 2},
        {"center", 2, 2},
        {"", 2, 2},
        {"Fill", 2, 2},  // exact case
        {"as_is_top", 34, 34},
        {"fill_top", 50, 50},
        {"fill_fill_fill", 2 + 4 * (4 + 32 + 256), 2 + 4 * (4 + 32 + 256)},
        {"center_center_center", 586, 586},
        {"center_center_centre", 74, 74},
        {"center__near", 2 + 4 * (2 + 64), 2 + 4 * (2 + 64)},  // no y word, then the z suffix
        {"center_as_is_near", 2 + 4 * (2 + 64), 2 + 4 * (2 + 64)},
        {"left_top_near_", 2 + 4 * (1 + 8), 2 + 4 * (3 + 8)},  // a suffix must be the whole rest
    };
    for (const auto& row : rows) {
        VolumeAlign align;
        VolumeAlign::Parse(row.text, false, align);
        EXPECT_EQ(align.Flags, row.leftToRight) << row.text;
        // The same object is parsed into again, so bits left from the first pass would show here.
        VolumeAlign::Parse(row.text, true, align);
        EXPECT_EQ(align.Flags, row.rightToLeft) << row.text << " (right to left)";
    }
}

TEST(VolumeTest, SizesComeFromTheLocalBox) {
    Volume volume;
    EXPECT_EQ(volume.GetSize(), TVec3<float>());
    // The minimum is not zero, so the size has to be a difference: 110 - 10, 70 - 20 and 3 - 1.
    // GetLocalBox then gives that size from the origin.
    volume.LocalBox = TBox3D<float>({10, 20, 1}, {110, 70, 3});
    EXPECT_EQ(volume.GetSize(), TVec3<float>(100, 50, 2));
    EXPECT_EQ(volume.GetLocalBox(), TBox3D<float>({0, 0, 0}, {100, 50, 2}));
}

}  // namespace
}  // namespace mirel::tm
