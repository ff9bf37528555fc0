// The PNG reader: libpng from memory, rows converted to the reader's format.
// Every libpng call runs under Guarded, whose setjmp frame holds no C++
// object, so a libpng error never jumps across one.

#include "BitmapWorkshop/ImageReaders.h"
#include "Core/Logger.h"
#include "WorkshopInternal.h"

#include <csetjmp>
#include <cstring>
#include <new>
#include <png.h>
#include <vector>

namespace mirel::tm {
namespace {

struct MemorySource {
    const uint8_t* data;
    size_t size;
    size_t offset;
};

// libpng callbacks, called inside a Guarded step.
void ReadFromMemory(png_structp png, png_bytep target, size_t count) {
    auto* source = static_cast<MemorySource*>(png_get_io_ptr(png));
    if (count > source->size - source->offset) png_error(png, "Read Error");
    std::memcpy(target, source->data + source->offset, count);
    source->offset += count;
}

// A broken file is outside data (a truncated download, say): a warning.
void OnError(png_structp png, png_const_charp message) {
    TMLOG(LogWarning, "PNG: ", message ? message : "");
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

template <class Step>
bool Guarded(png_structp png, Step&& step) {
    if (setjmp(png_jmpbuf(png))) return false;
    step();
    return true;
}

// Read and info structures, destroyed together.
struct PngHandles {
    png_structp png = nullptr;
    png_infop info = nullptr;
    MemorySource source{};

    bool Create(const uint8_t* data, size_t size) {
        source = {data, size, 0};
        png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, &OnError, &OnWarning);
        if (png) info = png_create_info_struct(png);
        if (png && info) png_set_read_fn(png, &source, &ReadFromMemory);
        return png && info;
    }
    ~PngHandles() {
        if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
};

bool HasSignature(const shared_ptr<FileInMemory>& file) {
    const uint8_t* data = file ? file->GetData() : nullptr;
    return data && file->GetSize() >= 8 && png_sig_cmp(data, 0, 8) == 0;
}

// The header facts a conversion needs.
struct Layout {
    png_uint_32 width = 0, height = 0;
    int depth = 0, colorType = 0, interlace = 0;
    bool keyed = false;     // a tRNS key colour of a gray or RGB image
    uint16_t key[3] = {};   // gray, or red, green, blue; scaled as the samples are
};

// Reads the header and the key; call inside Guarded.
void ReadLayout(png_structp png, png_infop info, Layout& layout) {
    png_read_info(png, info);
    png_get_IHDR(png, info, &layout.width, &layout.height, &layout.depth, &layout.colorType, &layout.interlace,
                 nullptr, nullptr);
    png_color_16p color = nullptr;
    if ((layout.colorType == PNG_COLOR_TYPE_GRAY || layout.colorType == PNG_COLOR_TYPE_RGB) &&
        png_get_tRNS(png, info, nullptr, nullptr, &color) && color) {
        layout.keyed = true;
        // Samples below 8 bits are expanded to 8 bits with the same factor.
        const uint16_t scale = layout.depth < 8 ? uint16_t(255 / ((1 << layout.depth) - 1)) : 1;
        if (layout.colorType == PNG_COLOR_TYPE_GRAY)
            layout.key[0] = uint16_t(color->gray * scale);
        else
            layout.key[0] = color->red, layout.key[1] = color->green, layout.key[2] = color->blue;
    }
}

// What ReadBuffer keeps for the whole image: an interlaced image's rows as
// decoded (palette expanded to RGBA at most, 16-bit samples kept).
uint64_t WorkBytes(const Layout& layout) {
    if (layout.interlace == PNG_INTERLACE_NONE) return 0;
    uint64_t channels = 4;
    switch (layout.colorType) {
        case PNG_COLOR_TYPE_GRAY: channels = 1; break;
        case PNG_COLOR_TYPE_GRAY_ALPHA: channels = 2; break;
        case PNG_COLOR_TYPE_RGB: channels = 3; break;
        default: break;
    }
    return uint64_t(layout.width) * layout.height * channels * (layout.depth == 16 ? 2 : 1);
}

PixelFormat FormatOf(const Layout& layout) {
    switch (layout.colorType) {
        case PNG_COLOR_TYPE_GRAY: return layout.keyed ? SPF_R8G8B8A8 : SPF_A8;
        case PNG_COLOR_TYPE_RGB: return layout.keyed ? SPF_R8G8B8A8 : SPF_R8G8B8X8;
        default: return SPF_R8G8B8A8;
    }
}

// One decoded row (`channels` samples of `sampleBytes` each, big-endian) into
// `bytes` output bytes of the reader's format.
struct RowConverter {
    const Layout* layout;
    uint32_t channels;
    uint32_t sampleBytes;

    uint16_t Sample(const uint8_t* pixel, uint32_t channel) const {
        const uint8_t* s = pixel + channel * sampleBytes;
        return sampleBytes == 2 ? uint16_t(s[0] << 8 | s[1]) : s[0];
    }

    void Convert(const uint8_t* raw, uint8_t* out) const {
        const uint32_t width = layout->width;
        const uint32_t step = channels * sampleBytes;
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* pixel = raw + size_t(x) * step;
            // The high byte of a 16-bit sample, as stripping to 8 bits keeps.
            auto high = [&](uint32_t channel) { return pixel[channel * sampleBytes]; };
            switch (channels) {
                case 1:
                    if (!layout->keyed) {
                        out[x] = high(0);
                    } else {
                        const uint8_t g = high(0);
                        uint8_t* o = out + size_t(x) * 4;
                        o[0] = o[1] = o[2] = g;
                        o[3] = Sample(pixel, 0) == layout->key[0] ? 0 : 255;
                    }
                    break;
                case 2: {
                    uint8_t* o = out + size_t(x) * 4;
                    o[0] = o[1] = o[2] = high(0);
                    o[3] = high(1);
                    break;
                }
                case 3: {
                    uint8_t* o = out + size_t(x) * 4;
                    o[0] = high(0), o[1] = high(1), o[2] = high(2);
                    const bool transparent = layout->keyed && Sample(pixel, 0) == layout->key[0] &&
                                             Sample(pixel, 1) == layout->key[1] && Sample(pixel, 2) == layout->key[2];
                    o[3] = transparent ? 0 : 255;
                    break;
                }
                default: {
                    uint8_t* o = out + size_t(x) * 4;
                    o[0] = high(0), o[1] = high(1), o[2] = high(2), o[3] = high(3);
                    break;
                }
            }
        }
    }
};

}  // namespace

PNGReader::PNGReader(const shared_ptr<FileInMemory>& file) : m_File(file) {
    if (!HasSignature(m_File)) return;
    PngHandles handles;
    if (!handles.Create(m_File->GetData(), m_File->GetSize())) {
        TMLOG(LogError, "PNG: Out of memory");
        return;
    }
    Layout layout;
    if (!Guarded(handles.png, [&] { ReadLayout(handles.png, handles.info, layout); })) return;
    const PixelFormat format = FormatOf(layout);
    uint32_t dataSize = 0;
    if (!workshop::FitsImageCap(layout.width, layout.height, WorkBytes(layout), "PNG") ||
        !workshop::FitDataSize(layout.width, layout.height, format, dataSize, "PNG"))
        return;
    m_Width = m_StoredWidth = layout.width;
    m_Height = m_StoredHeight = layout.height;
    m_PixelFormat = format;
    m_DataSize = dataSize;
}

PNGReader::~PNGReader() = default;

bool PNGReader::ReadBuffer(void* destination, uint32_t size) {
    if (!destination || !HasSignature(m_File) || m_DataSize == 0) return false;
    PngHandles handles;
    if (!handles.Create(m_File->GetData(), m_File->GetSize())) {
        TMLOG(LogError, "PNG: Out of memory");
        return false;
    }
    png_structp png = handles.png;
    png_infop info = handles.info;
    Layout layout;
    int passes = 1;
    size_t rowBytes = 0;
    uint32_t channels = 0, depth = 0;
    const bool prepared = Guarded(png, [&] {
        ReadLayout(png, info, layout);
        if (layout.colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
        if (layout.colorType == PNG_COLOR_TYPE_GRAY && layout.depth < 8) png_set_expand_gray_1_2_4_to_8(png);
        passes = png_set_interlace_handling(png);
        png_read_update_info(png, info);
        rowBytes = png_get_rowbytes(png, info);
        channels = png_get_channels(png, info);
        depth = png_get_bit_depth(png, info);
    });
    if (!prepared) return false;
    // Only the image the constructor announced is delivered, in its format.
    if (layout.width != m_Width || layout.height != m_Height || !(FormatOf(layout) == m_PixelFormat) ||
        channels < 1 || channels > 4 || (depth != 8 && depth != 16) ||
        rowBytes < size_t(layout.width) * channels * (depth / 8))
        return false;

    const bool interlaced = passes > 1;
    const uint32_t stride = uint32_t(GetRowStride(m_Width, m_PixelFormat));
    std::vector<uint8_t> raw, partialRow;
    try {
        // Passes fill rows bit by bit: keep every row raw until the last pass.
        raw.resize(interlaced ? rowBytes * m_Height : rowBytes);
        partialRow.resize(stride);
    } catch (const std::bad_alloc&) {
        TMLOG(LogError, "PNG: Out of memory");
        return false;
    }
    const RowConverter converter{&layout, channels, depth / 8};
    auto* out = static_cast<uint8_t*>(destination);
    const uint32_t height = m_Height;
    auto deliver = [&](const uint8_t* row, uint32_t y) {
        const uint64_t offset = uint64_t(y) * stride;
        if (offset >= size) return;
        if (size - offset >= stride) {
            converter.Convert(row, out + offset);
        } else {
            converter.Convert(row, partialRow.data());
            std::memcpy(out + offset, partialRow.data(), size_t(size - offset));
        }
    };
    const bool read = Guarded(png, [&] {
        for (int pass = 0; pass < passes; ++pass)
            for (uint32_t y = 0; y < height; ++y) {
                uint8_t* row = raw.data() + (interlaced ? y * rowBytes : 0);
                png_read_row(png, row, nullptr);
                if (!interlaced) deliver(row, y);
            }
        if (interlaced)
            for (uint32_t y = 0; y < height; ++y) deliver(raw.data() + y * rowBytes, y);
    });
    // Every row is in: a file cut after its pixels still shows whole.
    if (read) Guarded(png, [&] { png_read_end(png, nullptr); });
    return read;
}

}  // namespace mirel::tm
