/*
 * Translates pixel format codes to names and back, and works out bits per pixel and row sizes from
 * a format.
 */
#include "Graphics/PixelFormat.h"

namespace mirel::tm {

namespace {

// Index = code; entry 0 is the empty name of "no format".
constexpr TDesC8 kNames[] = {"",     "R8G8B8A8", "R8G8B8X8", "R8G8B8", "B8G8R8", "R5G6B5", "A8",  "V8U8",
                             "V16U16", "DXT1",   "DXT2",     "DXT3",   "DXT4",   "DXT5",   "ETC1"};
constexpr int32_t kCodeCount = int32_t(sizeof kNames / sizeof kNames[0]);

}  // namespace

TDesC8 PixelFormatToText(int32_t format) {
    // Zero, negative codes and codes from 15 upwards give the empty text.
    return format > 0 && format < kCodeCount ? kNames[format] : TDesC8();
}

int32_t PixelFormatFromText(const TDesC8& text) {
    // Starts at 1, so an empty text matches no entry and ends as SPF_UNKNOWN.
    for (int32_t code = 1; code < kCodeCount; ++code)
        if (kNames[code] == text) return code;
    return SPF_UNKNOWN;
}

int32_t GetBitsPerPixel(const PixelFormat& format) {
    switch (format.GetFormat()) {
    case SPF_R8G8B8A8:
    case SPF_R8G8B8X8:
    case SPF_V16U16: return 32;
    case SPF_R8G8B8:
    case SPF_B8G8R8: return 24;
    case SPF_R5G6B5:
    case SPF_V8U8: return 16;
    case SPF_A8: return 8;
    default: return 0;
    }
}

uint64_t GetRowStride(uint64_t width, const PixelFormat& format) {
    // Rounds the row up to a multiple of four bytes: 5 pixels of 24 bits take 15 bytes, and (15 +
    // 3) & ~3 gives 16. A format with no bit count above gives 0.
    return (width * uint64_t(GetBitsPerPixel(format)) / 8 + 3) & ~uint64_t(3);
}

}  // namespace mirel::tm
