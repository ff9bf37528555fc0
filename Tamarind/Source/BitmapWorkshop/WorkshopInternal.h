#pragma once
// Helpers shared by the workshop's sources: FreeImage's one-time set-up,
// owners of FreeImage objects and the 32-bit data-size check of readers.

#include "Graphics/PixelFormat.h"

#include <FreeImage.h>
#include <cstdint>
#include <memory>

namespace mirel::tm {

class Bitmap;
class Surface;

namespace workshop {

// Initialises FreeImage once and leaves only the plug-ins BMP, ICO, JPEG, PNG,
// TARGA, PSD, DDS and GIF enabled.
void EnsureFreeImage();

struct DibDeleter {
    void operator()(FIBITMAP* dib) const { FreeImage_Unload(dib); }
};
struct MemoryDeleter {
    void operator()(FIMEMORY* mem) const { FreeImage_CloseMemory(mem); }
};
using DibPtr = std::unique_ptr<FIBITMAP, DibDeleter>;
using MemoryPtr = std::unique_ptr<FIMEMORY, MemoryDeleter>;

// A read-only stream over caller-owned bytes (FreeImage takes a non-const pointer).
MemoryPtr OpenReadStream(const uint8_t* data, uint32_t size);

// stride x height in 64 bits into `dataSize`; false, logged as "<who>: image
// too large: W x H", when it does not fit 32 bits.
bool FitDataSize(uint64_t width, uint64_t height, const PixelFormat& format, uint32_t& dataSize, const char* who);

// A FreeImage image of the bitmap (bottom row first); null for formats of
// other than 1, 3 or 4 bytes a pixel.
DibPtr BitmapToDib(const Bitmap& bitmap);

// True when the surface's bytes cover stride x height.
bool HoldsPixels(const Surface& surface);

}  // namespace workshop
}  // namespace mirel::tm
