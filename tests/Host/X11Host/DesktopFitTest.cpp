// The decorated window's place: the work area less the window manager's
// frame, the screen without a work area, and the answers of a window manager
// that do not fit.
#include "X11Host/DesktopFit.h"

#include <gtest/gtest.h>
#include <ostream>

namespace mirel::zemo {
void PrintTo(const ViewRect& r, std::ostream* out) {
    *out << "(" << r.Left << ", " << r.Top << ", " << r.Right << ", " << r.Bottom << ")";
}
}  // namespace mirel::zemo

namespace mirel {
namespace {

using zemo::FrameExtents;
using zemo::ViewRect;

TEST(DesktopFitTest, TheWindowWithItsFrameFillsTheWorkArea) {
    struct Row {
        const char* name;
        std::optional<ViewRect> area;
        FrameExtents frame;
        int32_t screenWidth, screenHeight;
        ViewRect expected;
    } rows[] = {
        {"panel below, title bar", ViewRect{0, 0, 1366, 728}, {1, 1, 24, 1}, 1366, 768, {1, 24, 1365, 727}},
        {"panel on top", ViewRect{0, 40, 2560, 1440}, {0, 0, 30, 0}, 2560, 1440, {0, 70, 2560, 1440}},
        {"panel left", ViewRect{64, 0, 1920, 1080}, {4, 4, 28, 4}, 1920, 1080, {68, 28, 1916, 1076}},
        {"work area, no frame yet", ViewRect{0, 0, 1920, 1000}, {}, 1920, 1080, {0, 0, 1920, 1000}},
        {"no work area: the screen", std::nullopt, {}, 1366, 768, {0, 0, 1366, 768}},
        {"no work area, a frame", std::nullopt, {2, 2, 20, 2}, 1366, 768, {2, 20, 1364, 766}},
        // Several monitors: the work area spans them all, the window stays on this screen.
        {"work area wider than the screen", ViewRect{0, 0, 3286, 1050}, {}, 1920, 1080, {0, 0, 1920, 1050}},
        {"work area off the screen", ViewRect{2000, 0, 3000, 1080}, {}, 1920, 1080, {0, 0, 1920, 1080}},
        {"empty work area", ViewRect{0, 0, 0, 0}, {0, 0, 24, 0}, 1024, 768, {0, 24, 1024, 768}},
        // A frame that leaves no room on a side is not counted on that side.
        {"frame taller than the area", ViewRect{0, 0, 800, 100}, {5, 5, 60, 40}, 800, 600, {5, 0, 795, 100}},
        {"frame wider than the area", ViewRect{0, 0, 100, 600}, {50, 50, 20, 0}, 800, 600, {0, 20, 100, 600}},
        {"negative extents", ViewRect{0, 0, 800, 600}, {-5, -5, -20, 3}, 800, 600, {0, 0, 800, 597}},
        {"no screen size", std::nullopt, {}, 0, 0, {0, 0, 1, 1}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(zemo::FitDecoratedWindow(row.area, row.frame, row.screenWidth, row.screenHeight), row.expected)
            << row.name;
}

}  // namespace
}  // namespace mirel
