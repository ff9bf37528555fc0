/*
 * Computes centred rectangles that keep a picture's proportions. FitToAspect works in whole
 * pixels, and FitPicture runs it in the render area's pixels and then scales the result to scene
 * units.
 */
#include "ORB_ZEMO/PictureFit.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace mirel::zemo {

ViewRect FitToAspect(int32_t width, int32_t height, int32_t modeWidth, int32_t modeHeight) {
    if ((width == modeWidth && height == modeHeight) || modeWidth <= 0 || modeHeight <= 0)
        return ViewRect{0, 0, width, height};
    // Each side is limited by the other: 1024 x 768 against 1920 x 1080 gives w = min(1365, 1024)
    // = 1024 and h = min(576, 768) = 576, so y is 96. The products are 64-bit because two large
    // sides could overflow 32 bits.
    int32_t w = std::min(int32_t(int64_t(height) * modeWidth / modeHeight), width);
    int32_t h = std::min(int32_t(int64_t(width) * modeHeight / modeWidth), height);
    // A bar under 1 % of the side (1366 x 768 against 16:9 leaves one column)
    // is rounding, not another shape: the picture takes the whole side.
    if (int64_t(width - w) * 100 < width) w = width;
    if (int64_t(height - h) * 100 < height) h = height;
    const int32_t x = std::abs(width - w) / 2;
    const int32_t y = std::abs(height - h) / 2;
    return ViewRect{x, y, x + w, y + h};
}

tm::TBox2D<float> FitPicture(const tm::TVec2<int32_t>& area, const tm::TVec2<float>& units,
                             const tm::TVec2<int32_t>& picture) {
    const tm::TBox2D<float> whole({0.0f, 0.0f}, {units.x, units.y});
    int32_t width = area.x;
    int32_t height = area.y;
    if (width <= 0 || height <= 0) {
        width = int32_t(std::lround(units.x));
        height = int32_t(std::lround(units.y));
    }
    if (width <= 0 || height <= 0 || picture.x <= 0 || picture.y <= 0) return whole;
    const ViewRect rect = FitToAspect(width, height, picture.x, picture.y);
    // For area 1024, units 1920 and a rectangle from 128 to 896, sx is 1.875 and the box runs from
    // 240 to 1680.
    const float sx = units.x / float(width);
    const float sy = units.y / float(height);
    return tm::TBox2D<float>({float(rect.Left) * sx, float(rect.Top) * sy},
                             {float(rect.Right) * sx, float(rect.Bottom) * sy});
}

}  // namespace mirel::zemo
