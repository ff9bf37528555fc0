// The decorated window's place in the desktop's work area.
#include "X11Host/DesktopFit.h"

#include <algorithm>

namespace mirel::zemo {

ViewRect FitDecoratedWindow(const std::optional<ViewRect>& workArea, const FrameExtents& frame, int32_t screenWidth,
                            int32_t screenHeight) {
    const ViewRect screen{0, 0, std::max(1, screenWidth), std::max(1, screenHeight)};
    ViewRect area = screen;
    if (workArea) {
        // A work area over several monitors or off the screen counts where it lies on it.
        const ViewRect clipped{std::max(workArea->Left, screen.Left), std::max(workArea->Top, screen.Top),
                               std::min(workArea->Right, screen.Right), std::min(workArea->Bottom, screen.Bottom)};
        if (clipped.Width() > 0 && clipped.Height() > 0) area = clipped;
    }
    const int32_t left = std::max(0, frame.Left);
    const int32_t right = std::max(0, frame.Right);
    const int32_t top = std::max(0, frame.Top);
    const int32_t bottom = std::max(0, frame.Bottom);
    ViewRect client = area;
    // 64-bit sums: the extents come from another client and may be anything.
    if (int64_t(left) + right < area.Width()) {
        client.Left += left;
        client.Right -= right;
    }
    if (int64_t(top) + bottom < area.Height()) {
        client.Top += top;
        client.Bottom -= bottom;
    }
    return client;
}

}  // namespace mirel::zemo
