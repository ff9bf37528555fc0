#pragma once
// Helpers shared by the workshop's sources: FreeImage's one-time set-up,
// owners of FreeImage objects, the cap on what an image's header may claim
// and the header readers that check it.

#include "Graphics/PixelFormat.h"

#include <FreeImage.h>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace mirel::tm {

class Bitmap;
class Surface;

namespace workshop {

// Initialises FreeImage once and leaves only the plug-ins BMP, ICO, JPEG, PNG,
// TARGA, DDS and GIF enabled.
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

// The cap on what an image's header may claim, checked before anything of
// the image's size is allocated: 16384 pixels a side, 16 M pixels in all
// (4096 x 4096, twice a 3840 x 2160 picture), and 64 MB (those pixels at 4
// bytes) for any buffer the decoder keeps for the whole image: libjpeg's
// coefficients, PNG's interlaced rows, FreeImage's image, the GIF canvas.
// A picture at the cap still decodes in seconds under the sanitizers, so
// the fuzz targets' 25 s limit holds for every header they meet.
constexpr uint32_t kMaxImageSide = 16384;
constexpr uint64_t kMaxImagePixels = uint64_t(16) << 20;
constexpr uint64_t kMaxImageBytes = kMaxImagePixels * 4;

// True when a width x height image whose decoder keeps `bytes` fits the cap;
// otherwise false, logged as "<who>: image too large: W x H".
bool FitsImageCap(uint64_t width, uint64_t height, uint64_t bytes, const char* who);

// Reads a JPEG's header with libjpeg and checks its claim, the whole-image
// coefficient buffers included; false (logged) past the cap or when there is
// no complete header.
bool JpegFitsImageCap(const uint8_t* data, size_t size, const char* who);

// Checks the header of every JPEG that starts inside a JPEG file (at any
// FF D8 past its first byte), as FreeImage decodes its embedded thumbnails;
// false (logged) when one claims more than the cap, or when the file holds
// more than kMaxEmbeddedJpegs such starts. Each header is read within the
// kMaxEmbeddedJpegBytes of a marker segment.
constexpr int32_t kMaxEmbeddedJpegs = 64;
constexpr size_t kMaxEmbeddedJpegBytes = 65536;
bool EmbeddedJpegsFitImageCap(const uint8_t* data, size_t size, const char* who);

// A GIF image descriptor: the page's place and size.
struct GifPage {
    uint16_t left = 0, top = 0, width = 0, height = 0;
};

// The pages of a GIF, found by walking its blocks as FreeImage does when it
// opens one; false where FreeImage would not open the file.
bool ScanGifPages(const uint8_t* data, size_t size, std::vector<GifPage>& pages);

// True when every page fits the cap (logged otherwise).
bool GifPagesFitImageCap(const std::vector<GifPage>& pages, const char* who);

// FreeImage's image of type `fif` from the stream over `data`, loaded only
// once its header's claim fits the cap; null otherwise.
DibPtr LoadCappedDib(FIMEMORY* mem, FREE_IMAGE_FORMAT fif, const uint8_t* data, uint32_t size, const char* who);

// A FreeImage image of the bitmap (bottom row first); null for formats of
// other than 1, 3 or 4 bytes a pixel.
DibPtr BitmapToDib(const Bitmap& bitmap);

// True when the surface's bytes cover stride x height.
bool HoldsPixels(const Surface& surface);

}  // namespace workshop
}  // namespace mirel::tm
