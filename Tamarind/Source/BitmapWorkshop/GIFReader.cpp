// The GIF reader: FreeImage decodes the pages, which are composed here on one
// canvas, each frame when it is selected, so a GIF of any frame count keeps
// one canvas and one page. Every page's size is read from the file and
// checked against the cap before FreeImage decodes any of them.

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

uint16_t Le16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}

}  // namespace

namespace workshop {

bool ScanGifPages(const uint8_t* data, size_t size, std::vector<GifPage>& pages) {
    pages.clear();
    if (!data || size < 13 || (std::memcmp(data, "GIF87a", 6) != 0 && std::memcmp(data, "GIF89a", 6) != 0))
        return false;
    // A skip may pass the end; the next read then fails, as FreeImage's does.
    size_t at = 13;
    if (data[10] & 0x80) at += 3 * (size_t(2) << (data[10] & 7));
    for (;;) {
        if (at >= size) return false;
        const uint8_t block = data[at++];
        if (block == 0x3B) return true;
        if (block == 0x2C) {
            if (at + 8 >= size) return false;
            pages.push_back({Le16(data + at), Le16(data + at + 2), Le16(data + at + 4), Le16(data + at + 6)});
            const uint8_t flags = data[at + 8];
            at += 9;
            if (flags & 0x80) at += 3 * (size_t(2) << (flags & 7));
            at += 1;  // the LZW minimum code size
        } else if (block == 0x21) {
            if (at >= size) return false;
            at += 1;  // the label
        } else {
            return false;
        }
        // Data sub-blocks up to the empty one.
        for (;;) {
            if (at >= size) return false;
            const uint8_t length = data[at++];
            if (length == 0) break;
            at += length;
        }
    }
}

bool GifPagesFitImageCap(const std::vector<GifPage>& pages, const char* who) {
    // A page is decoded whole (up to a byte a pixel) and widened to 4 bytes.
    for (const GifPage& page : pages)
        if (!FitsImageCap(page.width, page.height, uint64_t(page.width) * page.height * 4, who)) return false;
    return true;
}

}  // namespace workshop

// The FreeImage pages, open while the reader lives, over the file's bytes.
struct GIFReaderImpl::Pages {
    shared_ptr<FileInMemory> file;
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    workshop::MemoryPtr stream;
    std::unique_ptr<FIMULTIBITMAP, MultiBitmapDeleter> bitmap;
};

GIFReaderImpl::GIFReaderImpl(const shared_ptr<FileInMemory>& file) : m_Pages(new Pages) {
    const uint8_t* data = file ? file->GetData() : nullptr;
    const uint32_t size = data ? file->GetSize() : 0;
    std::vector<workshop::GifPage> pages;
    if (!workshop::ScanGifPages(data, size, pages)) {
        TMLOG(LogWarning, "GIF: no readable block structure");
        return;
    }
    if (!workshop::GifPagesFitImageCap(pages, "GIF")) return;
    Pages& p = *m_Pages;
    p.file = file;
    p.data = data;
    p.size = size;
    p.stream = workshop::OpenReadStream(data, size);
    if (p.stream) p.bitmap.reset(FreeImage_LoadMultiBitmapFromMemory(FIF_GIF, p.stream.get(), 0));
    const int count = p.bitmap ? FreeImage_GetPageCount(p.bitmap.get()) : 0;
    // The pages checked above are those FreeImage decodes.
    if (count > 0 && size_t(count) == pages.size()) {
        m_FrameCount = count;
        ComposePage(0);
    }
    if (!m_Canvas) {
        if (count > 0) TMLOG(LogError, "GIF: no frame could be decoded");
        m_FrameCount = 0;
        m_Pages.reset(new Pages);
        return;
    }
    m_Width = m_StoredWidth = m_Canvas->m_Width;
    m_Height = m_StoredHeight = m_Canvas->m_Height;
    m_DataSize = uint32_t(m_Canvas->m_Bits.size());
    m_PixelFormat = m_Canvas->m_PixelFormat;
    m_CurrentFrame = 0;
    m_CurrentFrameTime = m_ComposedTime;
}

GIFReaderImpl::~GIFReaderImpl() = default;

void GIFReaderImpl::ComposePage(int32_t index) {
    m_Composed = index;
    m_ComposedTime = 0;
    Pages& p = *m_Pages;
    // The stream reads the bytes the pages were checked in; changed bytes
    // leave the canvas as it is.
    if (!p.bitmap || !p.file || p.file->GetData() != p.data || p.file->GetSize() != p.size) return;
    FIBITMAP* page = FreeImage_LockPage(p.bitmap.get(), index);
    if (!page) return;
    m_ComposedTime = int32_t(AnimationTag<uint32_t>(page, "FrameTime", FIDT_LONG, 0));
    if (index == 0) {
        RGBQUAD background;
        if (FreeImage_GetBackgroundColor(page, &background))
            m_Background = Color{background.rgbRed, background.rgbGreen, background.rgbBlue, 255};
    }
    DrawPage(page, index == 0);
    FreeImage_UnlockPage(p.bitmap.get(), page, FALSE);
}

void GIFReaderImpl::DrawPage(FIBITMAP* page, bool first) {
    // FreeImage's GIF pages hold palette indices of 1, 4 or 8 bits, the
    // transparent index in their transparency table.
    const unsigned bpp = FreeImage_GetBPP(page);
    const RGBQUAD* palette = FreeImage_GetPalette(page);
    if ((bpp != 1 && bpp != 4 && bpp != 8) || !palette) return;
    const BYTE* alphas = FreeImage_IsTransparent(page) ? FreeImage_GetTransparencyTable(page) : nullptr;
    const unsigned alphaCount = alphas ? unsigned(FreeImage_GetTransparencyCount(page)) : 0;
    const uint32_t width = FreeImage_GetWidth(page), height = FreeImage_GetHeight(page);
    int64_t left = 0, top = 0;
    if (first) {
        // The first frame's size never changes: a restart reuses the canvas.
        if (!m_Canvas || m_Canvas->m_Width != width || m_Canvas->m_Height != height)
            m_Canvas = shared_ptr<Bitmap>(new Bitmap(width, height, SPF_R8G8B8A8));
    } else {
        if (!m_Canvas) return;
        left = AnimationTag<uint16_t>(page, "FrameLeft", FIDT_SHORT, 0);
        top = AnimationTag<uint16_t>(page, "FrameTop", FIDT_SHORT, 0);
    }
    const int32_t disposal = AnimationTag<uint8_t>(page, "DisposalMethod", FIDT_BYTE, 2);
    // Later frames are clipped to the canvas. Each canvas pixel is written at
    // most once, so until then it holds the previous frame's pixel: disposal 3
    // leaves it.
    const int64_t columns = std::min<int64_t>(width, int64_t(m_Canvas->m_Width) - left);
    const int64_t rows = std::min<int64_t>(height, int64_t(m_Canvas->m_Height) - top);
    const size_t stride = m_Canvas->GetStride();
    for (int64_t y = 0; y < rows; ++y) {
        // FreeImage keeps the bottom row first.
        const BYTE* line = FreeImage_GetScanLine(page, int(height - 1 - uint32_t(y)));
        uint8_t* target = m_Canvas->GetData() + size_t(y + top) * stride + size_t(left) * 4;
        for (int64_t x = 0; x < columns; ++x, target += 4) {
            unsigned index = line[x * bpp / 8];
            if (bpp < 8) index = (index >> (8 - bpp - (x * bpp) % 8)) & ((1u << bpp) - 1);
            const RGBQUAD& colour = palette[index];
            const uint8_t alpha = index < alphaCount ? alphas[index] : 255;
            if (first || alpha != 0) {
                target[0] = colour.rgbRed, target[1] = colour.rgbGreen, target[2] = colour.rgbBlue;
                target[3] = alpha;
            } else if (disposal == 2) {
                target[0] = m_Background.r, target[1] = m_Background.g, target[2] = m_Background.b;
                target[3] = m_Background.a;
            }
        }
    }
}

void GIFReaderImpl::SetFrame(int32_t index) {
    if (m_FrameCount <= 0) return;
    int32_t current = index % m_FrameCount;
    if (current < 0) current += m_FrameCount;
    // Frames build on each other: an earlier one starts again from the first.
    if (current < m_Composed) m_Composed = -1;
    while (m_Composed < current) ComposePage(m_Composed + 1);
    m_CurrentFrame = current;
    m_CurrentFrameTime = m_ComposedTime;
}

bool GIFReaderImpl::ReadBuffer(void* destination, uint32_t size) {
    if (m_FrameCount <= 0 || !m_Canvas || !destination) return false;
    std::memcpy(destination, m_Canvas->GetData(), std::min<size_t>(size, m_Canvas->m_Bits.size()));
    return true;
}

}  // namespace mirel::tm
