/*
 * Serves a bitmap's pixels as one flat buffer: the constructor keeps the bitmap only when its byte
 * size fits 32 bits and its storage holds that many, and ReadBuffer copies from the start of it.
 */
#include "BitmapWorkshop/ImageReaders.h"
#include "Core/Exception.h"
#include "WorkshopInternal.h"

#include <algorithm>
#include <cstring>

namespace mirel::tm {

BitmapReader::BitmapReader(const shared_ptr<Bitmap>& bitmap) {
    TMCHECKM(bitmap);
    m_PixelFormat = bitmap->m_PixelFormat;
    TMCHECKM(m_PixelFormat.GetFormat() != SPF_UNKNOWN);
    uint32_t dataSize = 0;
    if (!workshop::FitDataSize(bitmap->m_Width, bitmap->m_Height, m_PixelFormat, dataSize, "BitmapReader") ||
        !workshop::HoldsPixels(*bitmap))
        return;
    m_Bitmap = bitmap;
    m_Width = m_StoredWidth = bitmap->m_Width;
    m_Height = m_StoredHeight = bitmap->m_Height;
    m_DataSize = dataSize;
}

BitmapReader::~BitmapReader() = default;

// A bitmap refused by the constructor left m_Bitmap null, which answers false here; a short `size`
// gets only the first bytes.
bool BitmapReader::ReadBuffer(void* destination, uint32_t size) {
    if (!m_Bitmap || !destination) return false;
    std::memcpy(destination, m_Bitmap->GetData(), std::min(size, m_DataSize));
    return true;
}

}  // namespace mirel::tm
