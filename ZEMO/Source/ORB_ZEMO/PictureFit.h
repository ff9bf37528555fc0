#pragma once
// The one picture fit of the program: the host fits its render window to the
// screen mode's proportions, the background fits the video's picture into the
// render area.
//
//     zemo::ViewRect viewport = zemo::FitToAspect(1024, 768, 1920, 1080);   // (0, 96, 1024, 672)
//     tm::TBox2D<float> box = zemo::FitPicture({1024, 576}, {1920, 1080}, {768, 576});  // (240, 0)-(1680, 1080)
//
// Plain functions; any thread.

#include "Core/Types.h"

#include <cstdint>

namespace mirel::zemo {

struct ViewRect {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;
    int32_t Width() const noexcept { return Right - Left; }
    int32_t Height() const noexcept { return Bottom - Top; }
    bool operator==(const ViewRect&) const = default;
};

// The centred rectangle that shows a picture of the mode's size in the window
// with the mode's proportions; the whole window when the sizes are equal. A side
// whose bars would take less than 1 % of it is filled (the proportions then differ
// by less than that). A mode side of 0 gives the whole window.
ViewRect FitToAspect(int32_t width, int32_t height, int32_t modeWidth, int32_t modeHeight);

// The box, in the scene's units, of a picture of `picture` square pixels shown
// whole and as large as it goes in a render area of `area` pixels that the
// scene gives `units`: FitToAspect in the area's own pixels, so the picture
// keeps its proportions whatever the area's. An area not known yet (a side of 0)
// counts its units as pixels; a picture without a size fills the area.
tm::TBox2D<float> FitPicture(const tm::TVec2<int32_t>& area, const tm::TVec2<float>& units,
                             const tm::TVec2<int32_t>& picture);

}  // namespace mirel::zemo
