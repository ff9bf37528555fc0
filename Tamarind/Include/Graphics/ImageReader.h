#pragma once
// tm::ImageReader: an image's size and pixel format, known before decoding,
// and its pixels written on demand into a buffer that the caller provides
// (a texture upload, a bitmap):
//
//     std::vector<uint8_t> pixels(size_t(reader->GetDataSize()));
//     const bool whole = reader->ReadBuffer(pixels.data(), reader->GetDataSize());
//     // rows of GetRowStride(width, format) bytes, top row first; not whole: do not show them
//
// The concrete readers (JPEG, PNG, GIF, decoded bitmap) fill the members in
// their constructors; a sequence reader answers AsSequence. Main thread only.

#include "Core/Referenced.h"
#include "Graphics/PixelFormat.h"

#include <cstdint>

namespace mirel::tm {

class SequenceImageReader;

class ImageReader : public Referenced {
public:
    ~ImageReader() override;

    // Writes the image, top row first, one row per stride, in the reader's
    // format; never more than `size` bytes. False when the image could not be
    // decoded whole (a truncated file): the buffer then holds part of it or
    // nothing, so its earlier content must not be shown.
    virtual bool ReadBuffer(void* destination, uint32_t size) = 0;
    // The reader's frame-sequence facet, or null.
    virtual shared_ptr<SequenceImageReader> AsSequence();

    uint32_t GetWidth() const { return m_Width; }
    uint32_t GetHeight() const { return m_Height; }
    // The size of the stored image (a compressed upload uses it); equal to
    // the width and height for every reader here.
    uint32_t GetStoredWidth() const { return m_StoredWidth; }
    uint32_t GetStoredHeight() const { return m_StoredHeight; }
    // Bytes ReadBuffer writes: stride x height.
    uint32_t GetDataSize() const { return m_DataSize; }
    const PixelFormat& GetPixelFormat() const { return m_PixelFormat; }

protected:
    ImageReader() = default;

    uint32_t m_Width = 0;
    uint32_t m_Height = 0;
    uint32_t m_StoredWidth = 0;
    uint32_t m_StoredHeight = 0;
    uint32_t m_DataSize = 0;
    PixelFormat m_PixelFormat;
};

// A reader of an image sequence (an animated GIF): the members follow the
// current frame.
class SequenceImageReader : public ImageReader {
public:
    // Selects frame `index` modulo the frame count.
    virtual void SetFrame(int32_t index) = 0;
    virtual int32_t GetFrame() = 0;
    virtual int32_t GetFrameCount() = 0;
    // Milliseconds the current frame is shown.
    virtual int32_t GetFrameTime() = 0;
};

}  // namespace mirel::tm
