#pragma once
// Pixel format codes shared by CPU pixel buffers, image readers, textures and
// render surfaces, with their names and sizes:
//
//     tm::PixelFormat format(tm::PixelFormatFromText("R8G8B8A8"));   // SPF_R8G8B8A8
//     tm::GetBitsPerPixel(format);                                   // 32
//     tm::GetRowStride(5, format);                                   // 20 bytes
//
// Code 0 stands for no format; 9 to 14 are compressed (0 bits per pixel).

#include "Core/String.h"

#include <cstdint>

namespace mirel::tm {

enum SurfacePixelFormat : int32_t {
    SPF_UNKNOWN = 0,
    SPF_R8G8B8A8 = 1,
    SPF_R8G8B8X8 = 2,
    SPF_R8G8B8 = 3,
    SPF_B8G8R8 = 4,
    SPF_R5G6B5 = 5,
    SPF_A8 = 6,
    SPF_V8U8 = 7,
    SPF_V16U16 = 8,
    SPF_DXT1 = 9,
    SPF_DXT2 = 10,
    SPF_DXT3 = 11,
    SPF_DXT4 = 12,
    SPF_DXT5 = 13,
    SPF_ETC1 = 14,
};

// A pixel format code (any 32-bit value; codes outside 1 to 14 name no format).
class PixelFormat {
public:
    constexpr PixelFormat(int32_t format = SPF_UNKNOWN) noexcept : m_Format(format) {}
    constexpr int32_t GetFormat() const noexcept { return m_Format; }
    constexpr void SetFormat(int32_t format) noexcept { m_Format = format; }
    friend constexpr bool operator==(const PixelFormat& a, const PixelFormat& b) { return a.m_Format == b.m_Format; }

private:
    int32_t m_Format;
};

// The name of a code ("R8G8B8A8" ... "ETC1"); the empty text for 0 and for
// codes above 14.
TDesC8 PixelFormatToText(int32_t format);
// The code of a name, compared whole and case-sensitively; 0 for any other text.
int32_t PixelFormatFromText(const TDesC8& text);

// 32 for 1, 2 and 8; 24 for 3 and 4; 16 for 5 and 7; 8 for 6; 0 otherwise.
int32_t GetBitsPerPixel(const PixelFormat& format);

// Bytes of one pixel-buffer row: (width x bits per pixel / 8 + 3) rounded
// down to a multiple of 4, in 64 bits.
uint64_t GetRowStride(uint64_t width, const PixelFormat& format);

}  // namespace mirel::tm
