#include "Graphics/Surface.h"

#include <limits>
#include <stdexcept>
#include <string>

namespace mirel::tm {

namespace {

// stride x height, refused when the product does not fit (it would wrap and
// give a buffer shorter than the rows written into it).
size_t ByteCount(uint32_t width, uint32_t height, const PixelFormat& format) {
    const uint64_t stride = GetRowStride(width, format);
    if (stride != 0 && height > std::numeric_limits<size_t>::max() / stride)
        throw std::length_error("Surface: " + std::to_string(width) + " x " + std::to_string(height) +
                                " pixels of format " + std::to_string(format.GetFormat()) + " are too large");
    return size_t(stride * height);
}

}  // namespace

Surface::Surface(uint32_t width, uint32_t height, const PixelFormat& format)
    : m_Bits(ByteCount(width, height, format)), m_Width(width), m_Height(height), m_PixelFormat(format) {}

Surface::~Surface() = default;

Bitmap::~Bitmap() = default;

}  // namespace mirel::tm
