// The GIF reader: FreeImage decodes the pages, which are composed here into
// full frames up front.

#include "BitmapWorkshop/BitmapWorkshop.h"
#include "BitmapWorkshop/ImageReaders.h"
#include "Core/Logger.h"
#include "WorkshopInternal.h"

#include <algorithm>
#include <cstring>

namespace mirel::tm {
namespace {

struct MultiBitmapDeleter {
    void operator()(FIMULTIBITMAP* bitmap) const { FreeImage_CloseMultiBitmap(bitmap, 0); }
};

// An animation tag's value, or `fallback` when the page has none of that type.
template <class T>
T AnimationTag(FIBITMAP* page, const char* key, FREE_IMAGE_MDTYPE type, T fallback) {
    FITAG* tag = nullptr;
    if (!FreeImage_GetMetadata(FIMD_ANIMATION, page, key, &tag) || !tag || FreeImage_GetTagType(tag) != type ||
        FreeImage_GetTagLength(tag) < sizeof(T) || !FreeImage_GetTagValue(tag))
        return fallback;
    T value;
    std::memcpy(&value, FreeImage_GetTagValue(tag), sizeof(T));
    return value;
}

}  // namespace

GIFReaderImpl::GIFReaderImpl(const shared_ptr<FileInMemory>& file) {
    workshop::MemoryPtr mem = workshop::OpenReadStream(file ? file->GetData() : nullptr, file ? file->GetSize() : 0);
    std::unique_ptr<FIMULTIBITMAP, MultiBitmapDeleter> pages(
        mem ? FreeImage_LoadMultiBitmapFromMemory(FIF_GIF, mem.get(), 0) : nullptr);
    const int count = pages ? FreeImage_GetPageCount(pages.get()) : 0;
    for (int i = 0; i < count; ++i) {
        FIBITMAP* page = FreeImage_LockPage(pages.get(), i);
        if (!page) continue;
        const int32_t left = AnimationTag<uint16_t>(page, "FrameLeft", FIDT_SHORT, 0);
        const int32_t top = AnimationTag<uint16_t>(page, "FrameTop", FIDT_SHORT, 0);
        const int32_t time = int32_t(AnimationTag<uint32_t>(page, "FrameTime", FIDT_LONG, 0));
        const int32_t disposal = AnimationTag<uint8_t>(page, "DisposalMethod", FIDT_BYTE, 2);
        if (!m_Canvas) {
            RGBQUAD background;
            if (FreeImage_GetBackgroundColor(page, &background))
                m_Background = Color{background.rgbRed, background.rgbGreen, background.rgbBlue, 255};
        }
        // A later frame is cut to the part inside the canvas before it is widened to 32 bits.
        workshop::DibPtr visible;
        if (m_Canvas) {
            const int64_t width = std::min<int64_t>(FreeImage_GetWidth(page), int64_t(m_Canvas->m_Width) - left);
            const int64_t height = std::min<int64_t>(FreeImage_GetHeight(page), int64_t(m_Canvas->m_Height) - top);
            if (width <= 0 || height <= 0) {
                FreeImage_UnlockPage(pages.get(), page, FALSE);
                m_Frames.emplace_back(shared_ptr<Bitmap>(new Bitmap(*m_Canvas)), time);
                continue;
            }
            if (width < FreeImage_GetWidth(page) || height < FreeImage_GetHeight(page))
                visible.reset(FreeImage_Copy(page, 0, 0, int(width), int(height)));
        }
        workshop::DibPtr converted(FreeImage_ConvertTo32Bits(visible ? visible.get() : page));
        visible.reset();
        FreeImage_UnlockPage(pages.get(), page, FALSE);
        if (!converted || !FreeImage_FlipVertical(converted.get())) continue;
        ComposeFrame(FreeImage_GetBits(converted.get()), FreeImage_GetPitch(converted.get()),
                     FreeImage_GetWidth(converted.get()), FreeImage_GetHeight(converted.get()), left, top, disposal,
                     time);
    }
    pages.reset();
    m_FrameCount = int32_t(m_Frames.size());
    if (count > 0 && m_FrameCount == 0) TMLOG(LogError, "GIF: no frame could be decoded");
    SetFrame(0);
}

GIFReaderImpl::~GIFReaderImpl() = default;

void GIFReaderImpl::ComposeFrame(const uint8_t* pixels, uint32_t pitch, uint32_t width, uint32_t height,
                                 int32_t left, int32_t top, int32_t disposal, int32_t time) {
    if (!m_Canvas) {
        uint32_t dataSize = 0;
        if (!workshop::FitDataSize(width, height, SPF_R8G8B8A8, dataSize, "GIF")) return;
        m_Canvas = shared_ptr<Bitmap>(new Bitmap(width, height, SPF_R8G8B8A8));
        for (uint32_t y = 0; y < height; ++y)
            std::memcpy(m_Canvas->GetData() + y * m_Canvas->GetStride(), pixels + size_t(y) * pitch,
                        size_t(width) * 4);
        SwapRedBlue(*m_Canvas);
    } else {
        // Frames reaching past the canvas are clipped to it.
        const uint8_t* previous = m_Frames.back().first->GetData();
        const size_t stride = m_Canvas->GetStride();
        const int64_t canvasWidth = m_Canvas->m_Width, canvasHeight = m_Canvas->m_Height;
        for (uint32_t y = 0; y < height; ++y) {
            const int64_t cy = int64_t(y) + top;
            if (cy >= canvasHeight) break;
            const uint8_t* source = pixels + size_t(y) * pitch;
            for (uint32_t x = 0; x < width; ++x) {
                const int64_t cx = int64_t(x) + left;
                if (cx >= canvasWidth) break;
                const uint8_t* s = source + size_t(x) * 4;
                const size_t offset = size_t(cy) * stride + size_t(cx) * 4;
                uint8_t* c = m_Canvas->GetData() + offset;
                if (s[3] != 0) {
                    c[0] = s[2], c[1] = s[1], c[2] = s[0], c[3] = s[3];
                } else if (disposal == 2) {
                    c[0] = m_Background.r, c[1] = m_Background.g, c[2] = m_Background.b, c[3] = m_Background.a;
                } else if (disposal == 3) {
                    std::memcpy(c, previous + offset, 4);
                }
            }
        }
    }
    shared_ptr<Bitmap> frame(new Bitmap(*m_Canvas));
    m_Frames.emplace_back(frame, time);
}

void GIFReaderImpl::SetFrame(int32_t index) {
    if (m_FrameCount <= 0) return;
    int32_t current = index % m_FrameCount;
    if (current < 0) current += m_FrameCount;
    m_CurrentFrame = current;
    const Bitmap& frame = *m_Frames[size_t(current)].first;
    m_Width = m_StoredWidth = frame.m_Width;
    m_Height = m_StoredHeight = frame.m_Height;
    m_DataSize = uint32_t(frame.m_Bits.size());
    m_PixelFormat = frame.m_PixelFormat;
    m_CurrentFrameTime = m_Frames[size_t(current)].second;
}

void GIFReaderImpl::ReadBuffer(void* destination, uint32_t size) {
    if (m_FrameCount <= 0 || !destination) return;
    const Bitmap& frame = *m_Frames[size_t(m_CurrentFrame)].first;
    std::memcpy(destination, frame.GetData(), std::min<size_t>(size, frame.m_Bits.size()));
}

}  // namespace mirel::tm
