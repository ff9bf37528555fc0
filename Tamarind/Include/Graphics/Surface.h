#pragma once
// tm::Surface: a CPU pixel buffer {bytes, width, height, pixel format}, rows
// of GetRowStride bytes, top row first. tm::Bitmap adds the mipmap levels 1,
// 2, ... as further surfaces (empty unless a producer filled them):
//
//     tm::shared_ptr<tm::Surface> surface(new tm::Surface(100, 50, tm::SPF_R8G8B8A8));  // zeros
//     uint8_t* row3 = surface->GetData() + 3 * surface->GetStride();
//     row3[0] = 0xFF;                                  // red of pixel (0, 3)
//     renderer->CreateTextureFromSurface(surface, parameters);
//
// Main thread only, unless a producer hands a new one to the main thread.

#include "Core/Referenced.h"
#include "Graphics/PixelFormat.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mirel::tm {

class Surface : public Referenced {
public:
    // Allocates stride x height zero bytes; throws std::length_error when
    // that count does not fit in memory's address range.
    Surface(uint32_t width, uint32_t height, const PixelFormat& format);
    ~Surface() override;

    size_t GetStride() const { return size_t(GetRowStride(m_Width, m_PixelFormat)); }
    uint8_t* GetData() { return m_Bits.data(); }
    const uint8_t* GetData() const { return m_Bits.data(); }

    std::vector<uint8_t> m_Bits;
    uint32_t m_Width = 0;
    uint32_t m_Height = 0;
    PixelFormat m_PixelFormat;
};

class Bitmap : public Surface {
public:
    using Surface::Surface;
    ~Bitmap() override;

    // Levels 1, 2, ...; walks over all levels take these first and the bitmap last.
    std::vector<shared_ptr<Surface>> m_MipLevels;
};

}  // namespace mirel::tm
