#pragma once
// Image files made in memory for the image-reader tests, benchmarks and fuzz
// seeds: JPEG through libjpeg (baseline or progressive, gray or RGB), PNG
// through libpng (any colour type, depth, key, palette, interlacing), GIF
// through a small uncompressed-LZW writer, other types through FreeImage;
// and a tm::FileInMemory over bytes that may grow like a download:
//
//     Bytes jpeg = EncodeJpeg(Gradient(64, 32, 3), JpegOptions{true});   // progressive
//     tm::shared_ptr<GrowingFile> file(new GrowingFile(Bytes(jpeg.begin(), jpeg.begin() + 500)));
//     file->Append(jpeg.data() + 500, jpeg.size() - 500);

#include "FIO/VFS.h"

#include <FreeImage.h>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <jpeglib.h>
#include <png.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace mirel {

using Bytes = std::vector<uint8_t>;

// Bytes held in memory; Append grows them (the data pointer may move).
class GrowingFile final : public tm::FileInMemory {
public:
    explicit GrowingFile(Bytes bytes = {}, std::string path = "image") : m_Bytes(std::move(bytes)), m_Path(path) {}
    void Append(const uint8_t* data, size_t size) { m_Bytes.insert(m_Bytes.end(), data, data + size); }
    uint32_t GetSize() override { return uint32_t(m_Bytes.size()); }
    const uint8_t* GetData() override { return m_Bytes.empty() ? nullptr : m_Bytes.data(); }
    tm::CStringA GetPath() override { return tm::CStringA(m_Path.c_str()); }

private:
    Bytes m_Bytes;
    std::string m_Path;
};

inline tm::shared_ptr<tm::FileInMemory> FileOf(Bytes bytes, std::string path = "image") {
    return tm::shared_ptr<tm::FileInMemory>(new GrowingFile(std::move(bytes), std::move(path)));
}

// Tightly packed pixels, `channels` samples each, top row first.
struct Pixels {
    uint32_t width = 0, height = 0, channels = 0;
    Bytes bytes;
    uint8_t* At(uint32_t x, uint32_t y) { return bytes.data() + (size_t(y) * width + x) * channels; }
};

// A smooth pattern that survives JPEG compression within a small tolerance.
inline Pixels Gradient(uint32_t width, uint32_t height, uint32_t channels) {
    Pixels p{width, height, channels, Bytes(size_t(width) * height * channels)};
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (uint32_t c = 0; c < channels; ++c)
                p.At(x, y)[c] = uint8_t(x * 120 / (width > 1 ? width - 1 : 1) + y * 50 / (height > 1 ? height - 1 : 1) +
                                        c * 25);
    return p;
}

struct JpegOptions {
    bool progressive = false;
    int quality = 95;
};

inline Bytes EncodeJpeg(const Pixels& pixels, JpegOptions options = {}) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr error;
    cinfo.err = jpeg_std_error(&error);  // the default exits on error: fixtures are well-formed
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = pixels.width;
    cinfo.image_height = pixels.height;
    cinfo.input_components = int(pixels.channels);
    cinfo.in_color_space = pixels.channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, options.quality, TRUE);
    if (options.progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(pixels.bytes.data()) + size_t(cinfo.next_scanline) * pixels.width *
                                                                      pixels.channels;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

struct PngOptions {
    int colorType = PNG_COLOR_TYPE_RGB;
    int depth = 8;
    bool interlaced = false;
    std::vector<png_color> palette;
    std::vector<uint8_t> paletteAlpha;  // tRNS of a palette image
    bool keyed = false;                 // tRNS key of a gray or RGB image
    png_color_16 key{};
};

inline PngOptions PngType(int colorType, int depth = 8, bool interlaced = false) {
    PngOptions options;
    options.colorType = colorType;
    options.depth = depth;
    options.interlaced = interlaced;
    return options;
}

// Rows of samples at `options.depth` (16-bit samples big-endian, sub-byte
// samples packed), as libpng takes them.
inline Bytes EncodePng(uint32_t width, uint32_t height, const std::vector<Bytes>& rows, const PngOptions& options) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    Bytes out;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("EncodePng failed");
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, size_t size) {
            auto* target = static_cast<Bytes*>(png_get_io_ptr(p));
            target->insert(target->end(), data, data + size);
        },
        nullptr);
    png_set_IHDR(png, info, width, height, options.depth, options.colorType,
                 options.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!options.palette.empty())
        png_set_PLTE(png, info, options.palette.data(), int(options.palette.size()));
    if (!options.paletteAlpha.empty())
        png_set_tRNS(png, info, options.paletteAlpha.data(), int(options.paletteAlpha.size()), nullptr);
    if (options.keyed) {
        png_color_16 key = options.key;
        png_set_tRNS(png, info, nullptr, 1, &key);
    }
    png_write_info(png, info);
    std::vector<png_bytep> pointers;
    for (const Bytes& row : rows) pointers.push_back(const_cast<png_bytep>(row.data()));
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// 8-bit rows of a tightly packed image.
inline std::vector<Bytes> RowsOf(const Pixels& pixels) {
    std::vector<Bytes> rows;
    const size_t rowBytes = size_t(pixels.width) * pixels.channels;
    for (uint32_t y = 0; y < pixels.height; ++y)
        rows.emplace_back(pixels.bytes.begin() + y * rowBytes, pixels.bytes.begin() + (y + 1) * rowBytes);
    return rows;
}

// An RGB PNG whose columns are red in the left quarter, green in the middle
// half and blue in the right quarter.
inline std::string ThreeBandPng(uint32_t width, uint32_t height) {
    std::vector<Bytes> rows(height, Bytes(size_t(width) * 3));
    for (Bytes& row : rows)
        for (uint32_t x = 0; x < width; ++x) {
            const int band = x < width / 4 ? 0 : x < width * 3 / 4 ? 1 : 2;
            row[x * 3 + size_t(band)] = 255;
        }
    const Bytes png = EncodePng(width, height, rows, PngOptions{});
    return std::string(png.begin(), png.end());
}

// A FreeImage encoding of 24-bit pixels (blue, green, red in FreeImage's order).
inline Bytes EncodeWithFreeImage(FREE_IMAGE_FORMAT format, const Pixels& rgb, int flags = 0) {
    FIBITMAP* dib = FreeImage_Allocate(int(rgb.width), int(rgb.height), 24);
    for (uint32_t y = 0; y < rgb.height; ++y) {
        BYTE* line = FreeImage_GetScanLine(dib, int(rgb.height - 1 - y));
        for (uint32_t x = 0; x < rgb.width; ++x) {
            const uint8_t* p = rgb.bytes.data() + (size_t(y) * rgb.width + x) * 3;
            line[x * 3 + FI_RGBA_RED] = p[0];
            line[x * 3 + FI_RGBA_GREEN] = p[1];
            line[x * 3 + FI_RGBA_BLUE] = p[2];
        }
    }
    FIMEMORY* mem = FreeImage_OpenMemory();
    const BOOL saved = FreeImage_SaveToMemory(format, dib, mem, flags);
    BYTE* data = nullptr;
    DWORD size = 0;
    FreeImage_AcquireMemory(mem, &data, &size);
    Bytes out = saved ? Bytes(data, data + size) : Bytes();
    FreeImage_CloseMemory(mem);
    FreeImage_Unload(dib);
    return out;
}

// A GIF89a frame: palette indices at (left, top).
struct GifFrame {
    uint16_t left = 0, top = 0, width = 0, height = 0;
    uint16_t delay = 0;  // 1/100 s
    int disposal = 0;
    int transparent = -1;
    Bytes indices;
};

// A GIF with a 256-colour global table (missing colours black). The LZW codes
// stay 9 bits wide: the string table starts again (a clear code) before it
// would need a tenth bit, so a flat area still takes few codes.
inline Bytes EncodeGif(uint16_t width, uint16_t height, const std::vector<png_color>& colors, uint8_t background,
                       const std::vector<GifFrame>& frames) {
    Bytes out = {'G', 'I', 'F', '8', '9', 'a'};
    auto put16 = [&](uint16_t v) {
        out.push_back(uint8_t(v & 0xFF));
        out.push_back(uint8_t(v >> 8));
    };
    put16(width);
    put16(height);
    out.insert(out.end(), {0xF7, background, 0});
    for (int i = 0; i < 256; ++i) {
        const png_color c = i < int(colors.size()) ? colors[size_t(i)] : png_color{0, 0, 0};
        out.insert(out.end(), {c.red, c.green, c.blue});
    }
    for (const GifFrame& f : frames) {
        out.insert(out.end(), {0x21, 0xF9, 0x04, uint8_t((f.disposal & 7) << 2 | (f.transparent >= 0 ? 1 : 0))});
        put16(f.delay);
        out.insert(out.end(), {uint8_t(f.transparent >= 0 ? f.transparent : 0), 0});
        out.push_back(0x2C);
        put16(f.left);
        put16(f.top);
        put16(f.width);
        put16(f.height);
        out.push_back(0);
        out.push_back(8);
        Bytes data;
        uint32_t accumulator = 0;
        int bits = 0;
        auto code = [&](uint32_t value) {
            accumulator |= value << bits;
            bits += 9;
            while (bits >= 8) {
                data.push_back(uint8_t(accumulator & 0xFF));
                accumulator >>= 8;
                bits -= 8;
            }
        };
        // Codes of strings by (prefix code, index), 0 for none; the decoder
        // adds each string a code later, so its table stays below 512 entries
        // when this one stops at 510.
        std::vector<uint16_t> codes(512 * 256, 0);
        uint16_t* table = codes.data();  // the hot loop stays cheap in unoptimised tests
        std::vector<uint32_t> used;
        uint32_t next = 258;
        int64_t prefix = -1;
        code(256);
        const uint8_t* indices = f.indices.data();
        for (size_t i = 0, n = f.indices.size(); i < n; ++i) {
            const uint8_t index = indices[i];
            if (prefix < 0) {
                prefix = index;
                continue;
            }
            const uint32_t key = uint32_t(prefix) << 8 | index;
            if (table[key] != 0) {
                prefix = table[key];
                continue;
            }
            code(uint32_t(prefix));
            if (next < 510) {
                table[key] = uint16_t(next++);
                used.push_back(key);
            } else {
                code(256);
                for (uint32_t k : used) table[k] = 0;
                used.clear();
                next = 258;
            }
            prefix = index;
        }
        if (prefix >= 0) code(uint32_t(prefix));
        code(257);
        if (bits > 0) data.push_back(uint8_t(accumulator & 0xFF));
        for (size_t at = 0; at < data.size(); at += 255) {
            const size_t n = std::min<size_t>(255, data.size() - at);
            out.push_back(uint8_t(n));
            out.insert(out.end(), data.begin() + at, data.begin() + at + n);
        }
        out.push_back(0);
    }
    out.push_back(0x3B);
    return out;
}

// The animated GIF committed under tests/data (4 x 4, four frames shown 100
// to 400 ms each), read from MIREL_TEST_DATA when ctest sets it.
inline Bytes CommittedGif() {
    const char* root = std::getenv("MIREL_TEST_DATA");
    const std::filesystem::path data = root ? std::filesystem::path(root)
                                            : std::filesystem::path(__FILE__).parent_path() / "../data";
    std::ifstream in(data / "BitmapWorkshop/frames.gif", std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace mirel
