// Pixel operations on CPU bitmaps: crop, red/blue swap, flip, visible area, bump map.

#include "BitmapWorkshop/BitmapWorkshop.h"
#include "Core/Logger.h"
#include "WorkshopInternal.h"

#include <algorithm>
#include <cstring>

namespace mirel::tm {

using workshop::HoldsPixels;

namespace {

// Alpha tests read byte 3 of a pixel: only the two 4-byte colour formats have it.
bool HasAlphaByte(const shared_ptr<Bitmap>& bitmap) {
    if (!bitmap) return false;
    const int32_t format = bitmap->m_PixelFormat.GetFormat();
    return (format == SPF_R8G8B8A8 || format == SPF_R8G8B8X8) && HoldsPixels(*bitmap);
}

// x * 4 + 3 assumes four bytes a pixel, so HasAlphaByte must have passed first. The comparison is
// strict: with a threshold of 5, alpha 6 is the lowest that counts, and a negative threshold makes
// any pixel visible.
bool RowVisible(const Bitmap& bitmap, uint32_t y, int32_t threshold) {
    const uint8_t* row = bitmap.GetData() + y * bitmap.GetStride();
    for (uint32_t x = 0; x < bitmap.m_Width; ++x)
        if (int32_t(row[x * 4 + 3]) > threshold) return true;
    return false;
}

// The column counterpart of RowVisible, with the same precondition; it steps down one stride at a
// time.
bool ColumnVisible(const Bitmap& bitmap, uint32_t x, int32_t threshold) {
    const size_t stride = bitmap.GetStride();
    for (uint32_t y = 0; y < bitmap.m_Height; ++y)
        if (int32_t(bitmap.GetData()[y * stride + x * 4 + 3]) > threshold) return true;
    return false;
}

// Lines from one edge, `forward` from the first line, until `visible` holds.
template <class Visible>
uint32_t CountInvisible(uint32_t count, bool forward, Visible visible) {
    // Counting backward over 10 lines whose last visible one is 7 tests 9, 8 and 7, and returns 2.
    for (uint32_t i = 0; i < count; ++i)
        if (visible(forward ? i : count - 1 - i)) return i;
    // No line was visible. GetVisibleArea recognises a wholly invisible picture by this full
    // count.
    return count;
}

// Stores the horizontal and vertical slope around each pixel as two bytes. The target must have
// the source's size and two bytes a pixel.
void BumpLevel(const Surface& source, Surface& target) {
    const uint32_t width = source.m_Width, height = source.m_Height;
    const size_t bytes = size_t(GetBitsPerPixel(source.m_PixelFormat) / 8);
    const size_t sourceStride = source.GetStride(), targetStride = target.GetStride();
    auto sample = [&](uint32_t x, uint32_t y) -> int32_t {
        // The first byte of a pixel serves as its height. Formats below 8 bits a pixel give
        // `bytes` 0 and read as flat.
        return bytes ? source.GetData()[y * sourceStride + x * bytes] : 0;
    };
    for (uint32_t y = 0; y < height; ++y) {
        // Neighbours wrap round to the opposite edge, so the slopes stay continuous when the map
        // is tiled.
        const uint32_t above = y == 0 ? height - 1 : y - 1;
        const uint32_t below = y + 1 == height ? 0 : y + 1;
        uint8_t* out = target.GetData() + y * targetStride;
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t left = x == 0 ? width - 1 : x - 1;
            const uint32_t right = x + 1 == width ? 0 : x + 1;
            // The halved difference lies in -127..127, so adding 127 gives 0..254 and the cast
            // loses nothing. Left 200 and right 100 give 50 + 127 = 177; level ground gives 127.
            out[x * 2] = uint8_t((sample(left, y) - sample(right, y)) / 2 + 127);
            out[x * 2 + 1] = uint8_t((sample(x, above) - sample(x, below)) / 2 + 127);
        }
    }
}

}  // namespace

// Input that is null or under four bytes is NONE, unrecognised content is OTHER. This is only a
// quick test: PNGReader checks the full eight-byte signature itself.
ImageFormat GetImageFormat(const void* data, uint32_t length) {
    if (!data || length < 4) return IMAGE_FORMAT_NONE;
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (bytes[1] == 'P' && bytes[2] == 'N' && bytes[3] == 'G') return IMAGE_FORMAT_PNG;
    if (bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) return IMAGE_FORMAT_JPEG;
    return IMAGE_FORMAT_OTHER;
}

// Right and bottom are exclusive, and an empty rectangle (left == right) is accepted. The copy
// takes the base surface's pixels, not the mip levels.
shared_ptr<Bitmap> CropBitmap(const Bitmap& bitmap, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    // The sign and order tests come first: they prove right and bottom non-negative before the
    // casts to unsigned.
    if (left < 0 || top < 0 || left > right || top > bottom || uint32_t(right) > bitmap.m_Width ||
        uint32_t(bottom) > bitmap.m_Height || !HoldsPixels(bitmap)) {
        TMLOG(LogWarning, "CropBitmap: (", left, ", ", top, ", ", right, ", ", bottom, ") is outside the ",
              bitmap.m_Width, " x ", bitmap.m_Height, " bitmap");
        return nullptr;
    }
    shared_ptr<Bitmap> cropped(new Bitmap(uint32_t(right - left), uint32_t(bottom - top), bitmap.m_PixelFormat));
    const size_t bpp = size_t(GetBitsPerPixel(bitmap.m_PixelFormat));
    // At 24 bits a pixel, left 2 and right 5 give rows of 9 bytes starting at byte 6.
    const size_t rowBytes = size_t(right - left) * bpp / 8, offset = size_t(left) * bpp / 8;
    for (uint32_t y = 0; y < cropped->m_Height && rowBytes > 0; ++y)
        std::memcpy(cropped->GetData() + y * cropped->GetStride(),
                    bitmap.GetData() + (size_t(top) + y) * bitmap.GetStride() + offset, rowBytes);
    return cropped;
}

void GenerateMipmaps(const shared_ptr<Bitmap>&) {}

// Each mip level is computed from the source's own level of that size, not scaled down from the
// finished map.
shared_ptr<Bitmap> GenerateBumpMap(const shared_ptr<Bitmap>& source) {
    if (!source || !HoldsPixels(*source)) return nullptr;
    shared_ptr<Bitmap> bump(new Bitmap(source->m_Width, source->m_Height, SPF_V8U8));
    for (const shared_ptr<Surface>& level : source->m_MipLevels) {
        // One missing level fails the whole map, so a returned map has no gap in its chain.
        if (!level || !HoldsPixels(*level)) return nullptr;
        shared_ptr<Surface> out(new Surface(level->m_Width, level->m_Height, SPF_V8U8));
        BumpLevel(*level, *out);
        bump->m_MipLevels.push_back(out);
    }
    BumpLevel(*source, *bump);
    return bump;
}

void SwapRedBlue(Surface& surface) {
    const int32_t bpp = GetBitsPerPixel(surface.m_PixelFormat);
    // This range makes bpp / 8 either 3 or 4, so bytes 0 and 2 exist in each pixel. Other formats
    // are left unchanged without a log.
    if (bpp < 24 || bpp > 39 || !HoldsPixels(surface)) return;
    const size_t bytes = size_t(bpp / 8), stride = surface.GetStride();
    for (uint32_t y = 0; y < surface.m_Height; ++y) {
        uint8_t* pixel = surface.GetData() + y * stride;
        for (uint32_t x = 0; x < surface.m_Width; ++x, pixel += bytes) std::swap(pixel[0], pixel[2]);
    }
}

void SwapRedBlue(Bitmap& bitmap) {
    for (const shared_ptr<Surface>& level : bitmap.m_MipLevels)
        if (level) SwapRedBlue(*level);
    // The cast selects the Surface overload; without it this function would call itself endlessly.
    SwapRedBlue(static_cast<Surface&>(bitmap));
}

void FlipVertical(const shared_ptr<Surface>& surface) {
    if (!surface || !HoldsPixels(*surface)) return;
    const size_t stride = surface->GetStride();
    const uint32_t height = surface->m_Height;
    // Whole strides are swapped in place, padding included. With 5 rows, 0 trades with 4 and 1
    // with 3, while the middle row stays.
    for (uint32_t y = 0; y < height / 2; ++y)
        std::swap_ranges(surface->GetData() + y * stride, surface->GetData() + (y + 1) * stride,
                         surface->GetData() + (height - 1 - y) * stride);
}

// Returns 0 for a null bitmap or a format without alpha, and the full height when no row is
// visible. The three functions below follow the same rule.
uint32_t GetImageTopOffset(shared_ptr<Bitmap> bitmap, int32_t threshold) {
    if (!HasAlphaByte(bitmap)) return 0;
    return CountInvisible(bitmap->m_Height, true, [&](uint32_t y) { return RowVisible(*bitmap, y, threshold); });
}

uint32_t GetImageBottomOffset(shared_ptr<Bitmap> bitmap, int32_t threshold) {
    if (!HasAlphaByte(bitmap)) return 0;
    return CountInvisible(bitmap->m_Height, false, [&](uint32_t y) { return RowVisible(*bitmap, y, threshold); });
}

uint32_t GetImageLeftOffset(shared_ptr<Bitmap> bitmap, int32_t threshold) {
    if (!HasAlphaByte(bitmap)) return 0;
    return CountInvisible(bitmap->m_Width, true, [&](uint32_t x) { return ColumnVisible(*bitmap, x, threshold); });
}

uint32_t GetImageRightOffset(shared_ptr<Bitmap> bitmap, int32_t threshold) {
    if (!HasAlphaByte(bitmap)) return 0;
    return CountInvisible(bitmap->m_Width, false, [&](uint32_t x) { return ColumnVisible(*bitmap, x, threshold); });
}

TBox2D<int32_t> GetVisibleArea(shared_ptr<Bitmap> bitmap, int32_t) {
    const uint32_t top = GetImageTopOffset(bitmap, 5);
    const uint32_t bottom = GetImageBottomOffset(bitmap, 5);
    const uint32_t left = GetImageLeftOffset(bitmap, 5);
    const uint32_t right = GetImageRightOffset(bitmap, 5);
    // The null test can wait until here because the offset functions accept null. Without the
    // second test, an invisible picture would give an inverted box, from (width, height) to (0,
    // 0).
    if (!bitmap || bottom == bitmap->m_Height) return TBox2D<int32_t>();
    // The far edges are exclusive, as CropBitmap expects: width 10 with offsets 2 and 3 spans x 2
    // to 7, five columns. A format without alpha has zero offsets and yields the whole bitmap.
    return TBox2D<int32_t>(TVec2<int32_t>(int32_t(left), int32_t(top)),
                           TVec2<int32_t>(int32_t(bitmap->m_Width - right), int32_t(bitmap->m_Height - bottom)));
}

}  // namespace mirel::tm
