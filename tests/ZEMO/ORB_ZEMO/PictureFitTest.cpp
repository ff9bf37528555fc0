// The picture fit: the host's render window in its window, and the video's
// picture in the render area, kept whole in its own proportions.
#include "ORB_ZEMO/PictureFit.h"

#include <gtest/gtest.h>

namespace mirel {
namespace {

using zemo::ViewRect;

TEST(PictureFitTest, FitToAspectCentresTheMode) {
    struct Row {
        int32_t w, h, mw, mh;
        ViewRect expected;
    } rows[] = {
        {1920, 1200, 1920, 1080, {0, 60, 1920, 1140}},
        {1024, 768, 1920, 1080, {0, 96, 1024, 672}},
        {1920, 1080, 1920, 1080, {0, 0, 1920, 1080}},
        {2560, 1080, 1920, 1080, {320, 0, 2240, 1080}},  // pillar bars
        {800, 600, 0, 0, {0, 0, 800, 600}},              // no mode: the whole window
        // 768 x 1280 / 720 = 1365.3: the last column is rounding, not a bar.
        {1366, 768, 1280, 720, {0, 0, 1366, 768}},
        {1366, 768, 1920, 1080, {0, 0, 1366, 768}},
        {1360, 768, 1920, 1080, {0, 0, 1360, 768}},      // 0.4 % off 16:9
        {1024, 768, 1280, 720, {0, 96, 1024, 672}},      // 4:3: real bars
        {1280, 1024, 1920, 1080, {0, 152, 1280, 872}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(zemo::FitToAspect(row.w, row.h, row.mw, row.mh), row.expected) << row.w << "x" << row.h;
}

// 16:9, 4:3 (square pixels, and 720 x 576 with 16:15 pixels shown 768 wide)
// and 2.35:1 pictures in render areas of 16:9 (the 4:3 window's area is the
// mode's 16:9 with bars), of 1366 x 768 and of 4:3, whose scene is 1920 x 1080
// units: whole, centred, as large as the area allows, in their own proportions on
// the screen (the scene's units stretch with the area).
TEST(PictureFitTest, FitPictureKeepsThePicturesProportionsInTheAreasPixels) {
    struct Row {
        int32_t aw, ah;  // the render area, pixels
        int32_t pw, ph;  // the picture's display size
        float x0, y0, x1, y1;
    } rows[] = {
        {1920, 1080, 640, 360, 0, 0, 1920, 1080},
        {1920, 1080, 640, 480, 240, 0, 1680, 1080},
        {1920, 1080, 768, 576, 240, 0, 1680, 1080},
        {1920, 1080, 1920, 816, 0, 132, 1920, 948},
        {1024, 576, 640, 360, 0, 0, 1920, 1080},
        {1024, 576, 640, 480, 240, 0, 1680, 1080},
        {1024, 576, 1920, 816, 0, 131.25f, 1920, 946.875f},    // 435 of 576 rows from row 70
        {1366, 768, 640, 360, 0, 0, 1920, 1080},                // 1365.3 columns: the whole width
        {1366, 768, 640, 480, 240.351f, 0, 1679.649f, 1080},    // columns 171 to 1195
        {1366, 768, 1920, 816, 0, 132.1875f, 1920, 947.8125f},  // rows 94 to 674 of 768
        {1024, 768, 640, 360, 0, 135, 1920, 945},               // rows 96 to 672
        {1024, 768, 640, 480, 0, 0, 1920, 1080},
        {1024, 768, 1920, 816, 0, 233.4375f, 1920, 845.15625f},  // rows 166 to 601
        {0, 0, 640, 480, 240, 0, 1680, 1080},                   // no area yet: the units as pixels
        {1920, 1080, 0, 0, 0, 0, 1920, 1080},                   // no picture size: the whole area
    };
    for (const Row& row : rows) {
        const tm::TBox2D<float> box = zemo::FitPicture({row.aw, row.ah}, {1920.0f, 1080.0f}, {row.pw, row.ph});
        const std::string what = std::to_string(row.pw) + "x" + std::to_string(row.ph) + " in " +
                                 std::to_string(row.aw) + "x" + std::to_string(row.ah);
        EXPECT_NEAR(box.min.x, row.x0, 0.01f) << what;
        EXPECT_NEAR(box.min.y, row.y0, 0.01f) << what;
        EXPECT_NEAR(box.max.x, row.x1, 0.01f) << what;
        EXPECT_NEAR(box.max.y, row.y1, 0.01f) << what;
    }
}

}  // namespace
}  // namespace mirel
