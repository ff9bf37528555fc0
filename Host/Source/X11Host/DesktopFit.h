#pragma once
// Where the decorated top-level window goes: with the window manager's frame
// round it, it fills the desktop's work area (the screen less the panels),
// clipped to the screen. No work area (no window manager, or one that names
// none) gives the screen; a frame that leaves no room is not counted.
//
//     zemo::FrameExtents frame{0, 0, 24, 0};                       // a title bar
//     zemo::ViewRect client = zemo::FitDecoratedWindow(zemo::ViewRect{0, 0, 1366, 740}, frame, 1366, 768);
//     // client: (0, 24, 1366, 740), the title bar above it from y 0
//
// Plain functions; any thread.

#include "ORB_ZEMO/PictureFit.h"

#include <cstdint>
#include <optional>

namespace mirel::zemo {

// A frame's widths round the client area, in the window manager's order
// (_NET_FRAME_EXTENTS: left, right, top, bottom).
struct FrameExtents {
    int32_t Left = 0;
    int32_t Right = 0;
    int32_t Top = 0;
    int32_t Bottom = 0;
    bool operator==(const FrameExtents&) const = default;
};

// The client area's rectangle in root coordinates.
ViewRect FitDecoratedWindow(const std::optional<ViewRect>& workArea, const FrameExtents& frame, int32_t screenWidth,
                            int32_t screenHeight);

}  // namespace mirel::zemo
