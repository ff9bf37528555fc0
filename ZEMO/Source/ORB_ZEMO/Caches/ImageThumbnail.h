#pragma once
// zemo::GetImageThumbnail: a thumbnail bitmap of an image file on the local
// disk, scaled down to a box either to fit inside it or to fill it with the
// overhang cut off. Images smaller than the box come back as decoded:
//
//     tm::shared_ptr<tm::Bitmap> thumb = zemo::GetImageThumbnail("/data/img/a.png", 100, 100, true);
//     if (!thumb) return;  // no folder, missing file or no image: nothing is logged
//
// Any thread: it touches only a folder filter of its own and the bitmaps it
// makes (the thumbnail sequences call it on the application's worker).

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Graphics/Surface.h"

#include <cstdint>

namespace mirel::zemo {

// `path`: a full path, '\' or '/' between folders; a bare name gives null.
// `fill` set: fill the box and cut the centre; clear: fit inside the box.
tm::shared_ptr<tm::Bitmap> GetImageThumbnail(const tm::TDesC8& path, uint32_t width, uint32_t height, bool fill);

}  // namespace mirel::zemo
