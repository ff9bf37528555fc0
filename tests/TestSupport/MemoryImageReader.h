#pragma once
// An image reader over pixel bytes held in memory, for texture tests and
// benchmarks: rows of tm::GetRowStride bytes, top row first. It notes where
// it was asked to write, so tests can tell the scratch buffer from a
// temporary one:
//
//     tm::shared_ptr<MemoryImageReader> reader(new MemoryImageReader(3, 2, tm::SPF_R8G8B8A8));
//     reader->Fill({1, 2, 3, 4, ...});
//     renderer->CreateTextureFromSource(reader, parameters, nullptr);
//     EXPECT_EQ(reader->lastDestination, renderer->GetScratchBuffer().data());

#include "Graphics/ImageReader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace mirel {

class MemoryImageReader final : public tm::ImageReader {
public:
    MemoryImageReader(uint32_t width, uint32_t height, const tm::PixelFormat& format) {
        m_Width = m_StoredWidth = width;
        m_Height = m_StoredHeight = height;
        m_PixelFormat = format;
        bytes.resize(size_t(tm::GetRowStride(width, format) * height));
        m_DataSize = uint32_t(bytes.size());
    }

    // Replaces the bytes; the data size follows unless `keepDataSize`.
    void Fill(std::vector<uint8_t> data, bool keepDataSize = false) {
        bytes = std::move(data);
        if (!keepDataSize) m_DataSize = uint32_t(bytes.size());
    }
    // The data size the reader reports, whatever it holds.
    void SetDataSize(uint32_t size) { m_DataSize = size; }

    bool ReadBuffer(void* destination, uint32_t size) override {
        ++reads;
        lastDestination = destination;
        const size_t written = failAfter >= 0 ? std::min(size_t(failAfter), bytes.size()) : bytes.size();
        std::memcpy(destination, bytes.data(), std::min<size_t>(size, written));
        return failAfter < 0;
    }

    std::vector<uint8_t> bytes;
    // Writes only this many bytes and fails, as a file cut short does; -1: the whole image.
    int32_t failAfter = -1;
    int reads = 0;
    const void* lastDestination = nullptr;
};

}  // namespace mirel
